/*
 * Makes reproducible chromosomes, prints them as FASTA and cuts windows from the same letters in
 * memory. A test can thus compare what is extracted from the file with plain_window.
 */
#include "support/genome.hpp"

#include <cctype>
#include <random>

namespace octamotif::test_support {

std::vector<Chromosome> synthetic_genome(uint32_t seed, const std::vector<std::pair<std::string, size_t>>& sizes) {
    std::mt19937 rng(seed);
    std::vector<Chromosome> genome;
    for (const auto& [name, length] : sizes) {
        std::string text;
        for (size_t i = 0; i < length; ++i) text += "ACGT"[rng() % 4];
        // With 1000 letters the stretches are 100..149 and 800..849; one that would reach the last
        // letter is left out.
        for (size_t start = 100; start + 50 < text.size(); start += 700)
            for (size_t i = start; i < start + 50; ++i)
                text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        // For 1000 letters this fills 500..509; min keeps the run inside a short text.
        for (size_t i = text.size() / 2; i < std::min(text.size(), text.size() / 2 + 10); ++i) text[i] = 'N';
        genome.push_back({name, text});
    }
    return genome;
}

std::string genome_fasta(const std::vector<Chromosome>& genome, size_t line_width) {
    std::string text;
    for (const Chromosome& c : genome) {
        text += ">" + c.name + " synthetic\n";
        for (size_t i = 0; i < c.letters.size(); i += line_width) text += c.letters.substr(i, line_width) + "\n";
    }
    return text;
}

std::string plain_window(const std::vector<Chromosome>& genome, const std::string& chrom, int64_t start, int64_t end,
                         char strand) {
    // The first chromosome of that name is used. An end past its letters is cut off by substr,
    // while a start past them throws.
    for (const Chromosome& c : genome) {
        if (c.name != chrom) continue;
        const std::string text = c.letters.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
        if (strand != '-') return text;
        // The two tables pair by position and keep case: "aCG" becomes "CGt".
        const std::string from = "ACGTNacgtn", to = "TGCANtgcan";
        std::string reverse;
        for (auto it = text.rbegin(); it != text.rend(); ++it) reverse += to[from.find(*it)];
        return reverse;
    }
    return "?";
}

}  // namespace octamotif::test_support
