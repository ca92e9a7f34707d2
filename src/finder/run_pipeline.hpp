// The run pipeline: builds the motif finder from the configuration records and the job's observer, runs the
// job and destroys the finder. Starts worker threads only through the parallel helper.
#pragma once

#include "base/job_observer.hpp"
#include "config/init_ini.hpp"
#include "config/job_file.hpp"

namespace octamotif {

// Progress and results go to `observer`.
void run_pipeline(const RunParams& params, const JobFileSettings& calculator, JobObserver& observer);

}  // namespace octamotif
