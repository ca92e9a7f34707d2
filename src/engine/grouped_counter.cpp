/*
 * Counts the sequences that hold a degenerate motif by splitting it into a head and a tail of c
 * positions, so that motifs with the same head share one preparation. precalc fills one bit set
 * per exact tail, with its count; a tail of that head is then answered by lookup or by merging
 * sets. The two count_motif overloads decide when a head is worth preparing and otherwise pass the
 * motif to finder. The bound methods add counts or windows instead of merging sets, so they can
 * exceed the true count. Merges and count sums read whatever the last precalc left, so the motif's
 * head must be that one.
 */
#include "engine/grouped_counter.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace octamotif {

// Which tables get a size here decides the path taken later, because the methods test them for
// emptiness: pinned arrays need p + c >= 8 and c <= 4, the partial tables c from 1 to 4. A set has
// one bit per sequence id plus bit 0, rounded up to 512 bits: 1000 sequences give 1512 / 512 = 2
// blocks, so 16 words. c = 0 has its own mask values because a shift by 32 is undefined.
GroupedCounter::GroupedCounter(const std::vector<uint32_t>& codes, const std::vector<uint32_t>& sequence_ids,
                               int32_t count, const BoundsTable& bounds_by_mask, uint32_t prefix,
                               uint32_t suffix_length, const ScanKernels& kernels)
    : finder(codes, sequence_ids, count, bounds_by_mask, prefix, kernels),
      suffix_count(suffix_length == 0 ? 0 : 1 << (2 * suffix_length)),
      suffix(static_cast<int32_t>(suffix_length)),
      head_mask(suffix_length == 0 ? 0xFFFFFFFFu : 0xFFFFFFFFu << (4 * suffix_length)),
      tail_mask(suffix_length == 0 ? 0u : 0xFFFFFFFFu >> (32 - 4 * suffix_length)),
      kernels_(kernels),
      sequences_(static_cast<uint32_t>(std::max(count, 0))),
      words_((static_cast<uint32_t>(count) + 1 + 511) / 512 * 8) {
    const auto n = static_cast<size_t>(suffix_count);
    tail_codes.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t code = 0;
        // Each base-4 digit of i becomes a one-bit letter: with c = 2, i = 6 has digits 2 and 1
        // from the low end, which gives 0x4 and 0x20, so code 0x24.
        for (uint32_t k = 0; k < suffix_length; ++k) code |= (1u << ((i >> (2 * k)) & 3u)) << (4 * k);
        tail_codes[i] = code;
        suffix_index.emplace(code, i);
    }
    precalc_codes.assign(n, 0);
    precalc_counts.assign(n, 0);
    suffix_bits_.assign(n * words_, 0);
    if (suffix_length > 0 && prefix + suffix_length < 8) sort_flags_.assign(n * words_ * 64, 0);
    allowed_.resize(n);
    window_tails_.assign(n, 0);
    head_covered_ = suffix_length > 0 && prefix + suffix_length >= 8;
    if (head_covered_) {
        const uint32_t stride = words_ * 64;
        tail_slots_.resize(codes.size());
        // A slot numbers one bit across the tail sets laid end to end: with 16 words a set spans
        // 1024 bits, so tail index 3 and sequence id 5 give 3077.
        for (size_t i = 0; i < codes.size(); ++i)
            tail_slots_[i] = exact_tail_index(codes[i] & tail_mask) * stride + sequence_ids[i];
        merged_.resize(bounds_by_mask.scratch_size());
        if (suffix_length <= 4) pinned_bits_.assign(kPinnedArrays * n * words_, 0);
    }
    if (suffix_length >= 1 && suffix_length <= 4) {
        const uint32_t tail_code_count = 1u << (4 * suffix_length);
        partial_bits_.assign(n * 4 * words_, 0);
        partial_built_.assign(n / 4, 0);
        partial_bounds_.assign(n * 4, 0);
        window_pieces_.assign(n * 4, 0);
        tail_offsets_.assign(tail_code_count + 1, 0);
        exact_tail_.assign(tail_code_count, kNotExact);
        for (uint32_t t = 0; t < tail_code_count; ++t) {
            const uint32_t last = t & 0xFu;
            // Only the positions before the last are expanded; the last letter stays a mask inside
            // the piece number. With c = 2, tail 0x3F has stems 0 and 1 and last letter 15, so it
            // lists pieces 15 and 31 instead of eight exact tails. A tail with an empty letter
            // lists nothing and so counts 0.
            const uint32_t found =
                (last == 0) ? 0 : expand_tail(t >> 4, static_cast<uint32_t>(suffix_length) - 1, allowed_.data());
            for (uint32_t j = 0; j < found; ++j) tail_list_.push_back(static_cast<uint16_t>(allowed_[j] * 16 + last));
            tail_offsets_[t + 1] = static_cast<uint32_t>(tail_list_.size());
        }
        // Exact indices end at 255 for c = 4, so none can collide with kNotExact.
        for (uint32_t i = 0; i < n; ++i) exact_tail_[tail_codes[i]] = static_cast<uint16_t>(i);
    }
}

