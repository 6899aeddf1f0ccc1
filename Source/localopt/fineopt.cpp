// Fine optimisation of a saved minimum: Newton steps on a numerical Hessian,
// each followed by an exact line minimisation, the log in the monitor file,
// and the frequencies at the end point.
#include "localopt/fineopt.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "control/fortformat.h"
#include "control/optvec.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/energy.h"
#include "energy/geometry.h"
#include "energy/state.h"
#include "localopt/cg.h"
#include "localopt/localopt.h"
#include "localopt/lu.h"
#include "localopt/state.h"

namespace torvan {
namespace {

constexpr int kMaxCyc = 300;
constexpr double kStartValue = 9.99e101;
constexpr double kGnormTol = 1e-6, kGrmsTol = 1e-5, kGmaxTol = 1e-4;
constexpr double kStallE = 1e-5, kStallG = 1e-3;

// 0-based index of the first row of the column-major n x n matrix A whose
// entries are all zero, or -1.
int ZeroRow(int n, const double* A) {
  for (int i = 0; i < n; ++i) {
    bool zero = true;
    for (int j = 0; j < n && zero; ++j) zero = A[i + static_cast<size_t>(j) * n] == 0.0;
    if (zero) return i;
  }
  return -1;
}

}  // namespace

void NumHessianWork::Size(int n) {
  const size_t sz = static_cast<size_t>(std::max(n, 0));
  gm2.resize(sz);
  gm1.resize(sz);
  gp1.resize(sz);
  gp2.resize(sz);
}

void NumHessian(int N, double* X, double* H, NumHessianWork& w) {
  w.Size(N);
  const size_t n = static_cast<size_t>(std::max(N, 0));
  double F = 0.0;
  for (size_t j = 0; j < n; ++j) {
    const double x0 = X[j];
    X[j] = x0 - 0.02;
    CalcEnergyGrad(N, X, F, w.gm2.data());
    X[j] = x0 - 0.01;
    CalcEnergyGrad(N, X, F, w.gm1.data());
    X[j] = x0 + 0.01;
    CalcEnergyGrad(N, X, F, w.gp1.data());
    X[j] = x0 + 0.02;
    CalcEnergyGrad(N, X, F, w.gp2.data());
    X[j] = x0;
    for (size_t i = 0; i < n; ++i) H[j + i * n] = (8.0 * (w.gp1[i] - w.gm1[i]) - w.gp2[i] + w.gm2[i]) / 0.12;
  }
  VarsToGeometry(N, X);
}

void NumHessian(int N, double* X, double* H) {
  NumHessianWork w;
  NumHessian(N, X, H, w);
}

void FineOpt(int NAt, int iFreq, double& E, double& Gnorm, double* X) {
  if (NAt < 1) FatalError(" ERROR! Fine optimisation needs at least one atom.");
  CurStructure& cs = gCtl.cur;
  StructureStore& store = gCtl.store;
  std::ostream& mon = Unit(kAnalysisMonitor);
  const int n = 3 * NAt;
  const size_t nn = static_cast<size_t>(n);

  // Set-up: the minimum as the only structure, free Cartesian coordinates.
  cs.Resize(NAt);
  double com[3] = {0.0, 0.0, 0.0}, totmass = 0.0;
  CenterOfMassShift(1, NAt, X, cs.Mass.data(), com, totmass);
  std::copy(X, X + nn, cs.Xyz.begin());
  std::fill(cs.Fix.begin(), cs.Fix.end(), uint8_t{0});
  if (store.s.empty()) store.s.resize(1);
  store.s[0].rec.NScan = 0;
  gEn.es.iNumGrad = 0;
  gEn.es.iNumer = 0;
  cs.iOptCoord = Coord::Cartesian;
  store.nstr = 1;
  store.istr = 0;
  LineMinState& lm = gLoc.lms;
  if (lm.LineOrigin.size() < nn) lm.LineOrigin.resize(nn);
  if (lm.LineDir.size() < nn) lm.LineDir.resize(nn);

  std::vector<double> x(X, X + nn), g(nn), d(nn), H(nn * nn), vv(nn);
  std::vector<int> indx(nn);
  NumHessianWork hw;
  hw.Size(n);

  E = kStartValue;
  Gnorm = kStartValue;
  FWrite(mon,
         "('  OptCyc          E                        Gnorm                    Grms                     Gmax')");
  int nStallE = 0, nStallG = 0;
  bool ended = false;
  for (int cyc = 1; cyc <= kMaxCyc && !ended; ++cyc) {
    const double Eprev = E, Gprev = Gnorm;
    CalcEnergyGrad(n, x.data(), E, g.data());
    double gg = 0.0, Gmax = g[0];
    for (size_t i = 0; i < nn; ++i) {
      gg += g[i] * g[i];
      Gmax = std::max(Gmax, g[i]);
    }
    Gnorm = std::sqrt(gg);
    const double Grms = std::sqrt(Gnorm / n);
    FWrite(mon, "(I5,4F25.12)", {cyc, E, Gnorm, Grms, Gmax});

    if (Gnorm < kGnormTol && Grms < kGrmsTol && Gmax < kGmaxTol) {
      FWrite(mon, "(' (Gnorm & Grms & Gmax) criterion is satisfied. Thresholds:',3G12.5)",
             {kGnormTol, kGrmsTol, kGmaxTol});
      break;
    }
    if (E > Eprev || std::fabs((E - Eprev) / Eprev) >= kStallE)
      nStallE = 0;
    else
      ++nStallE;
    if (std::fabs((Gnorm - Gprev) / Gprev) >= kStallG) {
      nStallG = 0;
    } else if (++nStallG > 10 && nStallE > 5) {
      FWrite(mon, "(' F & Gnorm can not be decreased. Optimization is finished.')");
      break;
    }

    // Newton direction d = -H^-1 g, then the line minimum along it.
    std::fill(H.begin(), H.end(), 0.0);
    NumHessian(n, x.data(), H.data(), hw);
    const int zr = ZeroRow(n, H.data());
    if (zr >= 0) {
      FWrite(mon,
             "(' Hessian row',I6,' is zero (no potential term reaches atom',I6,'). Optimization is finished.')",
             {zr + 1, zr / 3 + 1});
      break;  // E and Gnorm are those of x, where NumHessian left the geometry
    }
    double parity = 1.0;
    LU_Decomposition(n, H.data(), n, indx.data(), parity, vv.data());
    std::copy(g.begin(), g.end(), d.begin());
    LU_BackSubstitution(n, H.data(), n, indx.data(), d.data());
    for (double& v : d) v = -v;
    lm.nLineVar = n;
    double f = 0.0, t = 0.0;
    LineMinimize(x.data(), d.data(), n, f, t);
    VarsToGeometry(n, x.data());
    if (cyc == kMaxCyc) {
      FWrite(mon, "(' Number of opt cycles in FineOpt exceeded',I8)", {kMaxCyc});
      // E, Gnorm and X of one point: the geometry the last line reached.
      CalcEnergyGrad(n, x.data(), E, g.data());
      Gnorm = VectorNorm(n, g.data());
      ended = true;
    }
  }

  std::copy(cs.Xyz.begin(), cs.Xyz.begin() + nn, X);
  CenterOfMassShift(1, NAt, X, cs.Mass.data(), com, totmass);
  std::copy(X, X + nn, cs.Xyz.begin());
  mon << '\n';

  if (iFreq != 0) {
    CheckPositiveMasses();
    std::fill(H.begin(), H.end(), 0.0);
    NumHessian(n, x.data(), H.data(), hw);
    std::copy(X, X + nn, cs.Xyz.begin());
    std::vector<int> atom(nn);
    for (size_t j = 0; j < nn; ++j) atom[j] = static_cast<int>(j / 3);
    std::vector<double> D(nn), V(nn * nn);
    auto& freq = gLoc.vib.Freq;
    freq.resize(nn);
    HessianFrequencies(n, H.data(), atom.data(), D.data(), V.data(), freq.data());
  }
}

}  // namespace torvan
