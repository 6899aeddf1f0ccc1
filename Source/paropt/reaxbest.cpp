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
  const ReaxParFiles& f = gReax.files;
  int n = 0;
  WriteReaxParamFile(f.ReaxBestName, 1, n, comment);
  WriteReaxParamFile(f.ReaxBestRpmName, 2, n, comment);
}

}  // namespace torvan
