#include "report/motif_sites.hpp"

#include <algorithm>
#include <cctype>
#include <limits>

#include "codes/conversions.hpp"
#include "report/fisher_columns.hpp"

namespace octamotif {

namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();  // no found motif matches

// Letter index (ACGT order) of a nucleotide number (A 0, T 1, G 2, C 3).
constexpr std::array<uint8_t, 4> kNumberToLetter = {0, 3, 2, 1};

// The window's code, or kNoWindow when it holds a letter other than A, C, G, T (a letter left
// out of the search), which no count included.
constexpr uint32_t kNoWindow = 0;  // never a window code: every position of one holds a letter

uint32_t window_code(const std::string& sequence, size_t offset) {
    uint32_t code = 0;
    for (size_t k = 0; k < kMotifLength; ++k) {
        const int number = to_num(sequence[offset + k]);
        if (number < 0 || number > 3) return kNoWindow;
        code = (code << 4) | num_to_code(static_cast<uint32_t>(number));
    }
    return code;
}

// Index of the first motif of found that the window matches, kNone when none does.
uint32_t first_match(uint32_t window, const std::vector<uint32_t>& found, bool complementary) {
    for (size_t k = 0; k < found.size(); ++k)
        if (window_matches_motif(window, found[k], complementary)) return static_cast<uint32_t>(k);
    return kNone;
}

char complement(char c) {
    switch (c) {
        case 'A': return 'T';
        case 'C': return 'G';
        case 'G': return 'C';
        default: return 'A';
    }
}

}  // namespace

std::vector<std::vector<MotifSite>> find_motif_sites(const std::vector<std::string>& sequences,
                                                     const std::vector<uint32_t>& found, size_t first_pass_found,
                                                     bool complementary) {
    std::vector<std::vector<MotifSite>> sites(found.size());
    first_pass_found = std::min(first_pass_found, found.size());
    for (size_t s = 0; s < sequences.size(); ++s) {
        const std::string& sequence = sequences[s];
        if (sequence.size() < kMotifLength) continue;
        const size_t windows = sequence.size() - kMotifLength + 1;
        std::vector<uint32_t> codes(windows), firsts(windows);
        uint32_t sequence_first = kNone;  // first found motif the sequence contains
        for (size_t i = 0; i < windows; ++i) {
            codes[i] = window_code(sequence, i);
            firsts[i] = codes[i] == kNoWindow ? kNone : first_match(codes[i], found, complementary);
            sequence_first = std::min(sequence_first, firsts[i]);
        }
        for (size_t i = 0; i < windows; ++i) {
            for (size_t k = 0; k < found.size() && codes[i] != kNoWindow; ++k) {
                if (!window_matches_motif(codes[i], found[k], complementary)) continue;
                // First pass: a sequence with an earlier motif was left out whole.
                // Second pass: a window matching an earlier motif was masked.
                const bool counted = k < first_pass_found ? sequence_first >= k : firsts[i] >= k;
                if (!counted) continue;
                const bool forward = (codes[i] & found[k]) == codes[i];
                sites[k].push_back(MotifSite{static_cast<uint32_t>(s), static_cast<uint32_t>(i), !forward});
            }
        }
    }
    return sites;
}

std::string site_word(const std::string& sequence, const MotifSite& site) {
    std::string word = sequence.substr(site.start, kMotifLength);
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (site.reverse) {
        std::reverse(word.begin(), word.end());
        for (char& c : word) c = complement(c);
    }
    return word;
}

LetterCounts count_site_letters(const std::vector<std::string>& sequences, const std::vector<MotifSite>& sites) {
    LetterCounts counts{};
    for (const MotifSite& site : sites) {
        const std::string word = site_word(sequences[site.sequence], site);
        for (size_t p = 0; p < kMotifLength; ++p) counts[p][kNumberToLetter[static_cast<uint8_t>(to_num(word[p]))]]++;
    }
    return counts;
}

