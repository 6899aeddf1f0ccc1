// The ReaxFF force field is not part of this build yet.
#include "control/units.h"
#include "reaxff/reaxff.h"

namespace torvan {
namespace {
[[noreturn]] void Unavailable() {
  FatalError(" ERROR! The ReaxFF force field (REAX) is not available in this build.");
}
}  // namespace

void LoadReaxParamFile(int&, std::string&) { Unavailable(); }
void ReaxFFEnergy(double&) { Unavailable(); }
void ApplyReaxParams() { Unavailable(); }
void ReaxAtomTypes() { Unavailable(); }
void WriteReaxParams(int, int, const std::string&) { Unavailable(); }
void ResetReaxParDesc() {}

}  // namespace torvan
