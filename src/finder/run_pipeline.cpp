#include "finder/run_pipeline.hpp"

#include "finder/important_motif_finder.hpp"

namespace octamotif {

void run_pipeline(const RunParams& params, const CallbackCommands& commands, const JobFileSettings& calculator) {
    ImportantMotifFinder finder(params, commands, calculator, "a.txt");
    finder.find();
}

}  // namespace octamotif
