// Fuzzes the init.ini reader, the value check and the parameter block: any input gives a record,
// or the conversion error "stod", or the check's refusal.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "config/init_ini.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    octamotif::fuzzing::silence_stdout();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace octamotif;
    RunParams params;
    try {
        params = read_init_ini(fuzzing::scratch().hold(data, size));
    } catch (const std::logic_error& e) {  // invalid_argument or out_of_range, both "stod"
        if (std::string(e.what()) != "stod") std::abort();
        return 0;
    }
    try {
        check_run_params(params, "init.ini");
    } catch (const std::invalid_argument&) {
        return 0;
    }
    // A record that passes the check has finite reals and percentages within 0..100.
    for (const double fraction : {params.max_random_presence, params.min_presence, params.min_remaining})
        if (!(fraction * 100 >= 0 && fraction * 100 <= 100)) std::abort();
    if (!std::isfinite(params.min_score) || !std::isfinite(params.max_contrast_score)) std::abort();
    if (params.use_old_motifs_file || params.deprecated_value != 0.0 || params.max_results == 0) std::abort();
    print_run_params(params);
    return 0;
}
