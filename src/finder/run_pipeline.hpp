// The run pipeline: builds the motif finder from the three configuration records, runs the
// job and destroys the finder. Starts worker threads only through the parallel helper.
#pragma once

#include "config/init_ini.hpp"
#include "config/job_file.hpp"

namespace octamotif {

void run_pipeline(const RunParams& params, const CallbackCommands& commands, const JobFileSettings& calculator);

}  // namespace octamotif
