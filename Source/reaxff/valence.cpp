// ReaxFF valence-angle, penalty, coalition, torsion, conjugation and
// hydrogen-bond energies, the C2 and the triple-bond corrections.
#include <algorithm>
#include <cmath>

#include "control/fortformat.h"
#include "control/state.h"
#include "control/units.h"
#include "reaxff/reaxenergy.h"

namespace torvan {
namespace {

double Sq(double x) { return x * x; }

// The factors of every entry of the cell atoms in the coalition, conjugation
// and torsion energies: its fade times the term's function of its bond
// order, exp(-pcoa4 (BO - 1.5 - bocutoff)^2) and exp(-pcot2 (BO - 0.001 -
// 1.5)^2), and 1 - exp(-ptor2 x) of the rounded x = BO - 0.001
// (SmoothKink). Each is taken whole on its tangent, since the onset's steep
// slope times the other factor's slope would otherwise be read by the
// difference gradient.
void EntryOnsets(const ReaxContext& C) {
  ReaxEnergyState& S = C.S;
  const ReaxGen& G = C.P.Gen;
  const int ne = S.Nbr1[C.NAt];
  const double share = S.onsetWidth;
  // An onset (fade or rounded kink) times the term's function, with its slope.
  auto leg = [](auto onset, auto f) {
    return [onset, f](double bo, double& slope) {
      double o1 = 0.0, f1 = 0.0;
      const double o = onset(bo, o1);
      if (!(o > 0.0)) return slope = 0.0;
      const double v = f(bo, f1);
      slope = o1 * v + o * f1;
      return o * v;
    };
  };
  const auto faded = [share](double bo, double& d) { return FadeIn(bo, kAngleBO, share, d); };
  const auto kink = [share](double bo, double& d) { return SmoothKink(bo, share, d); };
  const double pcoa4 = G.pcoa4, shift = 1.5 + G.bocutoff, pcot2 = G.pcot2, ptor2 = G.ptor2;
  const auto coalitionOf = [pcoa4, shift](double bo, double& d) {
    const double v = std::exp(-pcoa4 * Sq(bo - shift));
    d = -2.0 * pcoa4 * (bo - shift) * v;
    return v;
  };
  const auto conjugationOf = [pcot2](double bo, double& d) {
    const double x = bo - kAngleBO - 1.5, v = std::exp(-pcot2 * x * x);
    d = -2.0 * pcot2 * x * v;
    return v;
  };
  const auto torsionOf = [ptor2](double bo, double& d) {
    const double ex = std::exp(-ptor2 * (bo - kAngleBO));
    d = ptor2 * ex;
    return 1.0 - ex;
  };
  const auto coalition = leg(faded, coalitionOf);
  const auto conjugation = leg(faded, conjugationOf);
  const auto torsion = [ptor2, share](double bo, double& d) {
    double m1 = 0.0;
    const double m = SmoothKink(bo, share, m1), ex = std::exp(-ptor2 * m);
    d = ptor2 * ex * m1;
    return 1.0 - ex;
  };
  S.coalitionLeg.resize(ne);
  S.conjugationLeg.resize(ne);
  S.torsionLeg.resize(ne);
  if (!C.numGrad && !S.held) S.onsetBase.angles.clear();
  // A held evaluation: the onsets on their tangents times the functions.
  const auto times = [](double o, auto f, double bo) {
    double d = 0.0;
    return o != 0.0 ? o * f(bo, d) : 0.0;
  };
  for (int e = 0; e < ne; ++e) {
    const double bo = S.Nbr2[e].BO;
    if (!C.numGrad || S.held) {
      const double f = HeldOnsetOf(C, e, kHeldFade, bo, faded), rounded = HeldOnsetOf(C, e, kHeldKink, bo, kink);
      if (S.held) {
        S.coalitionLeg[e] = times(f, coalitionOf, bo);
        S.conjugationLeg[e] = times(f, conjugationOf, bo);
        S.torsionLeg[e] = times(rounded, torsionOf, bo);
        continue;
      }
    }
    S.coalitionLeg[e] = OnsetFactor(C, e, kCoalitionLeg, bo, coalition);
    S.conjugationLeg[e] = OnsetFactor(C, e, kConjugationLeg, bo, conjugation);
    S.torsionLeg[e] = OnsetFactor(C, e, kTorsionLeg, bo, torsion);
  }
}

}  // namespace

void ReaxAngleTerms(const ReaxContext& C) {
  const ReaxParamSet& P = C.P;
  ReaxEnergyState& S = C.S;
  const int NAt = C.NAt;
  const ReaxGen& G = P.Gen;
  ReaxTerms& T = C.T;
  std::ostream& os = C.os;
  const double cut = G.bocutoff;
  const double pi = C.phys.Pi;

  // Pi bond orders and the product of exp(-BO^8) over each centre's entries.
  std::vector<double>& Psum = S.work;
  std::vector<double>& Qprod = S.work2;
  Psum.assign(NAt, 0.0);
  Qprod.assign(NAt, 1.0);
  for (int a = 0; a < NAt; ++a) {
    double p = 0.0, q = 1.0;
    for (int e = S.Nbr1[a]; e < S.Nbr1[a + 1]; ++e) {
      const ReaxNbr& n = S.Nbr2[e];
      p += n.BOp + n.BOpp;
      const double b2 = n.BO * n.BO, b4 = b2 * b2;
      q *= std::exp(-(b4 * b4));
    }
    Psum[a] = p;
    Qprod[a] = q;
  }

  EntryOnsets(C);
  T.Eval = T.Epen = T.Ecoa = 0.0;
  if (C.debug) {
    FWrite(os, "(/,'Valence angles:',I5)", {static_cast<int>(S.AngleList.size())});
    os << "  iva       i    j    k    ityp jtyp ktyp AngleType       Angle          Eval           Epen           "
          "Ecoa \n";
  }
  for (size_t k = 0; k < S.AngleList.size(); ++k) {
    const ReaxAngleEl& an = S.AngleList[k];
    const ReaxAngle& rec = P.Angle[an.t];
    const int a = an.a;
    const ReaxAtom& A = P.Atom[C.type[a]];
    const double BOij = S.Nbr2[an.e1].BO, BOjk = S.Nbr2[an.e2].BO;
    const double theta = an.theta;
    const double dA = S.DeltaAngle[a];

    const double SBO = Psum[a] + (1.0 - Qprod[a]) * (-dA - G.pval8 * S.Nlp[a]);
    double SBO2;
    if (SBO <= 0.0)
      SBO2 = 0.0;
    else if (SBO <= 1.0)
      SBO2 = std::pow(SBO, G.pval9);
    else if (SBO < 2.0)
      SBO2 = 2.0 - std::pow(2.0 - SBO, G.pval9);
    else
      SBO2 = 2.0;
    const double theta0 = pi - rec.Theta00 * pi / 180.0 * (1.0 - std::exp(-G.pval10 * (2.0 - SBO2)));
    const double e6 = std::exp(G.pval6 * dA), e7 = std::exp(-rec.pval7 * dA);
    const double f8 = A.pval5 - (A.pval5 - 1.0) * (2.0 + e6) / (1.0 + e6 + e7);
    // The factor of a leg of bond order bo, 1 - exp(-pval3 x^pval4) of the
    // rounded x = bo - 0.001 (SmoothKink), and its slope in bo.
    auto leg = [&](double bo, double& slope) {
      double m1 = 0.0;
      const double m = SmoothKink(bo, S.onsetWidth, m1);
      slope = 0.0;
      if (!(m > 0.0)) return 0.0;
      const double mp = std::pow(m, rec.pval4), ex = std::exp(-A.pval3 * mp);
      slope = ex * A.pval3 * rec.pval4 * mp / m * m1;
      return 1.0 - ex;
    };
    const double dth = Sq(theta0 - theta);
    const double g =
        rec.pval1 > 0.0 ? rec.pval1 * (1.0 - std::exp(-rec.pval2 * dth)) : -rec.pval1 * std::exp(-rec.pval2 * dth);
    // Held: the plain kink (HeldOnsetOf), 1 - exp(-pval3 x^pval4) with x = bo -
    // 0.001 from a base above the threshold, 0 from one below. From a base
    // within a stencil's reach above it (1e-4 in BO) the stencil would cross
    // that kink, which made the water hexamer's soft modes move by 4 % with
    // the step: there the factor is its expansion to second order in ln(bo)
    // at the base, smooth through the stencil.
    auto heldLeg = [&](int e, double bo) {
      const double r =
          HeldOnsetOf(C, e, kHeldKink, bo, [&](double b, double& s) { return SmoothKink(b, S.onsetWidth, s); });
      if (r == 0.0) return 0.0;
      const int b = S.onsetOfBase[e];
      const double b0 = b >= 0 ? S.onsetBase.held[static_cast<size_t>(kHeldKinds) * b + kHeldKink].x : 0.0;
      const double p = rec.pval4, q = A.pval3;
      if (b >= 0 && b0 > kAngleBO && b0 < kAngleBO * (1.0 + kKinkWidth * S.onsetWidth)) {
        const double x0 = b0 - kAngleBO, ex = std::exp(-q * std::pow(x0, p));
        const double g1 = q * p * std::pow(x0, p - 1.0) * ex;  // d/dbo and d2/dbo2 at the base
        const double g2 = q * p * ex * ((p - 1.0) * std::pow(x0, p - 2.0) - q * p * std::pow(x0, 2.0 * p - 2.0));
        const double u = bo > 0.0 ? std::log(bo / b0) : 0.0, d1 = b0 * g1, d2 = b0 * g1 + b0 * b0 * g2;
        return 1.0 - ex + d1 * u + 0.5 * d2 * u * u;
      }
      return bo > kAngleBO ? r * (1.0 - std::exp(-q * std::pow(bo - kAngleBO, p))) : 0.0;
    };
    OnsetTangent* tl = S.held ? nullptr : AngleLegTangents(C, static_cast<int>(k));
    const double f7ij = S.held ? heldLeg(an.e1, BOij) : OnsetOnTangent(C, tl ? &tl[0] : nullptr, BOij, leg);
    const double f7jk = S.held ? heldLeg(an.e2, BOjk) : OnsetOnTangent(C, tl ? &tl[1] : nullptr, BOjk, leg);
    const double ev = f7ij * f7jk * f8 * g;
    T.Eval += ev;

    const double D = S.Delta[a];
    double d1 = 0.0, d2 = 0.0;
    const auto fade = [&](double b, double& s) { return FadeIn(b, kAngleBO, S.onsetWidth, s); };
    const double fades =
        S.held ? HeldOnsetOf(C, an.e1, kHeldFade, BOij, fade) * HeldOnsetOf(C, an.e2, kHeldFade, BOjk, fade)
               : fade(BOij, d1) * fade(BOjk, d2);
    const double ep = fades * rec.ppen1 * (2.0 + std::exp(-G.ppen3 * D)) /
                      (1.0 + std::exp(-G.ppen3 * D) + std::exp(G.ppen4 * D)) *
                      std::exp(-G.ppen2 * Sq(BOij - 2.0 - kAngleBO)) * std::exp(-G.ppen2 * Sq(BOjk - 2.0 - kAngleBO));
    T.Epen += ep;

    const int i1 = an.k1 % NAt, i3 = an.k2 % NAt;
    const double ec = S.coalitionLeg[an.e1] * S.coalitionLeg[an.e2] * rec.pcoa1 /
                      (1.0 + std::exp(G.pcoa * S.DeltaBoc[a])) * std::exp(-G.pcoa3 * Sq(S.SumBO[i1] - BOij - cut)) *
                      std::exp(-G.pcoa3 * Sq(S.SumBO[i3] - BOjk - cut));
    T.Ecoa += ec;

    if (C.debug) {
      const int n = static_cast<int>(k) + 1;
      FWrite(os, "(I5,5X,I3,5X,3I3,15F20.5)",
             {n, an.t + 1, an.k1 + 1, a + 1, an.k2 + 1, theta * 180.0 / pi, theta0 * 180.0 / pi, ev, SBO2});
      FWrite(os, "(I5,3X,3I5,3X,3I5,3X,I5,4F15.6,3X,A3,3(1X,3I3))",
             {n,
              i1 + 1,
              a + 1,
              i3 + 1,
              C.type[i1] + 1,
              C.type[a] + 1,
              C.type[i3] + 1,
              an.t + 1,
              theta * 180.0 / pi,
              ev,
              ep,
              ec,
              "   ",
              0,
              0,
              0,
              0,
              0,
              0,
              0,
              0,
              0});
    }
  }
  if (C.debug) {
    FWrite(os, "(' EvalTot =',F20.5)", {T.Eval});
    FWrite(os, "(' EpenTot =',F20.5)", {T.Epen});
    FWrite(os, "(' EcoaTot =',F20.5)", {T.Ecoa});
  }
}

void ReaxTorsionTerms(const ReaxContext& C) {
  const ReaxParamSet& P = C.P;
  ReaxEnergyState& S = C.S;
  const int NAt = C.NAt;
  const ReaxGen& G = P.Gen;
  ReaxTerms& T = C.T;
  std::ostream& os = C.os;
  const double pi = C.phys.Pi;

  T.Etors = T.Econj = 0.0;
  if (C.debug) {
    FWrite(os, "(/,'Torsion angles:',I5)", {static_cast<int>(S.TorsList.size())});
    os << " id       i    j    k    l    ityp jtyp ktyp ltyp TorsType     TorsAngle         Etors          Econj\n";
  }
  for (size_t k = 0; k < S.TorsList.size(); ++k) {
    const ReaxTorsEl& t = S.TorsList[k];
    const ReaxTors& rec = P.Tors[t.t];
    const double BOA1 = S.Nbr2[t.eao].BO - 0.001;
    const double BOA2 = S.Nbr2[t.eab].BO - 0.001;
    const double BOA3 = S.Nbr2[t.ebl].BO - 0.001;
    const double phi = t.phi;
    const int aa = t.a % NAt, ab = t.b % NAt;
    const double D = S.DeltaAngle[aa] + S.DeltaAngle[ab];
    const double f11 = (2.0 + std::exp(-G.ptor3 * D)) / (1.0 + std::exp(-G.ptor3 * D) + std::exp(G.ptor4 * D));
    const double f10 = S.torsionLeg[t.eao] * S.torsionLeg[t.eab] * S.torsionLeg[t.ebl];
    // The products of s = sin theta1 sin theta2 with cos phi, cos 2phi,
    // cos 3phi and sin^2 phi, from s cos phi and s sin phi (each at most s in
    // size): continuous through a linear angle, where s, and they, are 0.
    const double s = t.s, sc = t.sc, ss2 = t.ss * t.ss;
    const double sc2 = s > 0.0 ? (sc * sc - ss2) / s : 0.0;
    const double sc3 = s > 0.0 ? sc * (sc * sc - 3.0 * ss2) / (s * s) : 0.0;
    const double sSin2 = s > 0.0 ? ss2 / s : 0.0;
    const double CVs =
        0.5 * (rec.V1 * (s + sc) + rec.V2 * std::exp(rec.ptor1 * Sq(2.0 - S.Nbr2[t.eab].BOp - f11)) * (s - sc2) +
               rec.V3 * (s + sc3));
    const double et = f10 * CVs;
    T.Etors += et;
    const double ec =
        S.conjugationLeg[t.eao] * S.conjugationLeg[t.eab] * S.conjugationLeg[t.ebl] * rec.pcot1 * (1.0 - sSin2);
    T.Econj += ec;
    if (C.debug) {
      const double s1 = std::sin(t.theta1), s2 = std::sin(t.theta2);
      const double c1 = std::cos(phi), c2 = std::cos(2.0 * phi), c3 = std::cos(3.0 * phi);
      const double CV = s > 0.0 ? CVs / s : 0.0;
      const int n = static_cast<int>(k) + 1;
      const int ao = t.o % NAt, al = t.l % NAt;
      const int t1 = C.type[ao] + 1, t2 = C.type[aa] + 1, t3 = C.type[ab] + 1, t4 = C.type[al] + 1;
      FWrite(os, "(I3,3X,4I5,3X,4I5,3X,I5,20F12.6)",
             {n,         t.o + 1, t.a + 1, t.b + 1, t.l + 1, t1,     t2,     t3, t4, t.t + 1,
              f10,       f11,     BOA1,    BOA2,    BOA3,    phi,    et,     s1, s2, CV,
              rec.ptor1, G.ptor2, G.ptor3, G.ptor4, rec.V1,  rec.V2, rec.V3, c1, c2, c3});
      FWrite(os, "(I3,3X,4I5,3X,4I5,3X,I5,4F15.6,5X,9I3)",
             {n, t.o + 1, t.a + 1, t.b + 1, t.l + 1, t1, t2, t3, t4, t.t + 1, phi * 180.0 / pi, et, ec});
    }
  }
  if (C.debug) {
    FWrite(os, "(' EtorsTot =',F20.5)", {T.Etors});
    FWrite(os, "(' EconjTot =',F20.5)", {T.Econj});
  }
}

void ReaxHBondCorrTerms(const ReaxContext& C) {
  const ReaxParamSet& P = C.P;
  ReaxEnergyState& S = C.S;
  const std::vector<int>& iZ = C.cs.iZ;
  const int NAt = C.NAt;
  const ReaxGen& G = P.Gen;
  ReaxTerms& T = C.T;
  std::ostream& os = C.os;

  // Hydrogen bonds, at the copies of the donor entry and the acceptor. The
  // list runs through each donor entry's acceptors in turn: what depends on
  // the entry and the record alone is made once for them.
  const std::vector<double>& Pc = S.copyXyz;
  T.Ehbond = 0.0;
  if (C.debug) FWrite(os, "(/,'H-bonds:',I5)", {static_cast<int>(S.HBList.size())});
  int lastE = -1, lastT = -1;
  double u[3] = {0.0, 0.0, 0.0}, uu = 0.0, swBO = 0.0, fBO = 0.0;
  // A donor X-H fades in below the bond order kDonorBO (computed as it is in
  // a held evaluation).
  const double share = S.onsetWidth;
  auto donor = [share](double bo, double& slope) { return FadeIn(bo, kDonorBO, share, slope); };
  for (size_t k = 0; k < S.HBList.size(); ++k) {
    const ReaxHBEl& h = S.HBList[k];
    const ReaxHB& rec = P.HB[h.t];
    const ReaxNbr& nx = S.Nbr2[h.e];
    const double r = h.r;
    const double* ph = &Pc[3 * static_cast<size_t>(h.H)];
    if (h.e != lastE) {
      const double* px = &Pc[3 * static_cast<size_t>(nx.j)];
      for (int m = 0; m < 3; ++m) u[m] = px[m] - ph[m];
      uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
      swBO = S.held ? (ListBondOrder(C, h.e) >= kDonorBO ? 1.0 : 0.0) : OnsetFactor(C, h.e, kDonorOnset, nx.BO, donor);
      lastT = -1;
    }
    if (h.e != lastE || h.t != lastT) fBO = 1.0 - std::exp(-rec.phb2 * nx.BO);
    lastE = h.e;
    lastT = h.t;
    // sin^4(theta/2) of the angle X-H-Y, from its cosine.
    const double* py = &Pc[3 * static_cast<size_t>(h.yc)];
    double v[3];
    for (int m = 0; m < 3; ++m) v[m] = py[m] - ph[m];
    const double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const double uv = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    const double c = uu > 0.0 && vv > 0.0 ? std::clamp(uv / std::sqrt(uu * vv), -1.0, 1.0) : 1.0;
    const double s4 = Sq(0.5 * (1.0 - c));
    // Faded in below the donor threshold, off towards the cut-off.
    const double sw = swBO * RampUp(kHBondCut - r, 0.0, kHBondCut - S.hbOn);
    const double eh = sw * rec.phb1 * fBO * s4 * std::exp(-rec.phb3 * (rec.rhb / r + r / rec.rhb - 2.0));
    T.Ehbond += eh;
    if (C.debug)
      FWrite(os, "(I5,5X,I3,3X,I3,' -',I3,' ..',I3,5X,2F15.5)",
             {static_cast<int>(k) + 1, h.t + 1, h.X + 1, h.H + 1, h.Y + 1, eh});
  }
  if (C.debug) FWrite(os, "(' EhbondTot =',F20.5)", {T.Ehbond});

  // C2 correction: every carbon-carbon entry of a carbon, with that
  // carbon's own Delta, so each bond counts from both of its atoms.
  T.Ec2 = 0.0;
  if (C.debug) os << "\nC2 corrections:\n";
  for (int i = 0; i < NAt; ++i) {
    if (iZ[i] != 6) continue;
    double last = 0.0;
    for (int e = S.Nbr1[i]; e < S.Nbr1[i + 1]; ++e) {
      const ReaxNbr& n = S.Nbr2[e];
      if (n.ibondtyp < 0 || iZ[n.j % NAt] != 6) continue;
      const double Di = S.Delta[i];
      const double x = n.BO - 3.0 - Di - 0.04 * Sq(Sq(Di));
      last = x > 0.0 ? G.ck2 * x * x : 0.0;
      T.Ec2 += last;
    }
    if (C.debug) FWrite(os, "(I5,5X,F20.5)", {i + 1, last});
  }
  if (C.debug) FWrite(os, "(' Ec2Tot = ',F20.5)", {T.Ec2});

  // Triple-bond correction, once per carbon-oxygen bond.
  T.Etrip = 0.0;
  for (int i = 0; i < NAt; ++i) {
    for (int e = S.Nbr1[i]; e < S.Nbr1[i + 1]; ++e) {
      const ReaxNbr& n = S.Nbr2[e];
      if (n.ibondtyp < 0 || n.iPerm >= 0) continue;
      const int j = n.j % NAt;
      const int zi = iZ[i], zj = iZ[j];
      if (!((zi == 6 && zj == 8) || (zi == 8 && zj == 6))) continue;
      const double BO = n.BO;
      T.Etrip += G.ptrip1 * std::exp(-G.ptrip2 * Sq(BO - 2.5)) *
                 (std::exp(-G.ptrip4 * (S.SumBO[i] - BO)) + std::exp(-G.ptrip4 * (S.SumBO[j] - BO))) /
                 (1.0 + 25.0 * std::exp(G.ptrip3 * (S.Delta[i] + S.Delta[j])));
    }
  }
  if (C.debug) {
    os << "\nTriple bond C=O corrections:\n";
    FWrite(os, "(' EtripTot =',F20.5)", {T.Etrip});
  }
}

}  // namespace torvan
