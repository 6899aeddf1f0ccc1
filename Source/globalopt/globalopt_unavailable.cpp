// Entries of the global searches that this build does not provide yet.
#include "control/units.h"
#include "globalopt/globalopt.h"

namespace torvan {

void AnalyzeLMs(int&, int, int, const std::string&) {
  FatalError(" ERROR! The ANALYS task is not available in this build.");
}

}  // namespace torvan