// Writes the exact indices a degenerate tail allows and returns how many. The buffer needs room
// for 4^positions entries. Zero positions give the single index 0, which the constructor relies on
// for c = 1; an empty letter makes the result 0.
uint32_t GroupedCounter::expand_tail(uint32_t tail, uint32_t positions, uint16_t* out) const {
    // one position at a time; block 0 is the source of every copy, so it is rewritten last
    uint32_t n = 1;
    out[0] = 0;
    for (uint32_t k = 0; k < positions; ++k) {
        const uint32_t group = (tail >> (4 * k)) & 0xFu;
        uint32_t nucleotides[4], m = 0;
        for (uint32_t nucleotide = 0; nucleotide < 4; ++nucleotide)
            if (group & (1u << nucleotide)) nucleotides[m++] = nucleotide;
        // Tail 0x35 over two positions: the first letter leaves 0, 2; the second copies them to 4,
        // 6 for its nucleotide 1 and then rewrites 0, 2 for nucleotide 0.
        for (uint32_t b = m; b-- > 0;)
            for (uint32_t j = 0; j < n; ++j)
                out[b * n + j] = static_cast<uint16_t>(out[j] | (nucleotides[b] << (2 * k)));
        n *= m;
    }
    return n;
}

// A piece is stem * 16 + g: piece 0x25 unites exact sets 8 and 10. It reads exact_sets_, so the
// result holds only until the next precalc, which clears the built bits.
void GroupedCounter::build_partial(uint32_t piece) {
    const uint32_t stem = piece >> 4, g = piece & 0xFu;
    uint16_t singles[4];
    uint32_t n = 0;
    for (uint32_t d = 0; d < 4; ++d)
        if (g & (1u << d)) singles[n++] = static_cast<uint16_t>(stem * 4 + d);
    kernels_.unite_sets(&partial_bits_[static_cast<size_t>(piece) * words_], exact_sets_, words_, singles, n);
    partial_built_[stem] = static_cast<uint16_t>(partial_built_[stem] | (1u << g));
}

void GroupedCounter::fill_pieces(const uint32_t* per_tail, uint32_t* per_piece) const {
    const uint32_t stems = static_cast<uint32_t>(suffix_count) / 4;
    for (uint32_t stem = 0; stem < stems; ++stem)
        for (uint32_t g = 1; g < 16; ++g) {
            // Removing the lowest nucleotide leaves a smaller mask whose sum is already there, so
            // one addition per piece is enough. For g = 13 the sum is that of mask 12 plus the
            // value of nucleotide 0. Masks must therefore run upwards.
            const uint32_t low = g & (0u - g);
            const uint32_t single = per_tail[stem * 4 + static_cast<uint32_t>(__builtin_ctz(low))];
            per_piece[stem * 16 + g] = g == low ? single : per_piece[stem * 16 + (g ^ low)] + single;
        }
}

