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
#include "energy/potfamily.h"
#include "energy/state.h"
#include "localopt/cg.h"
#include "localopt/localopt.h"
#include "localopt/lu.h"
#include "localopt/state.h"
#include "reaxff/potential.h"

namespace torvan {
namespace {

constexpr int kMaxCyc = 300;
constexpr double kStartValue = 9.99e101;
constexpr double kGnormTol = 1e-6, kGrmsTol = 1e-5, kGmaxTol = 1e-4;
constexpr double kStallE = 1e-5, kStallG = 1e-3;
// Below this size of the predicted energy change g.d of the Newton step,
// relative to |E|, energy differences along the line drown in the energy's
// rounding and the line step is decided without them.
constexpr double kResolvedChange = 1e-10;
constexpr int kSecantSteps = 10;
constexpr double kSecantTol = 1e-3;  // |phi'(t)| against |phi'(0)|
constexpr double kGold = 1.618034;

// Steps of the difference Hessian (Angstrom). LAMMPS interpolates EAM
// tables piecewise, and its forces change slope from one table interval to
// the next: for the Cu13 icosahedron with Cu_u3.eam (table step 0.01 A) the
// Hessian of its forces is asymmetric by up to 3 kcal/mol/A^2 at 0.01 A, its
// five-fold modes spread over 0.7 cm-1 and its highest frequency lies 4 cm-1
// above the limit, while from 3e-4 A down to 1e-4 A it is symmetric to 1e-4
// and the frequencies agree to 1e-3 cm-1. ReaxFF forces of LAMMPS carry the
// noise of its charge equilibration: at 1e-4 A a stretch of water moves by
// 2.7 cm-1, at 0.01 and 1e-3 A they agree to 0.03 cm-1. The built-in
// ReaxFF varies within +-0.02 A of its minima: the overcoordination
// correction (exp(-pboc1 Delta), pboc1 = 50), the angle and torsion onsets
// of weak pairs and the torsion cone of near-linear angles. At 0.01 A its
// frequencies there miss the local curvature by up to 32 % (acetic
// anhydride -185i at a minimum; cyclopropane 1516 against 1217 cm-1), at
// 1e-3 A by at most 0.12 %, and its five-point gradients (kNumGradStep)
// are resolved well below that.
constexpr double kHessianStep = 0.01;
constexpr double kEamForceStep = 1e-4;
constexpr double kReaxHessianStep = 1e-3;

// Norm of the gradient the last line evaluation left in Gt.
double LineGnorm() {
  const LineMinState& lm = gLoc.lms;
  double s = 0.0;
  for (int i = 0; i < lm.nLineVar; ++i) s += lm.Gt[i] * lm.Gt[i];
  return std::sqrt(s);
}

// Line step along LineDir from LineOrigin (gradient norm G0, phi'(0) = s0)
// where the energy cannot rank the points of the line. The gradient norm,
// which stays resolved down to the minimum, decides instead: the Newton
// step t = 1 when it lowers the norm; otherwise, on a falling line, secant
// steps on phi'(t) = g.LineDir towards the line minimum (inside the bracket
// once phi' has changed sign), and the lowest norm met below G0. Returns 0
// when no step lowers the norm.
double GradientDecidedStep(double G0, double s0) {
  double a = 0.0, sa = s0, b = 1.0, sb = LineDerivative(1.0);
  if (LineGnorm() < G0) return 1.0;
  double tBest = 0.0, gBest = G0, s = sb;
  for (int it = 0; it < kSecantSteps && s0 < 0.0 && std::fabs(s) > kSecantTol * std::fabs(s0); ++it) {
    const bool bracket = sb > 0.0;  // sa < 0 < sb
    double t = (bracket || sb > sa) ? b - sb * (b - a) / (sb - sa) : b + kGold * (b - a);
    if (!bracket) t = std::min(t, b + 10.0 * (b - a));  // extrapolation, limited
    s = LineDerivative(t);
    const double gt = LineGnorm();
    if (gt < gBest) {
      tBest = t;
      gBest = gt;
    }
    if (!bracket) {
      a = b;
      sa = sb;
      b = t;
      sb = s;
    } else if (s > 0.0) {
      b = t;
      sb = s;
    } else {
      a = t;
      sa = s;
    }
  }
  return tBest;
}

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

double HessianStep() {
  const EnergyState& es = gEn.es;
  const PotTypeInfo* ext = FindPotType(gEn.pot.iExtPotKind);
  if (!ext || gCtl.cur.iOptCoord != Coord::Cartesian) return kHessianStep;
  if (ext->kind == PotKind::Eam && es.iServer == Server::Lammps && es.iNumer == 0) return kEamForceStep;
  if (BuiltInReaxEnergy()) return kReaxHessianStep;
  return kHessianStep;
}

void NumHessian(int N, double* X, double* H, NumHessianWork& w, double h) {
  w.Size(N);
  const size_t n = static_cast<size_t>(std::max(N, 0));
  double F = 0.0;
  // The built-in ReaxFF takes X as the base point of its onsets and holds
  // them at their thresholds' values through the stencil.
  struct HoldOff {
    ~HoldOff() { gEn.es.holdOnsets = OnsetHold::None; }
  } holdOff;
  if (BuiltInReaxEnergy()) {
    CalcEnergy(N, X, F);
    gEn.es.holdOnsets = OnsetHold::Stencil;
  }
  for (size_t j = 0; j < n; ++j) {
    const double x0 = X[j];
    X[j] = x0 - 2.0 * h;
    CalcEnergyGrad(N, X, F, w.gm2.data());
    X[j] = x0 - h;
    CalcEnergyGrad(N, X, F, w.gm1.data());
    X[j] = x0 + h;
    CalcEnergyGrad(N, X, F, w.gp1.data());
    X[j] = x0 + 2.0 * h;
    CalcEnergyGrad(N, X, F, w.gp2.data());
    X[j] = x0;
    for (size_t i = 0; i < n; ++i) H[j + i * n] = (8.0 * (w.gp1[i] - w.gm1[i]) - w.gp2[i] + w.gm2[i]) / (12.0 * h);
  }
  VarsToGeometry(N, X);
}

void NumHessian(int N, double* X, double* H, NumHessianWork& w) { NumHessian(N, X, H, w, HessianStep()); }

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
  FWrite(mon, "('  OptCyc          E                        Gnorm                    Grms                     Gmax')");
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

