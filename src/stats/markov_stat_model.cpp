/*
 * Estimates a Markov chain over eight-position motifs. The constructor counts windows of k and
 * then k - 1 letters, widens the counts to IUPAC patterns and stores both sets of frequencies in
 * one array; only then can it chain them into a head and a tail table. Lookups multiply one entry
 * of each table, while motif_probability works the same chain out directly from the pattern
 * frequencies.
 */
#include "stats/markov_stat_model.hpp"

#include <bit>
#include <stdexcept>

#include "base/large_buffer.hpp"
#include "base/timer.hpp"

namespace octamotif {

namespace {

// Calls visit(code) for every pattern code of `groups` positions with no empty position, in
// ascending order.
template <typename Visit>
void for_each_full_pattern(uint32_t groups, Visit&& visit) {
    // Each digit runs from 1 to 15, as 0 would be an empty position; the array limits groups to 8.
    uint32_t digits[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint64_t code = 0;
    for (uint32_t g = 0; g < groups; ++g) code |= uint64_t{1} << (4 * g);
    while (true) {
        visit(code);
        uint32_t g = 0;
        while (g < groups && digits[g] == 15) {
            digits[g] = 1;
            // Takes the digit from 15 back to 1 inside the code before the carry: 0x1F becomes
            // 0x11, then 0x21.
            code -= uint64_t{14} << (4 * g);
            ++g;
        }
        if (g == groups) return;
        ++digits[g];
        code += uint64_t{1} << (4 * g);
    }
}

}  // namespace

MarkovStatModel::MarkovStatModel(const std::vector<std::string>& sequences, bool complementary_value,
                                 int32_t level_value, bool binomial_value, double bonferroni_value, double pseudocount)
    : StatModel(sequences, complementary_value, binomial_value, bonferroni_value),
      level(level_value),
      kmer_length(level_value + 1) {
    Timer timer("MarkovStatModel", true);
    // Checked before the allocation, whose size is 16^k: level 4 already means 16^5 entries.
    if (level <= 0 || level > 4) throw std::invalid_argument("Supported levels for MarkovStatModel [1-4]");
    // The default also keeps the divisors in the chain tables above zero for patterns that never
    // occur.
    kmer_probabilities.assign(1u << (4 * kmer_length), kDefaultPatternProbability);
    calc_probabilities(kmer_length, pseudocount);
    // Shares the array with the pass above: a code of k - 1 positions has an empty top group,
    // which no full pattern of k positions has, so the two never collide.
    calc_probabilities(kmer_length - 1, 4.0 * pseudocount);
    // Splits the 9 - k windows of a motif between the tables. Level 1 (k = 2) has e = 6: 4 head
    // windows over 5 positions and 3 tail windows over 4, which share k - 1 = 1 position.
    const int32_t e = 8 - kmer_length;
    head_windows = static_cast<uint32_t>(e / 2 + 1);
    tail_windows = static_cast<uint32_t>(e) - head_windows + 1;
    head_length = kmer_length + e / 2;
    tail_length = static_cast<uint32_t>(7 - e / 2);
    precalc_probabilities(head_windows, head_probabilities, true);
    precalc_probabilities(tail_windows, tail_probabilities, false);
    head_shift = 32 - 4 * static_cast<uint32_t>(head_length);
    tail_mask = (1u << (4 * tail_length)) - 1;
}

void MarkovStatModel::calc_probabilities(int32_t m_value, double pseudocount) {
    const uint32_t m = static_cast<uint32_t>(m_value);
    // Exact windows, indexed by pattern code (one-bit mask per nucleotide, first one highest).
    const size_t size = size_t{1} << (4 * m);
    std::vector<uint64_t> counts(size, 0);
    uint64_t windows = 0;
    const uint8_t* nucl = sequences_info.nucleotides.data();
    size_t offset = 0;
    const uint64_t code_mask = size - 1;
    for (const int32_t len_signed : sequences_info.lengths) {
        const size_t len = static_cast<size_t>(len_signed);
        if (len >= m) {
            const uint8_t* left_out =
                sequences_info.left_out.empty() ? nullptr : sequences_info.left_out.data() + offset;
            uint64_t code = 0;
            // Starts at m so that only i + 1 >= m holds back the first windows. With m = 3 and
            // letter 4 left out, the windows ending at 4, 5 and 6 are skipped and counting resumes
            // at 7.
            size_t since_left_out = m;  // letters since the last left-out one; a word holding one is not counted
            for (size_t i = 0; i < len; ++i) {
                code = ((code << 4) | (1u << nucl[offset + i])) & code_mask;
                since_left_out = left_out != nullptr && left_out[i] ? 0 : since_left_out + 1;
                if (i + 1 >= m && since_left_out >= m) {
                    ++counts[code];
                    ++windows;
                }
            }
        }
        // Advances past sequences too short to count as well, since the nucleotides lie end to
        // end.
        offset += len;
    }
    // Expand to IUPAC patterns: a pattern's count is the sum over the exact patterns it matches,
    // a sum over one-bit submasks in every group (integer sums, so the order does not matter).
    for (uint32_t g = 0; g < m; ++g) {
        // For mask 3, bit 0 adds the count of mask 2 and bit 1 that of mask 1. The entry read
        // lacks the bit, so this pass leaves it unchanged and can work in place.
        for (uint32_t bit = 0; bit < 4; ++bit) {
            const size_t step = size_t{1} << (4 * g + bit);
            for (size_t code = 0; code < size; ++code)
                if (code & step) counts[code] += counts[code ^ step];
        }
    }
    if (pseudocount == 0.0) {
        // Without windows every count is 0, so r is never used and the defaults stay.
        const double r = 1.0 / static_cast<double>(windows);
        for (size_t code = 0; code < size; ++code)
            if (counts[code]) kmer_probabilities[code] = static_cast<double>(counts[code]) * r;
        return;
    }
    // A pattern matches the product of its groups' letter counts of exact words, each with the
    // pseudocount; all 4^m exact words together add 4^m pseudocounts to the windows.
    const double total = static_cast<double>(windows) + pseudocount * static_cast<double>(size_t{1} << (2 * m));
    for (size_t code = 0; code < size; ++code) {
        double words = 1.0;
        // Pattern 0x31 matches 2 * 1 = 2 exact words and gets two pseudocounts; an empty group
        // makes the product 0 and the entry is skipped.
        for (uint32_t g = 0; g < m; ++g) words *= std::popcount(static_cast<uint32_t>((code >> (4 * g)) & 0xFu));
        if (words > 0) kmer_probabilities[code] = (static_cast<double>(counts[code]) + pseudocount * words) / total;
    }
}

// Fills one chain table. Each step multiplies by a window's frequency and divides by that of its
// first k - 1 positions, which the previous window already covered. The head starts from its first
// window's full frequency; the tail divides from its first window on, because those positions
// belong to the head, so head times tail counts the overlap once.
void MarkovStatModel::precalc_probabilities(uint32_t windows, std::vector<double>& table, bool first) {
    const uint32_t k = static_cast<uint32_t>(kmer_length);
    const uint32_t b = windows + k - 1;
    const size_t size = size_t{1} << (4 * b);
    if (table.size() < size) resize_large(table, size);
    const uint64_t window_mask = (uint64_t{1} << (4 * k)) - 1;
    const double* kp = kmer_probabilities.data();
    for_each_full_pattern(b, [&](uint64_t code) {
        double x = 1.0;
        uint32_t j = 1;
        if (first) {
            x = kp[(code >> (4 * (b - k))) & window_mask];
            j = 2;
        }
        for (; j <= windows; ++j) {
            const uint64_t window = (code >> (4 * (b - k - (j - 1)))) & window_mask;
            x = (x * kp[window]) / kp[window >> 4];
        }
        table[code] = x;
    });
}

// Multiplies all windows and divides by the k - 1 positions each neighbouring pair shares: 7
// windows and 6 overlaps at level 1. The order of operations differs from the tables, so the last
// bits may too.
double MarkovStatModel::motif_probability(uint32_t code) const {
    const uint32_t k = static_cast<uint32_t>(kmer_length);
    const uint32_t window_mask = (1u << (4 * k)) - 1;
    const uint32_t overlap_mask = (1u << (4 * (k - 1))) - 1;
    double windows = 1.0;
    for (int32_t shift = 4 * (8 - static_cast<int32_t>(k)); shift >= 0; shift -= 4)
        windows *= kmer_probabilities[(code >> shift) & window_mask];
    double overlaps = 1.0;
    for (int32_t shift = 4 * (8 - static_cast<int32_t>(k)); shift >= 4; shift -= 4)
        overlaps *= kmer_probabilities[(code >> shift) & overlap_mask];
    return windows / overlaps;
}

// Gives the same product as motif_probability_x4 for codes sharing their upper four positions;
// low_codes must fit in 16 bits, as they are combined by OR.
void MarkovStatModel::block_probabilities_x4(uint32_t high_code, const uint32_t* low_codes, uint32_t count,
                                             double* out) const {
    const double* head = head_probabilities.data();
    const double* tail = tail_probabilities.data();
    const uint32_t high = high_code << 16;
    for (uint32_t j = 0; j < count; ++j) {
        const uint32_t code = high | low_codes[j];
        out[j] = head[code >> head_shift] * tail[code & tail_mask];
    }
}

void MarkovStatModel::iterate_slots(uint32_t slots, uint32_t base,
                                    const std::function<bool(const std::vector<uint32_t>&)>& visitor) {
    // Base 0 has no combinations, whereas zero slots still give one visit with an empty vector.
    if (base == 0) return;
    std::vector<uint32_t> digits(slots, 0);
    while (true) {
        if (!visitor(digits)) return;
        uint32_t d = 0;
        while (d < slots && ++digits[d] == base) digits[d++] = 0;
        if (d == slots) return;
    }
}

}  // namespace octamotif