std::array<double, kLetterCount> letter_frequencies(const std::vector<std::string>& sequences) {
    std::array<uint64_t, kLetterCount> counts{};
    uint64_t total = 0;
    for (const std::string& sequence : sequences) {
        for (const char c : sequence) {
            const int number = to_num(c);
            if (number < 0 || number > 3) continue;  // a letter left out of the search
            counts[kNumberToLetter[static_cast<size_t>(number)]]++;
            ++total;
        }
    }
    std::array<double, kLetterCount> frequencies{};
    for (size_t l = 0; l < kLetterCount; ++l)
        frequencies[l] = total == 0 ? 0.25 : static_cast<double>(counts[l]) / static_cast<double>(total);
    return frequencies;
}

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Length of the well-formed UTF-8 character at text[i] (overlong forms, surrogates and code
// points beyond U+10FFFF are not), 0 when there is none; its code point goes to *code.
size_t utf8_length(const std::string& text, size_t i, uint32_t* code) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    struct Form {
        unsigned char first, last;  // lead bytes of the form
        size_t length;
        uint32_t payload_mask, min;  // lead bits of the code point; smallest code point not overlong
    };
    static constexpr Form kForms[] = {
        {0xC2, 0xDF, 2, 0x1F, 0x80}, {0xE0, 0xEF, 3, 0x0F, 0x800}, {0xF0, 0xF4, 4, 0x07, 0x10000}};
    const Form* form = nullptr;
    for (const Form& f : kForms)
        if (lead >= f.first && lead <= f.last) form = &f;
    if (!form) return 0;
    const size_t length = form->length;
    const uint32_t min = form->min;
    uint32_t value = lead & form->payload_mask;
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
        value = (value << 6) | (byte(i + k) & 0x3Fu);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *code = value;
    return length;
}

// Characters a line-oriented reader may take for a line or field end, or a quote: C1 controls
// (U+0085 among them) and the line and paragraph separators.
bool breaks_readers(uint32_t code) { return (code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029; }

void percent_encode(std::string& out, unsigned char c) {
    out += '%';
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 0xF];
}

}  // namespace

std::string sites_name_field(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F || c == '"' || c == '%')
                percent_encode(out, c);
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        uint32_t code = 0;
        const size_t length = utf8_length(name, i, &code);
        if (length == 0 || breaks_readers(code)) {
            const size_t bytes = std::max<size_t>(length, 1);
            for (size_t k = 0; k < bytes; ++k) percent_encode(out, static_cast<unsigned char>(name[i + k]));
            i += bytes;
        } else {
            out.append(name, i, length);
            i += length;
        }
    }
    return out;
}

void write_sites_tsv(std::ostream& out, const std::vector<ReportedMotif>& motifs, const std::vector<std::string>& names,
                     const std::vector<std::string>& sequences, const ExtraSiteColumns& extra) {
    // Motifs of the discriminative search carry their figures on each of their lines.
    const bool control = !motifs.empty() && has_control(motifs.front());
    out << "motif\tsequence_number\tsequence_name\tstart\tstrand\tsite"
        << (control ? "\tpresence\tcontrol\tratio\t-log10 p\tE" : "") << extra.header << "\n";
    for (const ReportedMotif& motif : motifs) {
        const std::string word = code_to_string(motif.code);
        std::string figures;
        if (control) {
            const FisherColumns c = fisher_columns(motif, static_cast<uint32_t>(sequences.size()));
            figures = "\t" + c.presence + "\t" + c.control + "\t" + c.ratio + "\t" + c.score + "\t" + c.e_value;
        }
        for (const MotifSite& site : motif.sites) {
            out << word << '\t' << site.sequence + 1 << '\t' << sites_name_field(names[site.sequence]) << '\t'
                << site.start + 1 << '\t' << (site.reverse ? '-' : '+') << '\t'
                << site_word(sequences[site.sequence], site) << figures
                << (extra.fields ? extra.fields(site) : std::string()) << '\n';
        }
    }
}

}  // namespace octamotif
