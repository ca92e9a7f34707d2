#include "finder/run_pipeline.hpp"

#include "finder/important_motif_finder.hpp"

namespace octamotif {

void run_pipeline(const MivoCudaParams& params, const CallbackCommands& commands, const CalculatorParams& calculator) {
    ImportantMotifFinder finder(params, commands, calculator, "a.txt");
    finder.find();
}

}  // namespace octamotif
