// Fuzzes the FASTA reader and the sequence set built from its list: any input either reads
// into a consistent set or fails with std::invalid_argument.
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <stdexcept>

#include "fuzz_input.hpp"
#include "input/fasta_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace octamotif;
    std::vector<std::string> list;
    try {
        list = read_fasta(fuzzing::scratch().hold(data, size));
    } catch (const std::invalid_argument&) {
        return 0;
    }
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
