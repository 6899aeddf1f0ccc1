#include "paropt/reaxbest.h"

#include "control/process.h"
#include "reaxff/reaxff.h"
#include "reaxff/state.h"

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
  ParametersToTable(m, X);
  ApplyReaxParams();
  int n = 0;
  WriteReaxParamFile(gReax.files.ReaxBestName, 1, n, comment);
  WriteReaxParamFile(gReax.files.ReaxBestRpmName, 2, n, comment);
}

}  // namespace torvan
