// Local optimisation from a point displaced along the IRC mode: a descent
// in fixed steps along the gradient, then the local optimisation driver and
// the frequencies at its end point.
#include <algorithm>
#include <cmath>
#include <vector>

#include "control/fortformat.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/energy.h"
#include "energy/geometry.h"
#include "localopt/irc.h"
#include "localopt/localopt.h"

namespace torvan {
namespace {

// Leaves the structure's frequency flag off for its lifetime.
struct NoFrequencyStep {
  int& flag;
  int saved;
  explicit NoFrequencyStep(int& f) : flag(f), saved(f) { flag = 0; }
  ~NoFrequencyStep() { flag = saved; }
  NoFrequencyStep(const NoFrequencyStep&) = delete;
  NoFrequencyStep& operator=(const NoFrequencyStep&) = delete;
};

}  // namespace

void LocalOptAlongMode(int isign, int N, const double* X, double& F, double& Gnorm) {
  StrRec& rec = gCtl.store.rec();
  const double h = rec.IrcStep;
  const size_t n = static_cast<size_t>(std::max(N, 0));
  const double* mode = IrcModeColumn(N);
  std::vector<double> Y(n), Yprev(n), G(n), gprev(n);
  for (size_t i = 0; i < n; ++i) Y[i] = X[i] + 5.0 * isign * h * mode[i];

  // Steepest descent in steps of h until the gradient is small or turns
  // back, which means the last step crossed the valley floor.
  const bool report = gCtl.run.iOutMode > 0;
  for (int i = 1; i <= rec.IrcMaxCyc; ++i) {
    double E = 0.0;
    CalcEnergyGrad(N, Y.data(), E, G.data());
    double gn = 0.0;
    NormalizeVector(N, G.data(), gn);
    if (report) FWrite(Unit(kStructureReport), "(' Point:',I5,5X,'Energy:',G16.8,5X,'Gnorm:',G16.8)", {i, E, gn});
    if (gn < kIrcStopGnorm) break;
    if (i > 1 && VectorDot(N, G.data(), gprev.data()) < -1.0 + 0.001) {
      Y.swap(Yprev);
      break;
    }
    std::copy(Y.begin(), Y.end(), Yprev.begin());
    std::copy(G.begin(), G.end(), gprev.begin());
    for (size_t j = 0; j < n; ++j) Y[j] -= h * G[j];
  }

  {
    NoFrequencyStep noFreq(rec.FreqFlag);
    double GeoDiscr = 0.0;
    int iCall = 0;
    LocalOpt(N, Y.data(), F, G.data(), Gnorm, GeoDiscr, iCall);
  }
  HessianFreq(N, Y.data());
}

}  // namespace torvan
