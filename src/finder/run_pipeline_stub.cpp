// Temporary pipeline until the motif finder exists: the run ends after the configuration steps.
#include "finder/run_pipeline.hpp"

namespace octamotif {

void run_pipeline(const MivoCudaParams&, const CallbackCommands&, const CalculatorParams&) {}

}  // namespace octamotif
