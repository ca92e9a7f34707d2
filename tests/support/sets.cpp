/*
 * Builds test inputs from a Mersenne Twister generator, so the seed and the order of draws fix the
 * result. Adding, removing or reordering a draw changes the data that follows it. Planted sets
 * start as random background, then some texts have eight letters overwritten by a word that fits
 * the motif. The N variant damages such a set, and a splitter cuts texts at N to give the matching
 * pieces.
 */
#include "support/sets.hpp"

#include <algorithm>

#include "codes/conversions.hpp"

namespace octamotif::test_support {

std::vector<std::string> random_sequences(uint32_t count, uint32_t length, uint32_t seed, const std::string& letters) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<size_t> pick(0, letters.size() - 1);
    std::vector<std::string> result(count, std::string(length, 'A'));
    for (auto& s : result)
        for (auto& c : s) c = letters[pick(rng)];
    return result;
}

// Draws advance the caller's generator, so successive calls with one rng give different sets.
SequenceSet random_set(std::mt19937& rng, int count, int max_length, const std::string& alphabet) {
    std::vector<std::string> texts;
    std::uniform_int_distribution<int> length(0, max_length);
    for (int s = 0; s < count; ++s) {
        std::string text(static_cast<size_t>(length(rng)), 'A');
        for (char& c : text) c = alphabet[rng() % alphabet.size()];
        texts.push_back(text);
    }
    return parse_sequences(texts);
}

namespace {

// One word matching the motif code: a nucleotide drawn from each position's mask.
uint32_t word_of_motif(std::mt19937& rng, uint32_t code) {
    uint32_t site = 0;
    for (int p = 0; p < 8; ++p) {
        // Position 0 sits in the top four bits (shift 28) and position 7 in the lowest (shift 0).
        const uint32_t mask = (code >> (28 - 4 * p)) & 15u;
        uint32_t pick;
        // Redraws until the nucleotide's bit is in the mask: mask 5 (0101) accepts only 0 or 2,
        // equally often. A zero mask would never end the loop.
        do pick = rng() % 4;
        while (!((mask >> pick) & 1u));
        site = (site << 4) | (1u << pick);
    }
    return site;
}

}  // namespace

std::vector<std::string> planted_set(uint32_t seed, size_t count, size_t length, const std::string& motif,
                                     double share) {
    std::mt19937 rng(seed);
    const std::string letters = "ATGC";
    std::vector<std::string> set;
    const uint32_t code = string_to_code(motif);
    for (size_t s = 0; s < count; ++s) {
        std::string text(length, 'A');
        for (auto& c : text) c = letters[rng() % 4];
        // The draw comes before the length test, so it is consumed even when the text is too short
        // for a site.
        if (std::uniform_real_distribution<double>(0, 1)(rng) < share && length >= 8) {
            uint32_t site = word_of_motif(rng, code);
            if (rng() % 2) site = reverse_complement(site);
            // Start positions run from 0 to length - 8; length 100 gives 0..92, so the site always
            // fits.
            const size_t at = rng() % (length - 7);
            text.replace(at, 8, code_to_string(site));
        }
        set.push_back(text);
    }
    return set;
}

std::vector<uint32_t> sample_candidates(uint32_t seed, size_t count, const std::vector<uint32_t>& extra) {
    std::mt19937 rng(seed);
    const auto x4 = calc_code_x4();
    std::vector<uint32_t> codes(extra);
    for (size_t i = 0; i < count; ++i)
        codes.push_back(idx_to_code_x4(static_cast<uint32_t>(rng() % kFullCodeCount), x4));
    // unique drops only adjacent equals, hence the sort first. Repeats can leave fewer than count
    // plus extra codes.
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

std::vector<std::string> set_with_n(uint32_t seed, size_t count, size_t length) {
    std::vector<std::string> texts = planted_set(seed, count, length, "TGCRTCAW", 0.5);
    std::mt19937 rng(seed);
    for (std::string& text : texts) {
        const size_t runs = rng() % 4;
        for (size_t r = 0; r < runs; ++r) {
            const size_t at = rng() % text.size();
            // About one time in three a run of 1 to 20, otherwise a single N; the loop clips it at
            // the text's end.
            const size_t run = rng() % 3 == 0 ? 1 + rng() % 20 : 1;
            for (size_t i = at; i < std::min(text.size(), at + run); ++i) text[i] = 'N';
        }
    }
    texts.push_back(std::string(30, 'N'));  // a sequence with no window at all
    return texts;
}

std::vector<std::string> pieces_of(const std::vector<std::string>& texts) {
    std::vector<std::string> pieces;
    for (const std::string& text : texts) {
        std::string piece;
        // The added N flushes the last piece: "ACNNG" gives "AC" and "G", and a text of N alone
        // gives nothing.
        for (const char c : text + "N") {
            if (c != 'N') {
                piece += c;
            } else if (!piece.empty()) {
                pieces.push_back(piece);
                piece.clear();
            }
        }
    }
    return pieces;
}

}  // namespace octamotif::test_support
