// The older IRC path routines: Brent line minimisations along the path
// direction, and the sampled cubic step search; the quaternion rotation.
#include <algorithm>
#include <cmath>
#include <vector>

#include "control/optvec.h"
#include "control/state.h"
#include "energy/energy.h"
#include "energy/geometry.h"
#include "localopt/cg.h"
#include "localopt/irc.h"
#include "localopt/localopt.h"
#include "localopt/state.h"

namespace torvan {
namespace {

constexpr int kSamples = 100;

}  // namespace

// Each pass loads the current point and unit direction into the shared line state, which
// LineEnergy and LineDerivative work on, and then moves P by the abscissa that dbrentTol returns.
// The state in gLoc.lms is overwritten, so no other line minimisation may be in progress.
void IrcPathDbrent(int isign, int N, const double* X, const double* D, double& E, double& Gnorm) {
  const StrRec& rec = gCtl.store.rec();
  const double h = rec.IrcStep;
  const size_t n = static_cast<size_t>(std::max(N, 0));
  IrcTrace trace(isign);
  std::vector<double> P(X, X + n), Dv(D, D + n), G(n);
  LineMinState& lm = gLoc.lms;
  lm.nLineVar = N;
  lm.LineOrigin.assign(n, 0.0);
  lm.LineDir.assign(n, 0.0);
  // Without a single pass of the loop E and Gnorm would stay unset, so the starting point is
  // evaluated here.
  if (rec.IrcMaxCyc < 1) {
    CalcEnergyGrad(N, P.data(), E, G.data());
    Gnorm = VectorNorm(N, G.data());
  }
  for (int i = 1; i <= rec.IrcMaxCyc; ++i) {
    std::copy(P.begin(), P.end(), lm.LineOrigin.begin());
    std::copy(Dv.begin(), Dv.end(), lm.LineDir.begin());
    double xmin = 0.0;
    dbrentTol((i - 1) * h, 0.0, i * h, LineEnergy, LineDerivative, 0.01, xmin);
    for (size_t j = 0; j < n; ++j) P[j] += xmin * Dv[j];
    CalcEnergyGrad(N, P.data(), E, G.data());
    // Leaves G as a unit vector and its former length in Gnorm; the next direction is therefore
    // just -G.
    NormalizeVector(N, G.data(), Gnorm);
    trace.Point(i, E, Gnorm, true);
    if (Gnorm < kIrcStopGnorm) break;
    for (size_t j = 0; j < n; ++j) Dv[j] = -G[j];
  }
  trace.Finish();
  HessianFreq(N, P.data());
  // Swapping with an empty temporary releases the memory, which clear() would keep.
  std::vector<double>().swap(lm.LineOrigin);
  std::vector<double>().swap(lm.LineDir);
}

void StepSearchGrad(int N, const double* P, double E, const double* G, const double* D, double h, double& x,
                    double* Pnew, double& Enew, double* Gnew) {
  const size_t n = static_cast<size_t>(std::max(N, 0));
  // End of the step, then the cubic on s in [0, 1] through the energies and
  // the slopes (per unit s) at both ends.
  for (size_t i = 0; i < n; ++i) Pnew[i] = P[i] + h * D[i];
  double E1 = 0.0;
  CalcEnergyGrad(N, Pnew, E1, Gnew);
  // Multiplying by h turns slopes per unit length into slopes per unit s.
  const double d0 = VectorDot(N, G, D) * h, d1 = VectorDot(N, Gnew, D) * h;
  // With E = E1 = 0, d0 = -1 and d1 = 1 this gives c2 = 1 and c3 = 0, so the curve is s*s - s, the
  // lowest sample is k = 50 and x = h/2.
  const double c2 = 3.0 * (E1 - E) - 2.0 * d0 - d1, c3 = d0 + d1 - 2.0 * (E1 - E);
  int best = 0;
  double cbest = E;
  for (int k = 1; k < kSamples; ++k) {
    const double s = k / static_cast<double>(kSamples);
    const double c = E + s * (d0 + s * (c2 + s * c3));
    if (c < cbest) {
      cbest = c;
      best = k;
    }
  }
  x = best * (h / kSamples);
  // The largest sample is 0.99 h, so the end point is reused only when h/100 is below 1e-6.
  if (std::fabs(x - h) < kIrcZeroStep) {
    Enew = E1;  // the end point as evaluated
  } else if (std::fabs(x) >= kIrcZeroStep) {
    for (size_t i = 0; i < n; ++i) Pnew[i] = P[i] + x * D[i];
    CalcEnergyGrad(N, Pnew, Enew, Gnew);
  } else {
    x = 0.0;
    std::copy(P, P + n, Pnew);
    std::copy(G, G + n, Gnew);
    Enew = E;
    // The last evaluation was at P + h D, so the structure is set back to P.
    VarsToGeometry(N, P);
  }
}

void IrcPathGrad(int isign, int N, const double* X, const double* D, double& E, double& Gnorm) {
  const StrRec& rec = gCtl.store.rec();
  const double h = rec.IrcStep;
  const size_t n = static_cast<size_t>(std::max(N, 0));
  IrcTrace trace(isign);
  std::vector<double> P(X, X + n), Pn(n), Dv(D, D + n), G(n), Gn(n);
  CalcEnergyGrad(N, P.data(), E, G.data());
  Gnorm = VectorNorm(N, G.data());
  for (int i = 1; i <= rec.IrcMaxCyc; ++i) {
    double x = 0.0, En = 0.0;
    StepSearchGrad(N, P.data(), E, G.data(), Dv.data(), h, x, Pn.data(), En, Gn.data());
    // The search rewrites Pn and Gn completely, so exchanging the buffers saves a copy.
    P.swap(Pn);
    G.swap(Gn);
    E = En;
    Gnorm = VectorNorm(N, G.data());
    trace.Point(i, E, Gnorm);
    if (Gnorm < kIrcStopGnorm || x < kIrcZeroStep) break;
    DownhillDirection(N, G.data(), Dv.data());
  }
  trace.Finish();
  HessianFreq(N, P.data());
}

// The diagonal uses squares of all four components, so a q that is not of unit length scales R by
// |q| squared. A quarter turn about z, q = (0.7071, 0, 0, 0.7071), gives R[1] = 1 and R[3] = -1,
// taking x to y.
void QuatToRotMat(const double q[4], double R[9]) {
  const double q1 = q[0], q2 = q[1], q3 = q[2], q4 = q[3];
  // Column-major: R[i + 3 j] is row i, column j.
  R[0] = q1 * q1 + q2 * q2 - q3 * q3 - q4 * q4;
  R[3] = 2.0 * (q2 * q3 - q1 * q4);
  R[6] = 2.0 * (q2 * q4 + q1 * q3);
  R[1] = 2.0 * (q2 * q3 + q1 * q4);
  R[4] = q1 * q1 - q2 * q2 + q3 * q3 - q4 * q4;
  R[7] = 2.0 * (q3 * q4 - q1 * q2);
  R[2] = 2.0 * (q2 * q4 - q1 * q3);
  R[5] = 2.0 * (q3 * q4 + q1 * q2);
  R[8] = q1 * q1 - q2 * q2 - q3 * q3 + q4 * q4;
}

}  // namespace torvan
