/*
 * Builds the inputs of whole-job tests and works out the counts they should give. Motifs and sites
 * are 32-bit codes with four bits for each of eight positions, each bit allowing one nucleotide.
 * The planting function writes sites into random sequences, the sampling function picks codes, and
 * the counting function goes through every window of the texts with the conversion helpers. Each
 * seeded function starts its own generator, so its result does not depend on earlier calls.
 */
#include "job_fixture.hpp"

#include <algorithm>
#include <cstdlib>
#include <random>

#include "codes/conversions.hpp"

namespace octamotif::testing {

namespace fs = std::filesystem;

void ScratchDir::write(const std::string& name, const std::string& text, bool executable) const {
    testing_util::write_file(file(name), text);
    if (executable) fs::permissions(path() / name, fs::perms::owner_all, fs::perm_options::add);
}

// The old directory is saved before the change, so the destructor can return to it.
ScopedCwd::ScopedCwd(const fs::path& dir) : previous_(fs::current_path()) { fs::current_path(dir); }
ScopedCwd::~ScopedCwd() { fs::current_path(previous_); }

std::string ini_text(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

std::string fasta_text(const std::vector<std::string>& sequences) {
    std::string text;
    for (size_t i = 0; i < sequences.size(); ++i) text += ">s" + std::to_string(i + 1) + "\n" + sequences[i] + "\n";
    return text;
}

uint32_t brute_force_count(const std::vector<std::string>& sequences, uint32_t motif, bool complementary,
                           const std::vector<uint32_t>& excluded, bool whole_sequences) {
    uint32_t count = 0;
    for (const std::string& s : sequences) {
        std::vector<uint32_t> windows;
        // Written as i + 8 <= size because size - 8 would wrap around for sequences shorter than
        // 8; those give no window.
        for (size_t i = 0; i + 8 <= s.size(); ++i) {
            uint32_t w = 0;
            // The first letter ends up in the highest four bits, the order in which motif codes
            // are laid out.
            for (size_t k = 0; k < 8; ++k) w = (w << 4) | num_to_hash(static_cast<uint8_t>(to_num(s[i + k])));
            windows.push_back(w);
        }
        const auto is_excluded = [&](uint32_t w) {
            for (const uint32_t e : excluded)
                if (hash_matches_motif(w, e, complementary)) return true;
            return false;
        };
        bool drop_sequence = false;
        if (whole_sequences)
            for (const uint32_t w : windows) drop_sequence = drop_sequence || is_excluded(w);
        if (drop_sequence) continue;
        for (const uint32_t w : windows) {
            if (!whole_sequences && is_excluded(w)) continue;
            if (hash_matches_motif(w, motif, complementary)) {
                ++count;
                // A sequence counts once however many of its windows match.
                break;
            }
        }
    }
    return count;
}

}  // namespace octamotif::testing

namespace octamotif::testing {

std::vector<std::string> planted_set(uint32_t seed, size_t count, size_t length, const std::string& motif,
                                     double share) {
    std::mt19937 rng(seed);
    const std::string letters = "ATGC";
    std::vector<std::string> set;
    const uint32_t code = string_to_hash(motif);
    for (size_t s = 0; s < count; ++s) {
        std::string text(length, 'A');
        for (auto& c : text) c = letters[rng() % 4];
        // The random draw comes before the length test, so a sequence too short for a site uses it
        // up as well.
        if (std::uniform_real_distribution<double>(0, 1)(rng) < share && length >= 8) {
            uint32_t site = 0;
            for (int p = 0; p < 8; ++p) {
                // Position 0 sits in bits 28 to 31 and position 7 in bits 0 to 3.
                const uint32_t mask = (code >> (28 - 4 * p)) & 15u;
                uint32_t pick;
                // Draws until the motif allows the nucleotide: mask 0101 accepts only 0 and 2. A
                // position with no bit set would loop forever.
                do pick = rng() % 4; while (!((mask >> pick) & 1u));
                site = (site << 4) | (1u << pick);
            }
            if (rng() % 2) site = to_compl_hash_reverse(site);
            // Length 20 gives starts 0 to 12, so the eight letters always fit.
            const size_t at = rng() % (length - 7);
            const std::string word = hash_to_string(site);
            text.replace(at, 8, word);
        }
        set.push_back(text);
    }
    return set;
}

std::vector<uint32_t> sample_candidates(uint32_t seed, size_t count, const std::vector<uint32_t>& extra) {
    std::mt19937 rng(seed);
    const auto x4 = calc_hash_x4();
    std::vector<uint32_t> codes(extra);
    for (size_t i = 0; i < count; ++i) codes.push_back(idx_to_hash_x4(static_cast<uint32_t>(rng() % kFullCodeCount), x4));
    // unique removes only neighbouring duplicates, hence the sort. The result can hold fewer than
    // count plus extra codes.
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

}  // namespace octamotif::testing