// A sequence that holds several of the allowed tails is added once for each, which makes this an
// upper bound on the merged count. An exact tail adds a single value. Without pieces the tail is
// expanded into allowed_, overwriting that scratch.
uint64_t GroupedCounter::sum_over_tail(const uint32_t* per_tail, const uint32_t* per_piece, uint32_t tail) {
    uint64_t sum = 0;
    if (!tail_offsets_.empty()) {
        for (uint32_t j = tail_offsets_[tail]; j < tail_offsets_[tail + 1]; ++j) sum += per_piece[tail_list_[j]];
    } else {
        const uint32_t found = expand_tail(tail, static_cast<uint32_t>(suffix), allowed_.data());
        for (uint32_t j = 0; j < found; ++j) sum += per_tail[allowed_[j]];
    }
    return sum;
}

// The count of a union cannot pass the number of sequences, so the cap keeps the bound valid and
// also makes the narrowing to 32 bits lossless.
uint32_t GroupedCounter::count_bound(uint32_t motif) {
    return static_cast<uint32_t>(std::min<uint64_t>(count_sum(motif), uint64_t{sequences_}));
}

// Does nothing without pinned arrays or on a second call. The resize keeps the first 20 arrays but
// can move the storage exact_sets_ may point into, so call it before the sets of a head are in
// use.
void GroupedCounter::pin_by_nucleotide() {
    if (pinned_bits_.empty() || by_nucleotide_) return;
    const size_t set_words = static_cast<size_t>(suffix_count) * words_;
    // With c = 2 the 64 arrays take 8192 bytes per word of a set, so the limit is reached at 2048
    // words, that is 131,071 sequences.
    if (kNucleotideArrays * set_words * sizeof(uint64_t) > kMostNucleotideArrayBytes) return;
    pinned_bits_.resize((kPinnedArrays + kNucleotideArrays) * set_words, 0);
    by_nucleotide_ = true;
}

// Looks at the tail alone and does not check the head, so precalc must have run for this motif's
// head.
uint64_t GroupedCounter::count_sum(uint32_t motif) {
    return sum_over_tail(precalc_counts.data(), partial_bounds_.data(), motif & tail_mask);
}

// Adds to what the buffers hold, so the caller clears them before the first engine. Without pieces
// piece_totals is left untouched.
void GroupedCounter::add_counts_to(uint32_t* tail_totals, uint32_t* piece_totals) const {
    for (size_t i = 0; i < precalc_counts.size(); ++i) tail_totals[i] += precalc_counts[i];
    for (size_t i = 0; i < partial_bounds_.size(); ++i) piece_totals[i] += partial_bounds_[i];
}

// Sums are linear, so this equals adding up count_sum of the engines that contributed, provided
// all had the same head prepared. This engine supplies only the way the tail splits.
uint64_t GroupedCounter::sum_of_totals(const uint32_t* tail_totals, const uint32_t* piece_totals, uint32_t motif) {
    return sum_over_tail(tail_totals, piece_totals, motif & tail_mask);
}

// Without a census or a tail it falls back to the set size, which is an upper bound for any count
// too. It does not touch precalc_head or its sets.
uint64_t GroupedCounter::window_bound(uint32_t motif) {
    if (suffix == 0 || !census_) return sequences_;
    load_window_head(motif & head_mask);
    return sum_over_tail(window_tails_.data(), window_pieces_.data(), motif & tail_mask);
}

uint64_t GroupedCounter::head_window_count(uint32_t motif) {
    if (suffix == 0 || !census_) return sequences_;
    load_window_head(motif & head_mask);
    uint64_t sum = 0;
    for (const uint32_t windows : window_tails_) sum += windows;
    return sum;
}

