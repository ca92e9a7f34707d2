/*
 * Recomputes by plain loops what a motif search needs, on words of eight positions packed into 32
 * bits: four bits a position, the first position in the top four, one bit per allowed nucleotide.
 * Both windows_of overloads cut sequences into such codes, and the counting functions match motifs
 * against them. Candidate codes come from plain_generation_walk and, paired by index with their
 * counts, go through plain_selection. For the range table, plain_level_pass has to run first,
 * because plain_entry only reads its result. The functions share no state beyond their arguments.
 */
#include "support/brute_force.hpp"

#include <cmath>

#include "codes/conversions.hpp"

namespace octamotif::test_support {

namespace {

// Window codes of one sequence given as nucleotide numbers (0..3).
template <typename Nucleotides>
std::vector<uint32_t> windows_of_one(const Nucleotides& nucleotides, size_t begin, size_t length) {
    std::vector<uint32_t> windows;
    // Adding 8 to i, rather than subtracting it from length, keeps the unsigned arithmetic from
    // wrapping: fewer than 8 letters simply give no windows.
    for (size_t i = 0; i + 8 <= length; ++i) {
        uint32_t w = 0;
        for (size_t k = 0; k < 8; ++k) w = (w << 4) | num_to_code(static_cast<uint32_t>(nucleotides[begin + i + k]));
        windows.push_back(w);
    }
    return windows;
}

bool matches_any(uint32_t window, const std::vector<uint32_t>& motifs, bool complementary) {
    for (const uint32_t m : motifs)
        if (window_matches_motif(window, m, complementary)) return true;
    return false;
}

}  // namespace

std::vector<std::vector<uint32_t>> windows_of(const std::vector<std::string>& sequences) {
    std::vector<std::vector<uint32_t>> all;
    for (const std::string& s : sequences) {
        // A letter other than A, C, G, T cuts the sequence: windows are those of its pieces.
        std::vector<uint32_t> windows;
        std::vector<uint8_t> piece;
        // The loop runs one step past the last letter. That extra step yields -1, which acts as a
        // cutting letter and flushes the final piece; without it the windows after the last cut
        // would be lost.
        for (size_t i = 0; i <= s.size(); ++i) {
            const int number = i < s.size() ? to_num(s[i]) : -1;
            if (number >= 0 && number <= 3) {
                piece.push_back(static_cast<uint8_t>(number));
                continue;
            }
            const std::vector<uint32_t> own = windows_of_one(piece, 0, piece.size());
            windows.insert(windows.end(), own.begin(), own.end());
            piece.clear();
        }
        // Pushed even when empty, so that the outer index stays the sequence index.
        all.push_back(std::move(windows));
    }
    return all;
}

std::vector<uint32_t> live_windows(const std::vector<std::string>& sequences, uint32_t masked, bool complementary) {
    std::vector<uint32_t> live;
    for (const std::vector<uint32_t>& windows : windows_of(sequences))
        for (const uint32_t w : windows) {
            if (window_matches_motif(w, masked, complementary)) continue;
            live.push_back(w);
            // The masked motif is tested once per window, before either strand is added, so both
            // strands stay or go together. A window equal to its own reverse complement is listed
            // twice.
            if (complementary) live.push_back(reverse_complement(w));
        }
    return live;
}

std::vector<std::vector<uint32_t>> windows_of(const SequenceSet& set) {
    std::vector<std::vector<uint32_t>> all;
    // Offset of the current sequence in the concatenated nucleotides. It must advance by the full
    // length even for a sequence too short to have a window.
    size_t start = 0;
    for (const int32_t length : set.lengths) {
        std::vector<uint32_t> windows = windows_of_one(set.nucleotides, start, static_cast<size_t>(length));
        if (!set.left_out.empty()) {
            // Drop, from the back, each window that holds a flagged letter.
            for (size_t i = windows.size(); i-- > 0;) {
                bool flagged = false;
                for (size_t k = 0; k < 8; ++k) flagged = flagged || set.left_out[start + i + k] != 0;
                if (flagged) windows.erase(windows.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        all.push_back(std::move(windows));
        start += static_cast<size_t>(length);
    }
    return all;
}

uint32_t brute_force_count(const std::vector<std::vector<uint32_t>>& windows, uint32_t motif, bool complementary,
                           const std::vector<uint32_t>& excluded, bool whole_sequences) {
    uint32_t count = 0;
    for (const std::vector<uint32_t>& sequence : windows) {
        // With whole_sequences, a single window matching an excluded motif discards the sequence.
        // Otherwise only that window is passed over, and another window of the same sequence can
        // still make it count.
        bool drop_sequence = false;
        if (whole_sequences)
            for (const uint32_t w : sequence) drop_sequence = drop_sequence || matches_any(w, excluded, complementary);
        if (drop_sequence) continue;
        for (const uint32_t w : sequence)
            if (!matches_any(w, excluded, complementary) && window_matches_motif(w, motif, complementary)) {
                ++count;
                // A sequence counts once however many of its windows match.
                break;
            }
    }
    return count;
}

uint32_t brute_force_count(const std::vector<std::string>& sequences, uint32_t motif, bool complementary,
                           const std::vector<uint32_t>& excluded, bool whole_sequences) {
    return brute_force_count(windows_of(sequences), motif, complementary, excluded, whole_sequences);
}

std::string plain_reverse_complement(const std::string& word) {
    // Letters by mask, and the complement letter of every mask.
    const std::string letters = "?ATWGRKDCMYHSVBN";
    // The position in letters is the mask: A 1, T 2, G 4, C 8, so R (A or G) stands at 5 and its
    // complement Y at the same place here. The two strings must stay aligned, and word may hold
    // only characters found in letters, because the result of find is used as an index unchecked.
    const std::string complement_letters = "?TAWCYMHGKRDSBVN";
    std::string out;
    for (auto it = word.rbegin(); it != word.rend(); ++it) out += complement_letters[letters.find(*it)];
    return out;
}

uint32_t code_of_dense_index(uint32_t index) {
    uint32_t code = 0;
    for (int p = 7; p >= 0; --p) {
        // The least significant digit is taken first and goes to the last position. Index 16 has
        // the digits 1 and 1 at its low end and zeros above, giving 0x11111122. Adding 1 keeps the
        // empty mask 0 out of every position.
        code |= (index % 15 + 1) << (4 * (7 - p));
        index /= 15;
    }
    return code;
}

std::vector<uint32_t> plain_generation_walk(const StatModel& model, bool complementary, double p_limit, uint32_t first,
                                            uint32_t last) {
    std::vector<uint32_t> kept;
    for (uint32_t i = first; i < last; ++i) {
        const uint32_t code = code_of_dense_index(i);
        if (model.motif_probability_x4(code) > p_limit) continue;
        // Of a motif and its reverse complement only the smaller code stays; a code equal to its
        // own reverse complement is kept.
        if (complementary && code > reverse_complement(code)) continue;
        kept.push_back(code);
    }
    return kept;
}

MotifData plain_selection(const std::vector<uint32_t>& counts, const std::vector<uint32_t>& candidates,
                          const StatModel& model, double min_count, bool binomial,
                          const std::vector<uint32_t>& previous_counts, const std::vector<double>& score_cache,
                          bool recalc) {
    MotifData best;
    bool found = false;
    for (size_t i = 0; i < counts.size(); ++i) {
        const uint32_t count = counts[i], code = candidates[i];
        if (count == 0 || count < min_count) continue;
        // A weight of 4.7 truncates to 4, so a count of 5 passes and 4 does not. The negated
        // comparison also skips a candidate whose weight is not a number.
        if (!(static_cast<double>(count) > std::trunc(model.get_random_weight(code)))) continue;
        // Empty previous_counts means there is nothing to reuse. Otherwise previous_counts and
        // score_cache are read at the candidate's index, so both must be in candidate order.
        const bool cached = binomial && !recalc && !previous_counts.empty() && previous_counts[i] == count;
        const double score = cached     ? score_cache[i]
                             : binomial ? model.binom_by_code(code, count, 0.0)
                                        : model.chi2_by_code(code, count);
        if (std::isnan(score)) continue;  // never above any score
        // The found flag lets the first scored candidate win whatever score an empty record holds.
        // The strict comparison then leaves a tie with the lower index.
        if (!found || score > best.score) best = MotifData{code, count, score};
        found = true;
    }
    return best;
}

long double direct_log10_binomial_tail(double p, int32_t windows, uint32_t n, uint32_t k) {
    // Chance that a sequence has at least one hit among its windows: p = 0.5 with 2 windows gives
    // 0.75. With n = 2 and k = 1 the terms below are 0.375 and 0.5625, so the sum is 0.9375.
    const long double present = 1.0L - std::pow(1.0L - static_cast<long double>(p), windows);
    long double sum = 0.0L;
    for (uint32_t i = k; i <= n; ++i) {
        // Each term is built from logarithms, since the factorials themselves would overflow for
        // large n. When k exceeds n no term is added and the result is minus infinity.
        const long double ln_term = std::lgamma(n + 1.0L) - std::lgamma(i + 1.0L) - std::lgamma(n - i + 1.0L) +
                                    i * std::log(present) + (n - i) * std::log1p(-present);
        sum += std::exp(ln_term);
    }
    return std::log10(sum);
}

// Exact-word ranges by linear scan: level entries of words of l nucleotides.
RangeBounds plain_word_range(const std::vector<uint32_t>& codes, uint32_t windows, uint32_t prefix_code, uint32_t l) {
    // Keeps the top l positions: l = 2 gives 0xFF000000. Zero is handled apart because shifting a
    // 32-bit value by 32 is undefined.
    const uint32_t mask = l == 0 ? 0 : 0xFFFFFFFFu << (32 - 4 * l);
    uint32_t first = windows, last = windows;
    for (uint32_t i = 0; i < windows; ++i)
        if ((codes[i] & mask) == prefix_code) {
            // The value windows doubles as the "nothing found" mark, as no real index reaches it.
            // Sorted codes put all matches side by side, so first and last enclose nothing else.
            if (first == windows) first = i;
            last = i + 1;
        }
    return first == windows ? RangeBounds{0, 0} : RangeBounds{first, last};
}

PlainBounds plain_level_pass(const std::vector<uint32_t>& codes, uint32_t prefix) {
    PlainBounds plain{prefix, {}, {}, {}};
    // The last 7 entries of codes are not counted as windows, so codes must hold at least 7
    // entries or the subtraction wraps.
    const uint32_t windows = static_cast<uint32_t>(codes.size() - 7), shift = 32 - 4 * prefix;
    plain.single[number_of_codes(prefix) - 1] = RangeBounds{0, windows};
    for (uint32_t l = 1; l <= prefix; ++l)
        for (uint32_t i = 0; i < (1u << (2 * l)); ++i) {
            const uint32_t prefix_code = olig_id_to_prefix_code(i, l);
            const RangeBounds r = plain_word_range(codes, windows, prefix_code, l);
            // The key fills the positions after the word with N and keeps the top prefix
            // positions: with prefix 3, the word A becomes 0x1FFFFFFF and then 0x1FF. Words
            // without windows get no key, which the lookups below read as an empty range. The
            // shift by 4 * l needs l below 8.
            if (r.begin != r.end) plain.single[(prefix_code | (0xFFFFFFFFu >> (4 * l))) >> shift] = r;
        }
    for (uint32_t i = 0; i < (1u << (2 * prefix)); ++i) {
        uint32_t x = 0;
        // Each base-4 digit of i selects one bit of one position: with prefix 2, i = 6 has the
        // digits 1 and 2 and gives 0x24. Larger digits select higher bits, so the codes come out
        // ascending.
        for (uint32_t j = 0; j < prefix; ++j) x |= 1u << (4 * j + ((i >> (2 * j)) & 3u));
        plain.exact_codes.push_back(x);
        const auto found = plain.single.find(x);
        plain.exact_ranges.push_back(found == plain.single.end() ? RangeBounds{0, 0} : found->second);
    }
    return plain;
}

// One entry as the degenerate pass of the plain construction defines it.
std::vector<RangeBounds> plain_entry(const PlainBounds& plain, uint32_t i) {
    // An index that does not come back from this conversion as itself gets an empty entry in both
    // returns below.
    const uint32_t h = idx_to_motif_prefix_code(i, plain.prefix) >> (32 - 4 * plain.prefix);
    // Patterns known from the level pass keep their single range instead of being split into the
    // ranges of their exact words.
    if (const auto found = plain.single.find(h); found != plain.single.end())
        return h == i ? std::vector<RangeBounds>{found->second} : std::vector<RangeBounds>{};
    std::vector<RangeBounds> ranges;
    for (size_t j = 0; j < plain.exact_codes.size(); ++j) {
        const uint32_t x = plain.exact_codes[j];
        // Holds when each position of x is allowed by h: 0x31 takes in 0x11 and 0x21 but not 0x41.
        // Neighbouring ranges are listed separately, not merged.
        if ((x & h) == x && plain.exact_ranges[j].begin != plain.exact_ranges[j].end)
            ranges.push_back(plain.exact_ranges[j]);
    }
    return h == i ? ranges : std::vector<RangeBounds>{};
}

}  // namespace octamotif::test_support