    if (!std::isfinite(E) || !std::isfinite(Gnorm)) {
      // No Newton step from here: E and Gnorm report the point to the caller.
      FWrite(mon, "(' Energy or gradient norm is not finite. Optimization is finished.')");
      break;
    }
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
      FWrite(mon, "(' Hessian row',I6,' is zero (no potential term reaches atom',I6,'). Optimization is finished.')",
             {zr + 1, zr / 3 + 1});
      break;  // E and Gnorm are those of x, where NumHessian left the geometry
    }
    double parity = 1.0;
    LU_Decomposition(n, H.data(), n, indx.data(), parity, vv.data());
    std::copy(g.begin(), g.end(), d.begin());
    LU_BackSubstitution(n, H.data(), n, indx.data(), d.data());
    for (double& v : d) v = -v;
    lm.nLineVar = n;
    double s0 = 0.0;
    for (size_t i = 0; i < nn; ++i) s0 += g[i] * d[i];
    if (std::fabs(s0) < kResolvedChange * std::fabs(E)) {
      std::copy(x.begin(), x.end(), lm.LineOrigin.begin());
      std::copy(d.begin(), d.end(), lm.LineDir.begin());
      const double t = GradientDecidedStep(Gnorm, s0);
      for (size_t i = 0; i < nn; ++i) x[i] += t * d[i];
    } else {
      double f = 0.0, t = 0.0;
      LineMinimize(x.data(), d.data(), n, f, t);
    }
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
