// Fuzzes the vector-file reader and the candidate cache check: the plain reader keeps the whole
// elements, and the checked reader accepts exactly the sound lists.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "candidates/candidate_cache.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace octamotif;
    const std::string& path = fuzzing::scratch().hold(data, size);
    std::vector<uint32_t> plain{1, 2, 3};
    read_candidate_cache(plain, path.c_str());
    if (plain.size() != size / 4 || (size >= 4 && std::memcmp(plain.data(), data, plain.size() * 4) != 0)) std::abort();

    std::vector<uint32_t> checked{7};
    const std::string fault = load_motif_code_file(checked, path);
    if (!fault.empty()) {
        if (!checked.empty()) std::abort();
        return 0;
    }
    if (size % 4 != 0 || checked != plain) std::abort();
    for (size_t i = 0; i < checked.size(); ++i) {
        for (int p = 0; p < 8; ++p)
            if (((checked[i] >> (4 * p)) & 0xF) == 0) std::abort();
        if (i > 0 && checked[i] <= checked[i - 1]) std::abort();
    }
    return 0;
}