// Mirrors the choice made when counting: pieces where there are tail lists, otherwise the product
// of the letter sizes. With c = 2, tail 0x3F merges 2 pieces.
uint32_t GroupedCounter::merged_sets(uint32_t motif) const {
    const uint32_t tail = motif & tail_mask;
    if (suffix == 0 || is_n_bits_set(tail, suffix)) return 0;
    if (!tail_offsets_.empty()) return tail_offsets_[tail + 1] - tail_offsets_[tail];
    uint32_t sets = 1;
    for (int32_t k = 0; k < suffix; ++k) sets *= static_cast<uint32_t>(__builtin_popcount((tail >> (4 * k)) & 0xFu));
    return sets;
}

// Keeps the last head's windows, since successive candidates often ask for the same head. The
// cache is keyed by the head alone, so the census has to be set before the first window query.
void GroupedCounter::load_window_head(uint32_t head) {
    if (head == window_head_) return;
    window_head_ = head;
    census_->head_windows(head, static_cast<uint32_t>(suffix), window_tails_.data());
    if (!window_pieces_.empty()) fill_pieces(window_tails_.data(), window_pieces_.data());
}

// Builds the pieces not yet made for the current head, then counts their union in one go. Later
// tails of the same head reuse them.
uint32_t GroupedCounter::union_of_tail(uint32_t tail) {
    const uint16_t* pieces = &tail_list_[tail_offsets_[tail]];
    const uint32_t n = tail_offsets_[tail + 1] - tail_offsets_[tail];
    for (uint32_t j = 0; j < n; ++j)
        if (!(partial_built_[pieces[j] >> 4] & (1u << (pieces[j] & 0xFu)))) build_partial(pieces[j]);
    return kernels_.union_count(partial_bits_.data(), words_, pieces, n);
}

