#include "engine/window_subset_counter.hpp"

#include <algorithm>
#include <bit>

#include "base/cpu_features.hpp"
#include "engine/subset_sums_by_letters.hpp"

namespace octamotif {

namespace {

constexpr uint32_t kOrderBuckets = 1u << 17;    // letters 1 to 4 of a join, and its sign
constexpr size_t kSumValues = size_t{1} << 24;  // letters 3 to 8
// A term matches about this many of the slices of letter 3 that may be asked for: below one
// scattered term per this many values, the slices are scattered one by one.
constexpr uint64_t kScatterCostPerSlice = 8;

uint32_t order_bucket(uint32_t join, bool subtracts) {
    return ((join >> 24) << 9) | (static_cast<uint32_t>(subtracts) << 8) | ((join >> 16) & 0xFFu);
}

// Each sequence's live windows (1-based ids; 0 for masked and trailing entries), distinct.
struct WindowsBySequence {
    std::vector<uint32_t> begin;  // sequences + 1 offsets
    std::vector<uint32_t> codes;
};

WindowsBySequence windows_by_sequence(const PreparedSet& data) {
    WindowsBySequence out;
    const auto sequences = static_cast<size_t>(std::max(data.count, 0));
    out.begin.assign(sequences + 2, 0);
    for (const uint32_t id : data.sequence_ids)
        if (id != 0) ++out.begin[id + 1];
    for (size_t s = 1; s < out.begin.size(); ++s) out.begin[s] += out.begin[s - 1];
    out.codes.resize(out.begin.back());
    std::vector<uint32_t> at(out.begin.begin(), out.begin.end() - 1);
    for (size_t i = 0; i < data.sequence_ids.size(); ++i)
        if (data.sequence_ids[i] != 0) out.codes[at[data.sequence_ids[i]]++] = data.codes[i];
    // The codes come ascending, so a sequence's repeated window sits next to itself.
    size_t kept = 0;
    uint32_t from = 0;
    for (size_t id = 1; id < out.begin.size(); ++id) {
        const uint32_t to = out.begin[id];
        const size_t first = kept;
        for (uint32_t i = from; i < to; ++i)
            if (kept == first || out.codes[kept - 1] != out.codes[i]) out.codes[kept++] = out.codes[i];
        from = to;
        out.begin[id] = static_cast<uint32_t>(kept);
    }
    out.codes.resize(kept);
    return out;
}

// Calls term(join, subtracts) for every non-empty subset of the windows w[0 .. n).
template <class Term>
void for_each_subset(const uint32_t* w, uint32_t n, Term term) {
    uint32_t joins[1u << kMostSubsetWindows];
    joins[0] = 0;
    for (uint32_t mask = 1; mask < (1u << n); ++mask) {
        joins[mask] = joins[mask & (mask - 1)] | w[std::countr_zero(mask)];
        term(joins[mask], (std::popcount(mask) & 1) == 0);
    }
}

}  // namespace

bool suits_window_subsets(const PreparedSet& data, int64_t least_sequences, uint64_t most_terms) {
    if (data.count <= least_sequences) return false;
    std::vector<uint8_t> windows(static_cast<size_t>(data.count) + 1, 0);
    for (const uint32_t id : data.sequence_ids) {
        if (id == 0) continue;
        if (windows[id] == kMostSubsetWindows) return false;
        ++windows[id];
    }
    // Repeated windows are counted here as they come, so the terms made are at most these.
    uint64_t terms = 0;
    for (const uint8_t w : windows) terms += (uint64_t{1} << w) - 1;
    return terms <= most_terms;
}

WindowSubsetTerms window_subset_terms(const PreparedSet& data) {
    const WindowsBySequence windows = windows_by_sequence(data);
    const size_t sequences = windows.begin.size() - 1;
    std::vector<uint32_t> order(kOrderBuckets + 1, 0);
    for (size_t s = 0; s < sequences; ++s)
        for_each_subset(&windows.codes[windows.begin[s]], windows.begin[s + 1] - windows.begin[s],
                        [&](uint32_t join, bool subtracts) { ++order[order_bucket(join, subtracts) + 1]; });
    for (uint32_t b = 1; b <= kOrderBuckets; ++b) order[b] += order[b - 1];
    WindowSubsetTerms terms;
    terms.joins.resize(order.back());
    terms.bucket_begin = order;
    for (size_t s = 0; s < sequences; ++s)
        for_each_subset(&windows.codes[windows.begin[s]], windows.begin[s + 1] - windows.begin[s],
                        [&](uint32_t join, bool subtracts) {
                            terms.joins[order[order_bucket(join, subtracts)]++] = join & 0xFFFFFFu;
                        });
    return terms;
}

WindowSubsetCounter::WindowSubsetCounter(const WindowSubsetTerms& terms) : terms_(terms), sums_(kSumValues) {}

namespace {

// Calls add(begin, end, subtracts) for the terms of each group whose first two letters are
// subsets of x1 and x2 and whose letter 3 is a subset of x3 (15 for any).
template <class Add>
void for_each_matching_group(const WindowSubsetTerms& terms, uint32_t x1, uint32_t x2, uint32_t x3, Add add) {
    for (uint32_t j1 = 1; j1 < 16; ++j1) {
        if ((j1 & x1) != j1) continue;
        for (uint32_t j2 = 1; j2 < 16; ++j2) {
            if ((j2 & x2) != j2) continue;
            for (uint32_t sign = 0; sign < 2; ++sign) {
                const uint32_t base = ((((j1 << 4) | j2) << 1) + sign) << 8;
                if (x3 == 0xFu) {
                    add(terms.bucket_begin[base], terms.bucket_begin[base + 256], sign == 1);
                    continue;
                }
                for (uint32_t j3 = 1; j3 < 16; ++j3)
                    if ((j3 & x3) == j3)
                        add(terms.bucket_begin[base + (j3 << 4)], terms.bucket_begin[base + ((j3 + 1) << 4)],
                            sign == 1);
            }
        }
    }
}

}  // namespace

void WindowSubsetCounter::load_first_two(uint32_t letters) {
    first_two_key_ = letters;
    letter_three_loaded_ = 0;
    letter_four_summed_ = 0;
    tails_summed_.fill(0);
    const uint32_t x1 = letters >> 4, x2 = letters & 0xFu;
    // Few terms are scattered into each slice of letter 3 asked for, cleared alone; many into the
    // whole array at once, then summed over letter 3.
    uint64_t terms = 0;
    for_each_matching_group(terms_, x1, x2, 0xFu, [&](uint32_t begin, uint32_t end, bool) { terms += end - begin; });
    by_slice_ = terms * kScatterCostPerSlice < kSumValues;
    if (by_slice_) return;
    std::fill(sums_.begin(), sums_.end(), 0);
    int32_t* values = sums_.data();
    const uint32_t* joins = terms_.joins.data();
    for_each_matching_group(terms_, x1, x2, 0xFu, [&](uint32_t begin, uint32_t end, bool subtracts) {
        const int32_t step = subtracts ? -1 : 1;
        for (uint32_t t = begin; t < end; ++t) values[joins[t]] += step;
    });
    subset_sums(values, 6, 5, 6);
}

void WindowSubsetCounter::load_slice(uint32_t x3) {
    int32_t* slice = sums_.data() + (static_cast<size_t>(x3) << 20);
    std::fill(slice, slice + (size_t{1} << 20), 0);
    const uint32_t* joins = terms_.joins.data();
    for_each_matching_group(terms_, first_two_key_ >> 4, first_two_key_ & 0xFu, x3,
                            [&](uint32_t begin, uint32_t end, bool subtracts) {
                                const int32_t step = subtracts ? -1 : 1;
                                for (uint32_t t = begin; t < end; ++t) slice[joins[t] & 0xFFFFFu] += step;
                            });
    letter_three_loaded_ = static_cast<uint16_t>(letter_three_loaded_ | (1u << x3));
}

uint32_t WindowSubsetCounter::count(uint32_t code) {
    if ((code >> 24) != first_two_key_) load_first_two(code >> 24);
    const uint32_t x3 = (code >> 20) & 0xFu, x4 = (code >> 16) & 0xFu;
    int32_t* slice = sums_.data() + (static_cast<size_t>(x3) << 20);
    if (by_slice_ && !(letter_three_loaded_ & (1u << x3))) load_slice(x3);
    if (!(letter_four_summed_ & (1u << x3))) {
        subset_sums(slice, 5, 4, 5);
        letter_four_summed_ = static_cast<uint16_t>(letter_four_summed_ | (1u << x3));
    }
    if (!(tails_summed_[x3] & (1u << x4))) {
        subset_sums(slice + (static_cast<size_t>(x4) << 16), 4, 0, 4);
        tails_summed_[x3] = static_cast<uint16_t>(tails_summed_[x3] | (1u << x4));
    }
    return static_cast<uint32_t>(sums_[code & 0xFFFFFFu]);
}

void subset_sums_scalar(int32_t* values, uint32_t positions, uint32_t first, uint32_t last) {
    subset_sums_by_letters(values, positions, first, last);
}

void subset_sums(int32_t* values, uint32_t positions, uint32_t first, uint32_t last) {
    static const IsaTier tier = best_tier();
    if (tier >= IsaTier::avx512)
        subset_sums_avx512(values, positions, first, last);
    else if (tier == IsaTier::avx2)
        subset_sums_avx2(values, positions, first, last);
    else
        subset_sums_scalar(values, positions, first, last);
}

}  // namespace octamotif
