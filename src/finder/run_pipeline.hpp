// The run pipeline: builds the motif finder from the three configuration records, runs the
// job and destroys the finder. Starts worker threads only through the parallel helper.
#pragma once

#include "config/external_params_parser.hpp"
#include "config/mivo_cuda_params_reader.hpp"

namespace octamotif {

void run_pipeline(const MivoCudaParams& params, const CallbackCommands& commands, const CalculatorParams& calculator);

}  // namespace octamotif