// Replaces the previous group. With the head covered by the prefix, sets come from bit marks or
// unions of kept arrays; otherwise the kernel scans the windows into byte flags that are then
// packed. Either way precalc_counts and exact_sets_ describe this head at the end, and earlier
// partial unions are void.
void GroupedCounter::precalc(uint32_t head) {
    const auto n = static_cast<uint32_t>(suffix_count);
    precalc_head = head;
    const uint32_t head_motif = head | tail_mask;  // the head with N in every tail position
    const uint32_t stride = words_ * 64;
    exact_sets_ = suffix_bits_.data();
    if (head_covered_) {
        const size_t set_words = static_cast<size_t>(n) * words_;
        // The pinned arrays whose union the head's sets are (one per nucleotide of the last letter).
        uint16_t arrays[4];
        uint32_t count = 0;
        // For c > 4 nothing is kept between heads: the windows are marked straight into
        // suffix_bits_, and count stays 0 so that the loop below only counts.
        if (pinned_bits_.empty()) {
            std::fill(suffix_bits_.begin(), suffix_bits_.end(), 0);
            mark_head_windows(head_motif, suffix_bits_.data());
        } else {
            // With c = 2 and head 0x12843F00, last_shift is 8, the last letter is 0xF, the one
            // before it 0x3, and the stem 0x12840000.
            const uint32_t last_shift = 4 * static_cast<uint32_t>(suffix);  // the head's last position
            const uint32_t stem = head & ~(0xFFu << last_shift);
            // Both groups of arrays depend on the stem, so both lose their validity. The arrays
            // per nucleotide depend on the shorter root and survive a change of the stem's last
            // letter.
            if (stem != pinned_stem_) {
                pinned_stem_ = stem;
                pinned_valid_ = 0;
                united_valid_ = 0;
            }
            const uint32_t group = (head >> last_shift) & 0xFu, before = (head >> (last_shift + 4)) & 0xFu;
            // Marking only sets bits, so what an earlier stem left in the array must be cleared
            // first.
            const auto marked = [&](uint32_t a, uint32_t motif) {
                uint64_t* sets = &pinned_bits_[a * set_words];
                std::fill(sets, sets + set_words, 0);
                mark_head_windows(motif, sets);
            };
            const auto pinned_bits_of = [&](uint32_t b, uint32_t d) {
                return ((1u << b) << (last_shift + 4)) | ((1u << d) << last_shift) | tail_mask;
            };
            // With arrays by nucleotide, the stem's last letter picks them: one nucleotide reads
            // its own array, a degenerate letter unites those of its nucleotides.
            const uint32_t letter_shift = last_shift + 8;
            // A value of 0 when the feature is off fails both population count tests below, so
            // arrays are then always marked.
            const uint32_t stem_letter = by_nucleotide_ ? (stem >> letter_shift) & 0xFu : 0;
            if (by_nucleotide_) {
                const uint32_t root = stem & ~(0xFu << letter_shift);
                if (root != nucleotide_root_) {
                    nucleotide_root_ = root;
                    nucleotide_valid_ = 0;
                }
            }
            // Returns the number of the array, marking it on first use under the current root:
            // nucleotides 2, 1 and 3 give slot 39, array 59. There are 64 slots, hence the 64-bit
            // validity mask.
            const auto of_nucleotide = [&](uint32_t nucleotide, uint32_t b, uint32_t d) {
                const uint32_t slot = nucleotide_slot(nucleotide, b, d);
                const uint32_t a = static_cast<uint32_t>(kPinnedArrays) + slot;
                if (!(nucleotide_valid_ & (uint64_t{1} << slot))) {
                    marked(a, nucleotide_root_ | ((1u << nucleotide) << letter_shift) | pinned_bits_of(b, d));
                    nucleotide_valid_ |= uint64_t{1} << slot;
                }
                return static_cast<uint16_t>(a);
            };
            const auto pinned = [&](uint32_t b, uint32_t d) {
                // The array of the nucleotide already holds exactly these sets, so it is used
                // directly and neither copied nor noted in pinned_valid_.
                if (std::popcount(stem_letter) == 1)
                    return of_nucleotide(static_cast<uint32_t>(std::countr_zero(stem_letter)), b, d);
                const uint32_t a = b * 4 + d;
                if (!(pinned_valid_ & (1u << a))) {
                    const uint32_t motif = stem | pinned_bits_of(b, d);
                    if (std::popcount(stem_letter) > 1 && unites_rather_than_marks(motif, stem_letter, b, d)) {
                        uint16_t parts[4];
                        uint32_t n_parts = 0;
                        for (uint32_t nucleotide = 0; nucleotide < 4; ++nucleotide)
                            if (stem_letter & (1u << nucleotide)) parts[n_parts++] = of_nucleotide(nucleotide, b, d);
                        kernels_.unite_sets(&pinned_bits_[a * set_words], pinned_bits_.data(),
                                            static_cast<uint32_t>(set_words), parts, n_parts);
                    } else {
                        marked(a, motif);
                    }
                    pinned_valid_ |= 1u << a;
                }
                return static_cast<uint16_t>(a);
            };
            // At most one nucleotide in this letter means at most four arrays, so no intermediate
            // union is needed. An empty letter leaves count at 0.
            if (std::popcount(before) <= 1) {
                for (uint32_t b = 0; b < 4; ++b)
                    if (before & (1u << b))
                        for (uint32_t d = 0; d < 4; ++d)
                            if (group & (1u << d)) arrays[count++] = pinned(b, d);
            } else {
                // Consecutive heads share their letter before the last: its union with each
                // nucleotide of the last position is kept for them, so that a head unites at most
                // four arrays rather than up to sixteen.
                if (before != united_before_) {
                    united_before_ = before;
                    united_valid_ = 0;
                }
                for (uint32_t d = 0; d < 4; ++d) {
                    if (!(group & (1u << d))) continue;
                    const auto united = static_cast<uint16_t>(16 + d);
                    if (!(united_valid_ & (1u << d))) {
                        uint16_t parts[4];
                        uint32_t n_parts = 0;
                        for (uint32_t b = 0; b < 4; ++b)
                            if (before & (1u << b)) parts[n_parts++] = pinned(b, d);
                        // Here a whole array of n sets is treated as one long set of set_words
                        // words, so the parts are array numbers.
                        kernels_.unite_sets(&pinned_bits_[united * set_words], pinned_bits_.data(),
                                            static_cast<uint32_t>(set_words), parts, n_parts);
                        united_valid_ |= 1u << d;
                    }
                    arrays[count++] = united;
                }
            }
            if (count == 0)  // a head with an empty letter holds no window
                std::fill(suffix_bits_.begin(), suffix_bits_.end(), 0);
            else if (count == 1)  // the sets of one array are read where they are, not copied
                exact_sets_ = &pinned_bits_[arrays[0] * set_words];
        }
        // Set by set: a union of several arrays is counted as it is written.
        uint16_t parts[4];
        for (uint32_t i = 0; i < n; ++i) {
            precalc_codes[i] = head | tail_codes[i];
            if (count > 1) {
                // Now the parts are numbers of single sets, array * n + tail index. The largest,
                // 83 * 256 + 255 = 21503, fits 16 bits.
                for (uint32_t k = 0; k < count; ++k) parts[k] = static_cast<uint16_t>(arrays[k] * n + i);
                precalc_counts[i] = kernels_.unite_and_count(&suffix_bits_[static_cast<size_t>(i) * words_],
                                                             pinned_bits_.data(), words_, parts, count);
                continue;
            }
            const uint64_t* set = exact_sets_ + static_cast<size_t>(i) * words_;
            // Bit 0 belongs to sequence id 0, which is not one of the counted sequences, so it is
            // taken off again.
            precalc_counts[i] = kernels_.count_words(set, words_) - static_cast<uint32_t>(set[0] & 1);
        }
    } else {
        // The prefix does not reach the whole head here, so its ranges can include windows that
        // differ in the remaining positions, and the kernel gets the full head_motif to compare
        // with.
        const auto ranges = finder.pattern_ranges((head_motif & finder.prefix_mask) >> finder.prefix_shift);
        kernels_.precalc_scan(head_motif, tail_mask, finder.codes.data(), static_cast<uint32_t>(finder.codes.size()),
                              finder.sequence_ids.data(), ranges.data(), static_cast<uint32_t>(ranges.size()),
                              sort_flags_.data(), stride);
        for (uint32_t i = 0; i < n; ++i) {
            precalc_codes[i] = head | tail_codes[i];
            precalc_counts[i] = kernels_.gather_flags(&sort_flags_[static_cast<size_t>(i) * stride], words_,
                                                      &suffix_bits_[static_cast<size_t>(i) * words_]);
        }
    }
    // Each partial union is built when a merge first needs it (a head's merges need few of
    // them); their count bounds now.
    std::fill(partial_built_.begin(), partial_built_.end(), 0);
    if (!partial_bounds_.empty()) fill_pieces(precalc_counts.data(), partial_bounds_.data());
}

