// Many-body (embedded-density) potentials: Gupta (GP), Sutton-Chen (SC),
// modified Sutton-Chen (SCM) and the generalized non-pairwise potential
// (GNPP). E = sum over atoms i of (R_i - sqrt(rho_i)), R_i and rho_i summed
// over the partners of i. One sweep over the pairs builds the sums and keeps
// the radial derivatives of each pair; a second sweep over the kept pairs
// applies the embedding derivative.
#include <algorithm>
#include <cmath>

#include "energy/pairloop.h"
#include "energy/potfamily.h"
#include "energy/state.h"
#include "energy/vector_kernels.h"

namespace torvan {
namespace {

struct SuttonChenRadial {
  double P1, P2, P3, P4, P5sq;
  explicit SuttonChenRadial(const double* P) : P1(P[0]), P2(P[1]), P3(P[2]), P4(P[3]), P5sq(P[4] * P[4]) {}
  void operator()(double r, double& a, double& da, double& rho, double& drho) const {
    const double lt = std::log(P4 / r);
    a = P3 * std::exp(P1 * lt);
    rho = P5sq * std::exp(P2 * lt);
    da = -P1 * a / r;
    drho = -P2 * rho / r;
  }
};

// Sutton-Chen with five fixed Gaussians of y = 2r - 3 added to the repulsion.
struct ModSuttonChenRadial {
  SuttonChenRadial sc;
  explicit ModSuttonChenRadial(const double* P) : sc(P) {}
  void operator()(double r, double& a, double& da, double& rho, double& drho) const {
    static constexpr double kA[5] = {4.0, -4.2, -4.0, 6.1, -4.0};
    static constexpr double kY[5] = {1.0, 2.3, 4.5, 5.9, 7.0};
    static constexpr double kW[5] = {0.7, 0.8, 0.8, 0.6, 0.5};
    sc(r, a, da, rho, drho);
    const double y = 2.0 * r - 3.0;
    for (int g = 0; g < 5; ++g) {
      const double t = GaussTerm(y, kA[g], kY[g], kW[g]);
      a += t;
      da += 2.0 * (-2.0 * (y - kY[g]) / (kW[g] * kW[g]) * t);
    }
  }
};

// GNPP: no repulsion; rho = P1^2*(P2/r)^P3 + five Gaussians of r with
// (A, c, w) = (P4, P5, P6) ... (P16, P17, P18). Gaussians of zero width are
// left out.
struct GnppRadial {
  const double* P;
  explicit GnppRadial(const double* p) : P(p) {}
  void operator()(double r, double& a, double& da, double& rho, double& drho) const {
    a = 0.0;
    da = 0.0;
    const double p = P[0] * P[0] * std::pow(P[1] / r, P[2]);
    rho = p;
    drho = -(P[2] / r) * p;
    for (int g = 0; g < 5; ++g) {
      const double A = P[3 + 3 * g], c = P[4 + 3 * g], w = P[5 + 3 * g];
      if (w == 0.0) continue;
      const double t = GaussTerm(r, A, c, w);
      rho += t;
      drho -= 2.0 * (r - c) / (w * w) * t;
    }
  }
};

template <class Radial>
void ManyBody(int ip, PotEval& ev, double& F, const Radial& rad, bool countPairs, bool scanTerms) {
  PotTable& pt = gEn.pot;
  EnergyWork& w = *ev.w;
  const int n = ev.g.NAt;
  const PotDef& pd = pt.PotDef_[ip];
  const PairSel s = SelectAtoms(ev, pd.iPotAtoms[0], pd.iPotAtoms[1]);
  w.R.assign(n, 0.0);
  w.den.assign(n, 0.0);
  // Room for every selected pair, kept from call to call.
  const size_t maxPairs =
      s.same ? static_cast<size_t>(s.nA) * (s.nA > 0 ? s.nA - 1 : 0) / 2 : static_cast<size_t>(s.nA) * s.nB;
  const bool grad = ev.grad;
  if (grad && w.mbPairs.size() < maxPairs) w.mbPairs.resize(maxPairs);
  EnergyWork::MBPair* const mp = w.mbPairs.data();
  double* const R = w.R.data();
  double* const den = w.den.data();
  int np = 0;
  ForSelectedPairs(
      ev, s, pt.PotCut[ip][0],
      [&](int i, int j, double, double, double, double r2, RowAcc& acc) {
        const double r = std::sqrt(r2);
        double a, da, rho, drho;
        rad(r, a, da, rho, drho);
        acc.v[0] += a;
        acc.v[1] += rho;
        R[j] += a;
        den[j] += rho;
        if (grad) {
          const double ir = 1.0 / r;
          mp[np / 2] = {i, j, 2.0 * da * ir, drho * ir};
        }
        np += 2;
      },
      [&](int i, RowAcc& acc) {
        R[i] += acc.v[0];
        den[i] += acc.v[1];
      });

  double Er = 0.0, Ee = 0.0;
  for (int i = 0; i < n; ++i) {
    Er += R[i];
    Ee -= std::sqrt(den[i]);
  }
  F += Er + Ee;
  if (countPairs) pt.Npairs[ip] = np;
  if (ev.scan && scanTerms) {
    gEn.es.Erep += Er;
    gEn.es.Eattr += Ee;
    gEn.es.rho.assign(den, den + n);
  }
  if (!grad) return;

  // dF/drho of each atom; an atom without density adds no term.
  w.h.resize(n);
  double* h = w.h.data();
  for (int i = 0; i < n; ++i) h[i] = den[i] != 0.0 ? -0.5 / std::sqrt(den[i]) : 0.0;
  double* const G = ev.GradC;
  const PairGeom& g = ev.g;
  const int nkept = np / 2;
  auto apply = [&](const EnergyWork::MBPair& p, double dx, double dy, double dz) {
    const double f = p.ca + p.cr * (h[p.i] + h[p.j]);
    G[3 * p.i] += f * dx;
    G[3 * p.i + 1] += f * dy;
    G[3 * p.i + 2] += f * dz;
    G[3 * p.j] -= f * dx;
    G[3 * p.j + 1] -= f * dy;
    G[3 * p.j + 2] -= f * dz;
  };
  if (g.cached || g.pbc) {
    for (int k = 0; k < nkept; ++k) {
      double dx, dy, dz;
      g.DiffOnly(mp[k].i, mp[k].j, dx, dy, dz);
      apply(mp[k], dx, dy, dz);
    }
  } else {
    const double* const x = g.x;
    for (int k = 0; k < nkept; ++k) {
      const int i = mp[k].i, j = mp[k].j;
      apply(mp[k], x[3 * i] - x[3 * j], x[3 * i + 1] - x[3 * j + 1], x[3 * i + 2] - x[3 * j + 2]);
    }
  }
}

}  // namespace

void EvalGupta(int ip, PotEval& ev, double& F) {
  const GuptaRadial gr(gEn.pot.Par[ip].data());
  if (!ev.vector || ev.g.cached || ev.g.pbc) {
    ManyBody(ip, ev, F, gr, true, true);
    return;
  }
  const PotDef& pd = gEn.pot.PotDef_[ip];
  const PairSel s = SelectAtoms(ev, pd.iPotAtoms[0], pd.iPotAtoms[1]);
  GuptaVector(ip, ev, F, s, gr, ev.grad, ev.trackDiam && s.all && !ev.diamDone);
}

void EvalSuttonChen(int ip, PotEval& ev, double& F) {
  ManyBody(ip, ev, F, SuttonChenRadial(gEn.pot.Par[ip].data()), true, true);
}

void EvalModSuttonChen(int ip, PotEval& ev, double& F) {
  ManyBody(ip, ev, F, ModSuttonChenRadial(gEn.pot.Par[ip].data()), false, true);
}

void EvalGNPP(int ip, PotEval& ev, double& F) { ManyBody(ip, ev, F, GnppRadial(gEn.pot.Par[ip].data()), true, false); }

}  // namespace torvan
