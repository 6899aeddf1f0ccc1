// ReaxFF charge step and the tapered, shielded van der Waals and Coulomb
// energies over all atom pairs at their minimum-image distances.
#include <algorithm>
#include <cmath>

#include "control/constants.h"
#include "control/fortformat.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/state.h"
#include "reaxff/reaxenergy.h"

namespace torvan {
namespace {

using PairConst = ReaxPairConst;

void PairConstants(const ReaxParamSet& P, std::vector<PairConst>& pc) {
  const int nt = static_cast<int>(P.Atom.size());
  const ReaxPair& T = P.Pair;
  const double p = P.Gen.pvdw1;
  pc.resize(static_cast<size_t>(nt) * nt);
  for (int a = 0; a < nt; ++a)
    for (int b = 0; b < nt; ++b) {
      const int k = T.Idx(a, b);
      PairConst& c = pc[static_cast<size_t>(a) * nt + b];
      c.gw = std::pow(1.0 / T.PairGammaW[k], p);
      c.Dij = T.PairDij[k];
      c.alfa = T.PairAlfa[k];
      c.invRvdW = 1.0 / T.PairRvdW[k];
      c.gamma = T.PairGamma[k];
    }
}

// Van der Waals and Coulomb energy of one pair at distance r (r < swb), and
// the Coulomb energy ex of the pair product qx (the charge response).
inline void PairEnergy(const PairConst& c, double p, double invp, double swb, double r, double qq, double qx,
                       double& ev, double& ec, double& ex) {
  // Powers as exp(y ln x): a third of the time of pow and cbrt, within an
  // ulp or two of them.
  const double tap = TaperPoly(r, swb);
  const double f13 = std::exp(std::log(std::exp(p * std::log(r)) + c.gw) * invp);
  const double x = 1.0 - f13 * c.invRvdW;
  const double eh = std::exp(0.5 * c.alfa * x);
  ev = tap * c.Dij * (eh * eh - 2.0 * eh);
  const double shield = std::exp(std::log(r * r * r + c.gamma) * (-1.0 / 3.0));
  ec = kCoulomb * tap * qq * shield;
  ex = qx != 0.0 ? kCoulomb * tap * qx * shield : 0.0;
}

// True when the kept base evaluation describes the current structure but
// for the coordinates: same atoms, types, box, charges and parameters.
bool BaseMatches(const ReaxContext& C, const std::vector<PairConst>& pc) {
  const ReaxParamSet& P = C.P;
  const ReaxEnergyState::NonBondBase& B = C.S.nbBase;
  const CurStructure& cs = C.cs;
  const int n = C.NAt;
  if (!B.valid || static_cast<int>(B.Xyz.size()) != 3 * n || B.types != C.type) return false;
  if (B.pvdw1 != P.Gen.pvdw1 || B.swb != P.Gen.swb || B.box != C.box.BoxLen || B.pbc != C.box.lPbc) return false;
  if (!std::equal(cs.Q.begin(), cs.Q.begin() + n, B.Q.begin(), B.Q.end())) return false;
  if (B.pc.size() != pc.size()) return false;
  for (size_t k = 0; k < pc.size(); ++k) {
    const PairConst &u = B.pc[k], &v = pc[k];
    if (u.gw != v.gw || u.Dij != v.Dij || u.alfa != v.alfa || u.invRvdW != v.invRvdW || u.gamma != v.gamma)
      return false;
  }
  return true;
}

}  // namespace

double TaperPoly(double r, double swb) {
  if (r >= swb) return 0.0;
  const double x = r / swb;
  const double x2 = x * x;
  return (((20.0 * x - 70.0) * x + 84.0) * x - 35.0) * (x2 * x2) + 1.0;
}

double RampUp(double x, double lo, double hi) {
  if (!(x > lo)) return 0.0;
  if (x >= hi) return 1.0;
  const double t = (x - lo) / (hi - lo);
  const double t2 = t * t;
  return 1.0 - ((((20.0 * t - 70.0) * t + 84.0) * t - 35.0) * (t2 * t2) + 1.0);
}

double RampUp(double x, double lo, double hi, double& slope) {
  slope = 0.0;
  if (x > lo && x < hi) {
    const double t = (x - lo) / (hi - lo), u = t * (1.0 - t);
    slope = 140.0 * u * u * u / (hi - lo);
  }
  return RampUp(x, lo, hi);
}

void ReaxChargeStep(const ReaxContext& C) {
  ReaxEnergyState& S = C.S;
  if (C.numGrad) return;
  const CurStructure& cs = C.cs;
  const StoredStructure& st = C.stored;
  const StrRec& rec = st.rec;
  const int n = C.NAt;
  const double QTot = rec.MolCharge;

  int nfrag = 1;
  std::vector<int> iFrag(n, 1);
  std::vector<double> QFrag;
  if (rec.ChargeMode == 3) {
    // Atom of the stored structure that atom i repeats.
    const bool cell = cs.iCoordType == Coord::Fractional && cs.NAtCell > 0;
    auto stored = [&](int i) { return cell ? i % cs.NAtCell : i; };
    nfrag = 0;
    for (int i = 0; i < n; ++i) {
      const int a = stored(i);
      iFrag[i] = a < static_cast<int>(st.StrFrag.size()) ? st.StrFrag[a] : 0;
      nfrag = std::max(nfrag, iFrag[i]);
    }
    // More fragments than atoms leave one empty, which the EEM solver stops
    // on; their totals are not needed then.
    QFrag.assign(nfrag <= n ? nfrag : 0, 0.0);
    for (int i = 0; i < n && nfrag <= n; ++i) {
      const int a = stored(i);
      const double q = a < static_cast<int>(st.StrQ.size()) ? st.StrQ[a] : 0.0;
      if (iFrag[i] >= 1) QFrag[iFrag[i] - 1] += q;
    }
  } else {
    QFrag.assign(1, QTot);
  }

  S.QResp.clear();
  switch (rec.ChargeModel) {
    case 0:
      QEqFragCharges(C, nfrag, QFrag, iFrag, S.Epol);
      break;
    case 1:
      QEqCharges(C, QTot, S.Epol);
      break;
    case 2:
      ACKS2Charges(C, QTot, S.Epol);
      break;
    default:
      break;
  }

  if (C.debug) {
    std::ostream& os = C.os;
    os << "\n Atomic Charges\n    i         Q(i)    Fragment\n";
    double qt = 0.0;
    for (int i = 0; i < n; ++i) {
      FWrite(os, "(I5,F15.6,I10)", {i + 1, cs.Q[i], iFrag[i]});
      qt += cs.Q[i];
    }
    FWrite(os, "(' Qtot',F15.6)", {qt});
    if (nfrag > 1 && nfrag <= n)
      for (int k = 1; k <= nfrag; ++k) {
        double q = 0.0;
        for (int i = 0; i < n; ++i)
          if (iFrag[i] == k) q += cs.Q[i];
        FWrite(os, "(' Qfr',I1,F15.6)", {k, q});
      }
  }
}

void ReaxNonBonded(const ReaxContext& C) {
  const ReaxParamSet& P = C.P;
  ReaxEnergyState& S = C.S;
  const CurStructure& cs = C.cs;
  const int n = C.NAt;
  const int nt = static_cast<int>(P.Atom.size());
  const double p = P.Gen.pvdw1, invp = 1.0 / p, swb = P.Gen.swb;
  const double* Q = cs.Q.data();
  const bool debug = C.debug;
  // A difference gradient takes the charge response in through the pair
  // products -(kEemCoulomb/kCoulomb) (lambda_i q_j + lambda_j q_i): its
  // displaced energies hold Ecoul plus that Coulomb sum Ex, which the base
  // evaluation keeps beside Ecoul (per atom as well), so that a reused base
  // and a whole sum give one value.
  const double* L = static_cast<int>(S.QResp.size()) == n ? S.QResp.data() : nullptr;
  const double cResp = kEemCoulomb / kCoulomb;
  auto qx = [Q, L, cResp](int i, int j) { return L ? -cResp * (L[i] * Q[j] + L[j] * Q[i]) : 0.0; };
  ReaxTerms& T = C.T;
  const std::vector<int>& type = C.type;
  std::vector<PairConst>& pc = S.pairConst;
  PairConstants(P, pc);
  ReaxEnergyState::NonBondBase& B = S.nbBase;

  // During a difference gradient that moved one atom since the base
  // evaluation, only that atom's pairs are summed again.
  if (C.numGrad && !debug && BaseMatches(C, pc)) {
    std::vector<int>& moved = S.iwork;
    MovedAtoms(cs.Xyz.data(), B.Xyz.data(), n, 2, moved);
    const size_t nmoved = moved.size();
    if (nmoved == 0) {
      T.Evdw = B.Evdw;
      T.Ecoul = B.Ecoul + B.Ex;
      return;
    }
    if (nmoved == 1) {
      const int k = moved[0];
      const int tk = type[k];
      double sv = 0.0, sc = 0.0;
      for (int j = 0; j < n; ++j) {
        if (j == k) continue;
        const double r = S.ReaxDist[k + static_cast<size_t>(j) * n];
        if (r >= swb) continue;
        double ev, ec, ex;
        PairEnergy(pc[static_cast<size_t>(tk) * nt + type[j]], p, invp, swb, r, Q[k] * Q[j], qx(k, j), ev, ec, ex);
        sv += ev;
        sc += ec + ex;
      }
      T.Evdw = (B.Evdw - B.rowVdw[k]) + sv;
      T.Ecoul = (B.Ecoul + B.Ex - (B.rowCoul[k] + B.rowEx[k])) + sc;
      return;
    }
  }

  const bool keep = !C.numGrad;
  if (keep) {
    B.rowVdw.assign(n, 0.0);
    B.rowCoul.assign(n, 0.0);
    B.rowEx.assign(n, 0.0);
  }
  double Ev = 0.0, Ec = 0.0, Ex = 0.0;
  std::ostream& os = C.os;
  if (debug) {
    os << "\nVdw and Coulomb energies\n";
    os << "    i    i          Qi             Qj            Rij            Evdw           Ecoul\n";
  }
  for (int i = 1; i < n; ++i) {
    const int ti = type[i];
    const double* drow = &S.ReaxDist[static_cast<size_t>(i) * n];
    const PairConst* pci = &pc[static_cast<size_t>(ti) * nt];
    for (int j = 0; j < i; ++j) {
      const double r = drow[j];
      if (r >= swb) continue;
      double ev, ec, ex;
      PairEnergy(pci[type[j]], p, invp, swb, r, Q[i] * Q[j], qx(i, j), ev, ec, ex);
      Ev += ev;
      Ec += ec;
      Ex += ex;
      if (keep) {
        B.rowVdw[i] += ev;
        B.rowVdw[j] += ev;
        B.rowCoul[i] += ec;
        B.rowCoul[j] += ec;
        B.rowEx[i] += ex;
        B.rowEx[j] += ex;
      }
      if (debug) {
        const PairConst& c = pci[type[j]];
        FWrite(os, "(2I5,10F12.6)", {i + 1, j + 1, TaperPoly(r, swb), c.Dij, c.alfa, 1.0 / c.invRvdW});
        FWrite(os, "(2I5,10F15.6)", {i + 1, j + 1, Q[i], Q[j], r, ev, ec});
      }
    }
  }
  T.Evdw = Ev;
  T.Ecoul = keep ? Ec : Ec + Ex;
  if (debug) {
    FWrite(os, "(' EvdwTot     =',F20.5)", {Ev});
    FWrite(os, "(' EcoulombTot =',F20.5)", {Ec});
  }
  if (keep) {
    B.valid = true;
    B.Xyz.assign(cs.Xyz.begin(), cs.Xyz.begin() + 3 * n);
    B.Q.assign(cs.Q.begin(), cs.Q.begin() + n);
    B.types = type;
    B.pvdw1 = P.Gen.pvdw1;
    B.swb = P.Gen.swb;
    B.box = C.box.BoxLen;
    B.pbc = C.box.lPbc;
    B.pc = pc;
    B.Evdw = Ev;
    B.Ecoul = Ec;
    B.Ex = Ex;
  }
}

}  // namespace torvan
