// ReaxFF bond orders with their corrections, the bond energy and the atom
// terms: lone pairs, over- and undercoordination.
#include <algorithm>
#include <cmath>

#include "control/fortformat.h"
#include "control/state.h"
#include "control/units.h"
#include "reaxff/reaxenergy.h"

namespace torvan {
namespace {

void Size(std::vector<double>& v, int n) { v.assign(n, 0.0); }

// The sigma bond order y = (1 + bocutoff) exp(pbo1 (r/r0s)^pbo2) - bocutoff
// falls to zero at the neighbour reach with a slope: a kink of every
// bond-order term there, which the five-point gradient read with errors of
// 0.1 kcal/mol/A in the water dimer. It rises as y RampUp(y, 0, w) instead,
// y itself from w = kSigmaRise bocutoff on (5e-4 for ffield.reax.cho, pairs
// within about 0.03 A of their reach). Over the first 1e-4 there (0.007 A)
// the jump of the rise's fourth derivative where it meets y gave five-point
// errors of 3e-3 kcal/mol/A; over 5e-4 they are below 1e-5. A rise of 5e-4
// with the cut-off 1e-4 of ffield.reax.rdx changed the frequencies of its
// H...H pairs by up to 4.5 %. The rise takes the share of the onsets' widths
// (0: y cut at zero, as LAMMPS has it).
constexpr double kSigmaRise = 0.5;
double SigmaOnset(double y, double cut, double share) {
  if (y <= 0.0) return 0.0;
  const double rise = kSigmaRise * cut * share;
  return y < rise ? y * RampUp(y, 0.0, rise) : y;  // also a value that is not a number
}

// The sigma bond order of entry e of a cell atom. In a Hessian's stencil y
// is taken plain, as LAMMPS has it, where the base point lies above a
// quarter of the rise: read on the rise's tangent in ln y, steep there, it
// gave dimethoxymethane a mode of 686 cm-1 where LAMMPS has 655. Deeper in
// the rise, where a stencil can take y through zero (the plain cut's kink),
// and on the thresholds' branch of an optimisation (whose steps take y
// anywhere) the rise is computed as it is.
constexpr double kHeldRiseFrom = 0.25;
double HeldSigma(const ReaxContext& C, int e, double y, double cut) {
  ReaxEnergyState& S = C.S;
  if (C.numGrad && !S.held) return SigmaOnset(y, cut, S.onsetWidth);
  if (S.held) {
    const int b = S.onsetOfBase[e];
    if (S.holdOnsets == OnsetHold::Thresholds || b < 0 || !(y > 0.0)) return SigmaOnset(y, cut, S.onsetWidth);
    const OnsetTangent& t = S.onsetBase.held[static_cast<size_t>(kHeldKinds) * b + kHeldRise];
    return t.x < kHeldRiseFrom * kSigmaRise * cut * S.onsetWidth ? SigmaOnset(y, cut, S.onsetWidth) : y;
  }
  S.onsetBase.held[static_cast<size_t>(kHeldKinds) * e + kHeldRise] = OnsetTangent{y, 1.0, 0.0};
  return SigmaOnset(y, cut, S.onsetWidth);
}

}  // namespace

void ReaxBondRadii(const ReaxParamSet& P, int ti, int tj, double& r0s, double& r0p, double& r0pp) {
  const ReaxAtom& A = P.Atom[ti];
  const ReaxAtom& B = P.Atom[tj];
  r0s = 0.5 * (A.r0sigma + B.r0sigma);
  r0p = 0.5 * (A.r0pi + B.r0pi);
  r0pp = 0.5 * (A.r0pipi + B.r0pipi);
  for (const ReaxOffd& o : P.Offd) {
    const int a = o.it1 - 1, b = o.it2 - 1;
    if ((a == ti && b == tj) || (a == tj && b == ti)) {
      if (o.r0s > 0.0) r0s = o.r0s;
      if (o.r0p > 0.0) r0p = o.r0p;
      if (o.r0pp > 0.0) r0pp = o.r0pp;
      return;
    }
  }
}

namespace {

using ReachKey = ReaxEnergyState::ReachKey;

ReachKey ReachInputs(const ReaxParamSet& P, int ti, int tj, int bond) {
  const ReaxBond& bd = P.Bond[bond];
  ReachKey k{{bd.pbo1, bd.pbo2, bd.pbo3, bd.pbo4, bd.pbo5, bd.pbo6}, {}, P.Gen.bocutoff, false, false};
  ReaxBondRadii(P, ti, tj, k.r0[0], k.r0[1], k.r0[2]);
  k.pi = P.Atom[ti].r0pi > 0.0 && P.Atom[tj].r0pi > 0.0;
  k.pipi = P.Atom[ti].r0pipi > 0.0 && P.Atom[tj].r0pipi > 0.0;
  return k;
}

double ReachOf(const ReachKey& k) {
  const double cut = k.cut;
  const auto& p = k.pbo;
  // The uncorrected bond order before the cut-off is taken off, pi parts
  // counted whenever the radii allow them (an upper bound for H).
  auto raw = [&](double r) {
    double b = (1.0 + cut) * std::exp(p[0] * std::pow(r / k.r0[0], p[1]));
    if (k.pi) b += std::exp(p[2] * std::pow(r / k.r0[1], p[3]));
    if (k.pipi) b += std::exp(p[4] * std::pow(r / k.r0[2], p[5]));
    return b;
  };
  if (!(k.r0[0] > 0.0) || !(raw(kMaxBondReach) < cut)) return kMaxBondReach;
  double lo = 0.0, hi = kMaxBondReach;
  for (int it = 0; it < 100 && hi - lo > 1e-12; ++it) {
    const double mid = 0.5 * (lo + hi);
    (raw(mid) >= cut ? lo : hi) = mid;
  }
  return hi;
}

}  // namespace

double BondOrderReach(ReaxEnergyState& S, const ReaxParamSet& P, int ti, int tj, int bond) {
  if (bond < 0) return 0.0;
  const ReachKey key = ReachInputs(P, ti, tj, bond);
  for (const ReaxEnergyState::KeptReach& k : S.keptReach)
    if (k.key == key) return k.reach;
  S.keptReach.push_back({key, ReachOf(key)});
  if (S.keptReach.size() > 64) S.keptReach.erase(S.keptReach.begin());
  return S.keptReach.back().reach;
}

namespace {

void CopyUncorrected(ReaxNbr& d, const ReaxNbr& s) {
  d.BO1 = s.BO1;
  d.BO1s = s.BO1s;
  d.BO1p = s.BO1p;
  d.BO1pp = s.BO1pp;
}

void CopyCorrected(ReaxNbr& d, const ReaxNbr& s) {
  d.BO = s.BO;
  d.BOs = s.BOs;
  d.BOp = s.BOp;
  d.BOpp = s.BOpp;
}

void ClampAtZero(double& a, double& b, double& c, double& d) {
  a = std::max(a, 0.0);
  b = std::max(b, 0.0);
  c = std::max(c, 0.0);
  d = std::max(d, 0.0);
}

// One pass over the entries of the cell atoms: an entry with an earlier
// equivalent copies that one's values, one with a bond record gets them from
// compute(i, j, entry); sums[i] adds up total(entry) over the atom's entries.
template <class Copy, class Compute, class Total>
void EntryPass(ReaxEnergyState& S, int NAt, Copy copy, Compute compute, Total total, std::vector<double>& sums) {
  sums.assign(NAt, 0.0);
  for (int i = 0; i < NAt; ++i) {
    double sum = 0.0;
    for (int e = S.Nbr1[i]; e < S.Nbr1[i + 1]; ++e) {
      ReaxNbr& n = S.Nbr2[e];
      if (n.iPerm >= 0)
        copy(n, S.Nbr2[n.iPerm]);
      else if (n.ibondtyp >= 0)
        compute(i, n.j % NAt, n);
      sum += total(n);
    }
    sums[i] = sum;
  }
}

}  // namespace

void ReaxBondOrders(const ReaxContext& C) {
  const ReaxParamSet& P = C.P;
  ReaxEnergyState& S = C.S;
  const int NAt = C.NAt;
  const int nt = static_cast<int>(P.Atom.size());
  const ReaxGen& G = P.Gen;
  const double cut = G.bocutoff;
  std::ostream& os = C.os;

  // The base point of the onsets, or the base entries of a displaced geometry.
  PrepareOnsets(C);

  // Pair radii per type pair.
  std::vector<double>& rad = S.work2;
  rad.assign(3 * static_cast<size_t>(nt) * nt, 0.0);
  for (int a = 0; a < nt; ++a)
    for (int b = 0; b < nt; ++b) {
      double* r = &rad[3 * (static_cast<size_t>(a) * nt + b)];
      ReaxBondRadii(P, a, b, r[0], r[1], r[2]);
    }

  Size(S.Val, NAt);
  Size(S.ValE, NAt);
  Size(S.Valboc, NAt);
  Size(S.Delta1, NAt);
  Size(S.Delta1boc, NAt);
  for (int i = 0; i < NAt; ++i) {
    const ReaxAtom& A = P.Atom[C.type[i]];
    S.Val[i] = A.Val;
    S.ValE[i] = A.Vale;
    S.Valboc[i] = A.ValBoc;
  }

  if (C.debug)
    os << "    i    j          rij       pbo1      pbo2       r0s       r0p      pbo3      pbo4      pbo5      pbo6"
          "      r0pp       c12  BO1s(i,j)  BO1p(i,j) BO1pp(i,j)\n";

  // Uncorrected bond orders.
  EntryPass(
      S, NAt, CopyUncorrected,
      [&](int i, int j, ReaxNbr& n) {
        const int ti = C.type[i], tj = C.type[j];
        const ReaxAtom& A = P.Atom[ti];
        const ReaxAtom& B = P.Atom[tj];
        const ReaxBond& bd = P.Bond[n.ibondtyp];
        const double* r0 = &rad[3 * (static_cast<size_t>(ti) * nt + tj)];
        const double r = n.r;
        const double y = (1.0 + cut) * std::exp(bd.pbo1 * std::pow(r / r0[0], bd.pbo2)) - cut;
        const int e = static_cast<int>(&n - S.Nbr2.data());
        n.BO1s = e < S.Nbr1[NAt] ? HeldSigma(C, e, y, cut) : SigmaOnset(y, cut, S.onsetWidth);
        const bool hyd = C.cs.iZ[i] == 1 || C.cs.iZ[j] == 1;
        n.BO1p = (hyd || A.r0pi <= 0.0 || B.r0pi <= 0.0) ? 0.0 : std::exp(bd.pbo3 * std::pow(r / r0[1], bd.pbo4));
        n.BO1pp = (hyd || A.r0pipi <= 0.0 || B.r0pipi <= 0.0) ? 0.0 : std::exp(bd.pbo5 * std::pow(r / r0[2], bd.pbo6));
        n.BO1 = n.BO1s + n.BO1p + n.BO1pp;
        ClampAtZero(n.BO1, n.BO1s, n.BO1p, n.BO1pp);
      },
      [](const ReaxNbr& n) { return n.BO1; }, S.SumBO1);
  for (int i = 0; i < NAt; ++i) {
    S.Delta1[i] = S.SumBO1[i] - S.Val[i];
    S.Delta1boc[i] = S.SumBO1[i] - S.Valboc[i];
  }
  if (C.debug) {
    FWrite(os, "(//,A)", {"    i      Val         ValE        Valboc      SumBO       Delta1      Delta1boc"});
    for (int i = 0; i < NAt; ++i)
      FWrite(os, "(I5,10F12.6)", {i + 1, S.Val[i], S.ValE[i], S.Valboc[i], S.SumBO1[i], S.Delta1[i], S.Delta1boc[i]});
  }

  // Corrected bond orders.
  EntryPass(
      S, NAt, CopyCorrected,
      [&](int i, int j, ReaxNbr& n) {
        const ReaxAtom& A = P.Atom[C.type[i]];
        const ReaxAtom& B = P.Atom[C.type[j]];
        const ReaxBond& bd = P.Bond[n.ibondtyp];
        const double Vi = S.Val[i], Vj = S.Val[j];
        const double Di = S.Delta1[i], Dj = S.Delta1[j];
        double f1 = 1.0;
        if (bd.ovc >= 0.001) {
          const double f2 = std::exp(-G.pboc1 * Di) + std::exp(-G.pboc1 * Dj);
          const double f3 = -(1.0 / G.pboc2) * std::log(0.5 * (std::exp(-G.pboc2 * Di) + std::exp(-G.pboc2 * Dj)));
          f1 = 0.5 * ((Vi + f2) / (Vi + f2 + f3) + (Vj + f2) / (Vj + f2 + f3));
        }
        double f4 = 1.0, f5 = 1.0;
        if (bd.corr13 > 0.01) {
          const double p3 = std::sqrt(A.pboc3 * B.pboc3);
          const double p4 = std::sqrt(A.pboc4 * B.pboc4);
          const double p5 = std::sqrt(A.pboc5 * B.pboc5);
          const double b2 = n.BO1 * n.BO1;
          f4 = 1.0 / (1.0 + std::exp(p5 - p3 * (p4 * b2 - S.Delta1boc[i])));
          f5 = 1.0 / (1.0 + std::exp(p5 - p3 * (p4 * b2 - S.Delta1boc[j])));
        }
        const double f45 = f4 * f5;
        n.BO = n.BO1 * f1 * f45;
        n.BOp = n.BO1p * f1 * f1 * f45;
        n.BOpp = n.BO1pp * f1 * f1 * f45;
        n.BOs = n.BO - n.BOp - n.BOpp;
        ClampAtZero(n.BO, n.BOs, n.BOp, n.BOpp);
      },
      [](const ReaxNbr& n) { return n.BO; }, S.SumBO);
  KeepBaseBondOrders(C);
  Size(S.Delta, NAt);
  for (int i = 0; i < NAt; ++i) S.Delta[i] = S.SumBO[i] - S.Val[i];
  // Image centres carry the bond orders of the same bond in the structure.
  for (int e = S.Nbr1[NAt]; e < S.nbr2len; ++e) {
    ReaxNbr& n = S.Nbr2[e];
    if (n.iPerm < 0) continue;
    CopyCorrected(n, S.Nbr2[n.iPerm]);
    CopyUncorrected(n, S.Nbr2[n.iPerm]);
  }

  if (C.debug) {
    os << "\n    i    j   j0  imj   Xnbr(1:8,jj)\n";
    os << "                       rij       BOij      BOsij     BOpij     BOppij              BO1ij     BO1sij    "
          "BO1pij    BO1ppij\n";
    for (int i = 0; i < NAt; ++i)
      for (int e = S.Nbr1[i]; e < S.Nbr1[i + 1]; ++e) {
        const ReaxNbr& n = S.Nbr2[e];
        FWrite(os, "(4I5,10F10.5)",
               {i + 1, n.j + 1, n.j % NAt + 1, n.j / NAt, n.r, n.BO, n.BOs, n.BOp, n.BOpp, 0.0, n.BO1, n.BO1s, n.BO1p,
                n.BO1pp});
      }
    os << "\n    i        SumBO        Delta\n";
    for (int i = 0; i < NAt; ++i) FWrite(os, "(I5,10F12.6)", {i + 1, S.SumBO[i], S.Delta[i]});
  }
}

void ReaxBondAtomTerms(const ReaxContext& C) {
  const ReaxParamSet& P = C.P;
  ReaxEnergyState& S = C.S;
  const int NAt = C.NAt;
  const ReaxGen& G = P.Gen;
  ReaxTerms& T = C.T;
  std::ostream& os = C.os;

  // Bond energy.
  T.Ebond = 0.0;
  if (C.debug) {
    FWrite(os, "(/,'Bonds:',I5)", {static_cast<int>(S.BondList.size())});
    os << "   ib       i    j    ityp jtyp  BondType          Rij            BO             Ebond\n";
  }
  for (size_t k = 0; k < S.BondList.size(); ++k) {
    const ReaxNbr& n = S.Nbr2[S.BondList[k].e];
    const ReaxBond& bd = P.Bond[n.ibondtyp];
    const double bs = n.BOs;
    const double eb =
        -bd.Des * bs * std::exp(bd.pbe1 * (1.0 - std::pow(bs, bd.pbe2))) - bd.Dep * n.BOp - bd.Depp * n.BOpp;
    T.Ebond += eb;
    if (C.debug)
      FWrite(os, "(I5,3X,2I5,3X,2I5,3X,I5,3X,3F15.6)",
             {static_cast<int>(k) + 1, n.i + 1, n.j + 1, C.type[n.i % NAt] + 1, C.type[n.j % NAt] + 1, n.ibondtyp + 1,
              n.r, n.BO, eb});
  }
  if (C.debug) FWrite(os, "(' EbondTot =',F20.5)", {T.Ebond});

  // Lone pairs.
  Size(S.DeltaE, NAt);
  Size(S.Nlp, NAt);
  Size(S.NlpOpt, NAt);
  Size(S.DeltaLP, NAt);
  Size(S.ElpAt, NAt);
  T.Elp = 0.0;
  if (C.debug) {
    os << "\nLone pairs:\n";
    os << "  Atom    DeltaE      DeltaLP      Nlp        NlpOpt       Elp\n";
  }
  for (int i = 0; i < NAt; ++i) {
    const ReaxAtom& A = P.Atom[C.type[i]];
    const double dE = S.SumBO[i] - A.Vale;
    const double nn = std::trunc(dE / 2.0);
    const double x = 2.0 + dE - 2.0 * nn;
    S.DeltaE[i] = dE;
    S.Nlp[i] = std::exp(-G.plp1 * x * x) - nn;
    S.NlpOpt[i] = (A.Vale - A.Val) / 2.0;
    S.DeltaLP[i] = S.NlpOpt[i] - S.Nlp[i];
    S.ElpAt[i] = A.plp2 * S.DeltaLP[i] / (1.0 + std::exp(-75.0 * S.DeltaLP[i]));
    T.Elp += S.ElpAt[i];
    if (C.debug)
      FWrite(os, "(I5,10F12.6)", {i + 1, S.DeltaE[i], S.DeltaLP[i], S.Nlp[i], S.NlpOpt[i], S.ElpAt[i], G.plp1, A.Vale});
  }
  if (C.debug) FWrite(os, "(' ElpTot =',36X,F20.6)", {T.Elp});

  // Over- and undercoordination.
  Size(S.DeltaLpCorr, NAt);
  Size(S.EoverAt, NAt);
  Size(S.EunderAt, NAt);
  std::vector<double>& Ssum = S.work2;
  Ssum.assign(NAt, 0.0);
  std::vector<double>& Tsum = S.work;
  Tsum.assign(NAt, 0.0);
  for (int i = 0; i < NAt; ++i) {
    double s = 0.0, t = 0.0;
    for (int e = S.Nbr1[i]; e < S.Nbr1[i + 1]; ++e) {
      const ReaxNbr& n = S.Nbr2[e];
      const int j = n.j % NAt;
      s += (S.Delta[j] - S.DeltaLP[j]) * (n.BOp + n.BOpp);
      if (n.ibondtyp >= 0) {
        const ReaxBond& bd = P.Bond[n.ibondtyp];
        t += bd.povun1 * bd.Des * n.BO;
      }
    }
    Ssum[i] = s;
    Tsum[i] = t;
    const double w = C.cs.iZ[i] <= 10 ? 1.0 : 0.0;
    S.DeltaLpCorr[i] = S.Delta[i] - w * S.DeltaLP[i] / (1.0 + G.povun3 * std::exp(G.povun4 * s));
  }
  if (C.debug)
    for (int i = 0; i < NAt; ++i)
      FWrite(os, "(I5,10F12.6)", {i + 1, S.Delta[i], S.DeltaLP[i], S.DeltaLpCorr[i], G.povun3, G.povun4});
  T.Eover = 0.0;
  if (C.debug) os << "\nOvercoordinated atoms:\n";
  for (int i = 0; i < NAt; ++i) {
    const ReaxAtom& A = P.Atom[C.type[i]];
    const double dc = S.DeltaLpCorr[i];
    const double vd = S.Val[i] + dc;
    S.EoverAt[i] = std::fabs(vd) < 1e-12 ? 0.0 : Tsum[i] * dc / (vd * (1.0 + std::exp(A.povun2 * dc)));
    T.Eover += S.EoverAt[i];
    if (C.debug)
      FWrite(os, "(I5,10F12.6)",
             {i + 1, Tsum[i], S.Delta[i], S.DeltaLP[i], dc, S.Val[i], A.povun2, G.povun3, G.povun4, S.EoverAt[i]});
  }
  if (C.debug) FWrite(os, "(' EoverTot =',F20.5)", {T.Eover});
  T.Eunder = 0.0;
  if (C.debug) os << "\nUndercoordinated atoms:\n";
  for (int i = 0; i < NAt; ++i) {
    const ReaxAtom& A = P.Atom[C.type[i]];
    const double dc = S.DeltaLpCorr[i];
    S.EunderAt[i] = -A.povun5 * (1.0 - std::exp(G.povun6 * dc)) /
                    ((1.0 + std::exp(-A.povun2 * dc)) * (1.0 + G.povun7 * std::exp(G.povun8 * Ssum[i])));
    T.Eunder += S.EunderAt[i];
    if (C.debug) FWrite(os, "(I5,F20.5)", {i + 1, S.EunderAt[i]});
  }
  if (C.debug) {
    FWrite(os, "(' EunderTot =',F20.5)", {T.Eunder});
    FWrite(os, "(' EatomTot  =',F20.5)", {T.Elp + T.Eover + T.Eunder});
  }

  // Per-atom quantities of the angle terms.
  Size(S.DeltaAngle, NAt);
  Size(S.DeltaBoc, NAt);
  for (int i = 0; i < NAt; ++i) {
    const ReaxAtom& A = P.Atom[C.type[i]];
    S.DeltaAngle[i] = S.SumBO[i] - A.ValAngle;
    S.DeltaBoc[i] = S.SumBO[i] - A.ValBoc;
  }
}

}  // namespace torvan
