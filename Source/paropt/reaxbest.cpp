/*
 * Passes the best ReaxFF parameter sets of a fit to the writer installed with SetReaxBestWriter;
 * while none is installed, a request to write them stops the run.
 */
#include "paropt/reaxbest.h"

#include "control/units.h"

namespace torvan {
namespace {
ReaxBestWriter& Replacement() {
  static ReaxBestWriter w;
  return w;
}
}  // namespace

void SetReaxBestWriter(ReaxBestWriter writer) { Replacement() = std::move(writer); }

void WriteReaxBestSets(int m, const double* X, const std::string& comment) {
  if (Replacement()) {
    Replacement()(m, X, comment);
    return;
  }
  FatalError(" ERROR! The ReaxFF parameter writer (best parameter sets) is not available in this build.");
}

}  // namespace torvan