// Chooses the cheaper way to fill a pinned array. Both give the same sets, so the answer affects
// speed and not counts.
bool GroupedCounter::unites_rather_than_marks(uint32_t motif, uint32_t stem_letter, uint32_t b, uint32_t d) {
    // Only from arrays that are there already: building one costs its windows' marks anyway.
    for (uint32_t nucleotide = 0; nucleotide < 4; ++nucleotide)
        if ((stem_letter & (1u << nucleotide)) &&
            !(nucleotide_valid_ & (uint64_t{1} << nucleotide_slot(nucleotide, b, d))))
            return false;
    // A union reads every word of its arrays, mostly from memory, where marking a window is a
    // read-modify-write within an array that stays in cache. Side by side, with a window marked
    // costing as much as 1, 2 or 4 words read (or uniting whenever the arrays are there), the
    // 100,000 x 200 first sweep ran fastest at 2, and 300,000 x 100 was even between 2 and always.
    uint64_t windows = 0;
    for (const RangeBounds& range : finder.pattern_ranges((motif & finder.prefix_mask) >> finder.prefix_shift))
        windows += range.end - range.begin;
    // With 100,000 sequences a set has 1568 words; for c = 2 and a two-nucleotide letter that
    // makes 2 * 16 * 1568 = 50,176 words, so uniting wins above 25,088 windows.
    const uint64_t words_read = static_cast<uint64_t>(std::popcount(stem_letter)) * suffix_count * words_;
    return 2 * windows > words_read;
}

