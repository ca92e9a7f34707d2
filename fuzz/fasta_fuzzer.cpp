// Fuzzes the FASTA reader and the sequence set built from its list: any input either reads
// into a consistent set or fails with std::invalid_argument. The options mode's reading (every
// IUPAC letter, lines checked piece by piece) of an input the classic reading takes gives the
// same records, and whatever it reads holds only letters and the left-out 'N'.
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <stdexcept>
#include <string_view>

#include "fuzz_input.hpp"
#include "input/fasta_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace octamotif;
    const std::string path = fuzzing::scratch().hold(data, size);
    std::vector<FastaRecord> any;
    bool any_read = true;
    try {
        any = read_fasta_records(path, FastaReading{{true, true}});
    } catch (const std::invalid_argument&) {
        any_read = false;
    }
    for (const FastaRecord& record : any)
        for (const char c : record.sequence)
            if (std::string_view("ACGTN").find(c) == std::string_view::npos) std::abort();
    std::vector<std::string> list;
    try {
        list = read_fasta(path);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    if (!any_read) std::abort();  // the options mode refuses less than the classic reading
    const std::vector<FastaRecord> iupac = read_fasta_records(path, FastaReading{{true, false}});
    if (iupac.size() != list.size()) std::abort();
    for (size_t i = 0; i < list.size(); ++i)
        if (iupac[i].sequence != list[i]) std::abort();
    const SequenceSet set = parse_sequences(list);
    size_t total = 0;
    for (const std::string& s : list) {
        if (s.empty()) std::abort();  // records without sequence lines give no entry
        for (const char c : s)
            if (std::string_view("ACGTacgt").find(c) == std::string_view::npos) std::abort();
        total += s.size();
    }
    if (set.count != static_cast<int32_t>(list.size()) || set.lengths.size() != list.size() ||
        set.nucleotides.size() != total || std::accumulate(set.lengths.begin(), set.lengths.end(), size_t{0}) != total)
        std::abort();
    for (const uint8_t n : set.nucleotides)
        if (n > 3) std::abort();
    return 0;
}
