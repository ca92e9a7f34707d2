/*
 * Hands the finder the fixed results name kResultsFile and returns only once find() is done.
 */
#include "finder/run_pipeline.hpp"

#include "finder/important_motif_finder.hpp"

namespace octamotif {

void run_pipeline(const RunParams& params, const JobFileSettings& calculator, JobObserver& observer) {
    ImportantMotifFinder finder(params, calculator, kResultsFile, observer);
    finder.find();
}

}  // namespace octamotif