// Usable only when the prefix covers the head, since it marks each window in the ranges without
// testing it. Ranges that touch are joined first to shorten the walk: [10, 20), [20, 35), [40, 50)
// become [10, 35), [40, 50). The caller clears the bits.
void GroupedCounter::mark_head_windows(uint32_t head_motif, uint64_t* bits) {
    const auto ranges = finder.pattern_ranges((head_motif & finder.prefix_mask) >> finder.prefix_shift);
    size_t joined = 0;
    for (const RangeBounds& range : ranges) {
        if (joined > 0 && merged_[joined - 1].end == range.begin)
            merged_[joined - 1].end = range.end;
        else
            merged_[joined++] = range;
    }
    // a window's slot is also its bit number in the flag sets (64 bits per word)
    const uint32_t* slots = tail_slots_.data();
    // Slot 700 sets bit 60 of word 10. Several windows of one sequence with the same tail share a
    // slot, so the sequence counts once.
    for (size_t r = 0; r < joined; ++r)
        for (uint32_t i = merged_[r].begin; i < merged_[r].end; ++i)
            bits[slots[i] >> 6] |= uint64_t{1} << (slots[i] & 63);
}

// Does not compare heads; the caller makes sure the motif's head is the prepared one. Tails
// without lists, c > 4, are merged from their exact sets.
uint32_t GroupedCounter::occurrence_by_precalc(uint32_t motif) {
    if (suffix == 0) return finder.count_motif(motif);
    const uint32_t tail = motif & tail_mask;
    if (!tail_offsets_.empty()) return union_of_tail(tail);
    const uint32_t found = expand_tail(tail, static_cast<uint32_t>(suffix), allowed_.data());
    return kernels_.union_count(exact_sets_, words_, allowed_.data(), found);
}

// Suits candidates listed group by group with the all-A tail first. With c = 2, a tail 0x11
// prepares the head, 0x12 is then a lookup and 0x13 a merge. A motif with another head and a
// different tail is counted directly and leaves the group in place.
uint32_t GroupedCounter::count_motif(uint32_t motif) {
    if (suffix == 0) return finder.count_motif(motif);
    const uint32_t tail = motif & tail_mask;
    if ((tail & tail_codes[0]) == tail) precalc(motif & head_mask);
    // precalc_head is 0 until a group exists, so a head of 0 must not be taken for a prepared one.
    if (precalc_head != 0 && (motif & head_mask) == precalc_head) {
        if (is_n_bits_set(tail, suffix)) return precalc_counts[exact_tail_index(tail)];
        return occurrence_by_precalc(motif);
    }
    return finder.count_motif(motif);
}

// Needs no all-A tail to open a group: a change of head does it, if the caller says more
// candidates follow.
uint32_t GroupedCounter::count_motif(uint32_t motif, bool group_continues) {
    if (suffix == 0) return finder.count_motif(motif);
    const uint32_t head = motif & head_mask;
    if (head != precalc_head) {
        // A scan that fills every tail's set would be wasted on one motif, and the group prepared
        // earlier stays usable.
        if (!group_continues) return finder.count_motif(motif);
        precalc(head);
    }
    const uint32_t tail = motif & tail_mask;
    // For c from 1 to 4 one table read tells an exact tail, answered by its stored count, from one
    // that needs a merge. Longer tails go through the bit test below.
    if (!exact_tail_.empty()) {
        const uint16_t exact = exact_tail_[tail];
        if (exact != kNotExact) return precalc_counts[exact];
        return union_of_tail(tail);
    }
    if (is_n_bits_set(tail, suffix)) return precalc_counts[exact_tail_index(tail)];
    return occurrence_by_precalc(motif);
}

}  // namespace octamotif
