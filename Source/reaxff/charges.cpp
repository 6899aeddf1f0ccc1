// ReaxFF charge models: EEM with one total charge per fragment, QEq with one
// total charge, and ACKS2 with bond-softness potentials.
#include <cmath>
#include <string>
#include <vector>

#include "control/fortformat.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/elements.h"
#include "energy/geometry.h"
#include "localopt/lu.h"
#include "reaxff/reaxenergy.h"

namespace torvan {
namespace {

// Distance of atoms i and j of the current structure, minimum image; the
// energy's distance matrix when it is in place.
double Dist(const ReaxContext& C, int i, int j) {
  const int n = C.NAt;
  const std::vector<double>& D = C.S.ReaxDist;
  // Only the size tells whether the matrix is in place, so a matrix of n*n values has to belong to
  // the current geometry.
  if (static_cast<int>(D.size()) == n * n) return D[i + static_cast<size_t>(j) * n];
  return AtomDistanceMinImage(i, j, C.cs.Xyz.data());
}

// Shielded, tapered interaction matrix of the charges into the upper left
// n x n block of A (leading dimension ld).
void InteractionMatrix(const ReaxContext& C, double* A, int ld) {
  const ReaxParamSet& P = C.P;
  const int n = C.NAt;
  const double swb = P.Gen.swb;
  for (int i = 0; i < n; ++i) {
    const int ti = C.type[i];
    // Twice etaEEM, because the row is the derivative of the energy term etaEEM q^2 that
    // PolarisationEnergy sums.
    A[i + static_cast<size_t>(i) * ld] = 2.0 * P.Atom[ti].etaEEM;
    for (int j = 0; j < i; ++j) {
      const double r = Dist(C, i, j);
      const double g = P.Pair.PairGamma[P.Pair.Idx(ti, C.type[j])];
      // The cube root tends to r at long range, while a positive g keeps the entry finite as r
      // goes to 0. From swb on the pair does not interact at all.
      const double h = r < swb ? 14.4 * TaperPoly(r, swb) / std::cbrt(r * r * r + g) : 0.0;
      A[i + static_cast<size_t>(j) * ld] = h;
      A[j + static_cast<size_t>(i) * ld] = h;
    }
  }
}

// Sums only the atoms' own terms chiEEM q + etaEEM q^2, without the pair interaction. An atom with
// chiEEM = 5, etaEEM = 7 and q = 0.1 adds 0.5 + 0.07 = 0.57 before the conversion to kcal.
double PolarisationEnergy(const ReaxContext& C) {
  const ReaxParamSet& P = C.P;
  const CurStructure& cs = C.cs;
  double s = 0.0;
  for (int i = 0; i < C.NAt; ++i) {
    const ReaxAtom& A = P.Atom[C.type[i]];
    s += A.chiEEM * cs.Q[i] + A.etaEEM * cs.Q[i] * cs.Q[i];
  }
  return C.phys.EvToKcal * s;
}

// Rows of the matrix A (order m) each with its right-hand side values.
void PrintSystem(std::ostream& os, const std::string& layout, int m, const double* A,
                 const std::vector<const double*>& rhs) {
  // A is stored by columns, so a printed row steps through it with stride m. The layout needs room
  // for the row number, m matrix values and one value per right-hand side.
  std::vector<FArg> args;
  for (int i = 0; i < m; ++i) {
    args.clear();
    args.emplace_back(i + 1);
    for (int j = 0; j < m; ++j) args.emplace_back(A[i + static_cast<size_t>(j) * m]);
    for (const double* b : rhs) args.emplace_back(b[i]);
    FWrite(os, layout, args);
  }
}

}  // namespace

// Solves H s = -chiEEM and H t = -1 with one factorisation, then mixes the two solutions so that
// the charges add up to QTot. Without atoms it returns early and leaves Epol as it was.
void QEqCharges(const ReaxContext& C, double QTot, double& Epol) {
  const ReaxParamSet& P = C.P;
  CurStructure& cs = C.cs;
  const int n = C.NAt;
  if (n <= 0) return;
  // Scratch storage shared with other energy terms, such as the overcoordination sums: its old
  // contents are lost here.
  std::vector<double>& H = C.S.work;
  H.assign(static_cast<size_t>(n) * n, 0.0);
  InteractionMatrix(C, H.data(), n);
  std::vector<double> s(n), t(n, -1.0);
  for (int i = 0; i < n; ++i) s[i] = -P.Atom[C.type[i]].chiEEM;

  std::ostream& os = Unit(6);
  const std::string layout = "(I5,5X," + std::to_string(n) + "F12.6,5X,2F12.6)";
  // Printed before the solve, since the factors and solutions then overwrite H, s and t.
  PrintSystem(os, layout, n, H.data(), {s.data(), t.data()});

  std::vector<int> indx(n);
  double d = 1.0;
  LU_Decomposition(n, H.data(), n, indx.data(), d);
  LU_BackSubstitution(n, H.data(), n, indx.data(), s.data());
  LU_BackSubstitution(n, H.data(), n, indx.data(), t.data());
  double ss = 0.0, st = 0.0;
  for (int i = 0; i < n; ++i) {
    ss += s[i];
    st += t[i];
  }
  // The sum of s - w t is ss - w st, which this w makes equal to QTot. With ss = 0.3, st = -0.5
  // and QTot = 0, w is -0.6 and the sum is 0.3 - 0.3 = 0.
  const double w = (ss - QTot) / st;
  os << '\n';
  for (int i = 0; i < n; ++i) {
    cs.Q[i] = s[i] - w * t[i];
    FWrite(os, "(I5,F15.8)", {i + 1, cs.Q[i]});
  }
  Epol = PolarisationEnergy(C);
}

// Solves for the charges and one multiplier per fragment in a single system of order n + nfrag.
// QFrag holds the wanted fragment charges on entry and the sums of the solved charges on return;
// iFrag counts fragments from 1.
void QEqFragCharges(const ReaxContext& C, int nfrag, std::vector<double>& QFrag, const std::vector<int>& iFrag,
                    double& Epol) {
  const ReaxParamSet& P = C.P;
  CurStructure& cs = C.cs;
  const int n = C.NAt;
  if (n <= 0) return;
  nfrag = std::max(nfrag, 0);
  // A fragment without atoms leaves its constraint row empty: the system is
  // singular, and the solver stops as it would on the whole matrix (without
  // first allocating it for a fragment number far beyond the atom count).
  {
    const int upto = std::min(nfrag, n);
    std::vector<char> used(upto + 1, 0);
    for (int i = 0; i < n; ++i)
      if (iFrag[i] >= 1 && iFrag[i] <= upto) used[iFrag[i]] = 1;
    // More fragments than atoms means at least one is empty. Setting this first also keeps the
    // loop below from reading past the end of used.
    bool empty = nfrag > n;
    for (int k = 1; k <= nfrag && !empty; ++k) empty = !used[k];
    if (empty) {
      double zero = 0.0, d = 1.0;
      int indx = 0;
      LU_Decomposition(1, &zero, 1, &indx, d);
    }
  }
  const int m = n + nfrag;
  std::vector<double>& A = C.S.work;
  A.assign(static_cast<size_t>(m) * m, 0.0);
  InteractionMatrix(C, A.data(), m);
  std::vector<double> b(m);
  for (int i = 0; i < n; ++i) {
    b[i] = -P.Atom[C.type[i]].chiEEM;
    const int k = iFrag[i];
    if (k >= 1 && k <= nfrag) {
      // The row adds up the charges of fragment k, the column puts its multiplier into the atom's
      // equation. An atom with a number outside 1..nfrag gets neither, so no total binds its
      // charge.
      A[(n + k - 1) + static_cast<size_t>(i) * m] = 1.0;
      A[i + static_cast<size_t>(n + k - 1) * m] = -1.0;
    }
  }
  for (int k = 0; k < nfrag; ++k) b[n + k] = QFrag[k];

  const bool debug = C.debug;
  std::ostream& os = C.os;
  if (debug) PrintSystem(os, "(I5,5X," + std::to_string(m) + "F10.4,5X,F10.4)", m, A.data(), {b.data()});

  std::vector<int> indx(m);
  double d = 1.0;
  LU_Decomposition(m, A.data(), m, indx.data(), d);
  LU_BackSubstitution(m, A.data(), m, indx.data(), b.data());
  for (int i = 0; i < n; ++i) cs.Q[i] = b[i];
  for (int k = 0; k < nfrag; ++k) QFrag[k] = 0.0;
  for (int i = 0; i < n; ++i)
    if (iFrag[i] >= 1 && iFrag[i] <= nfrag) QFrag[iFrag[i] - 1] += cs.Q[i];

  if (debug) {
    os << '\n';
    double qt = 0.0;
    for (int i = 0; i < n; ++i) {
      FWrite(os, "(I5,F15.8)", {i + 1, cs.Q[i]});
      qt += cs.Q[i];
    }
    FWrite(os, "('Qtot:',F15.8)", {qt});
  }
  Epol = PolarisationEnergy(C);
}

// The unknowns are n charges, the multiplier of the total charge, n potentials and the multiplier
// of their sum, in this order. For n = 2 the order is 6, with mu = 2, u0 = 3 and lam = 5.
void ACKS2Charges(const ReaxContext& C, double QTot, double& Epol) {
  const ReaxParamSet& P = C.P;
  CurStructure& cs = C.cs;
  const int n = C.NAt;
  if (n <= 0) return;
  const double a2b = C.phys.AngToBohr;
  const int m = 2 * n + 2;
  const int mu = n, u0 = n + 1, lam = 2 * n + 1;
  std::vector<double>& A = C.S.work;
  A.assign(static_cast<size_t>(m) * m, 0.0);
  auto at = [&A, m](int i, int j) -> double& { return A[i + static_cast<size_t>(j) * m]; };
  std::vector<double> b(m, 0.0);
  // The charges found on entry are the reference of the model, copied before the solution replaces
  // them. A second call starting from the first one's result therefore solves a different system.
  std::vector<double> Q0(cs.Q.begin(), cs.Q.begin() + n);

  // Bond-softness radius of each atom.
  std::vector<double> bsr(n);
  for (int i = 0; i < n; ++i) bsr[i] = 2.5 * a2b * AtomRad(cs.iZ[i]);

  for (int i = 0; i < n; ++i) {
    const int ti = C.type[i];
    const ReaxAtom& Ai = P.Atom[ti];
    at(i, i) = Ai.etaEEM;
    b[i] = Ai.etaEEM * Q0[i] - Ai.chiEEM;
    at(mu, i) = at(i, mu) = 1.0;
    at(i, u0 + i) = at(u0 + i, i) = 1.0;
    at(lam, u0 + i) = at(u0 + i, lam) = 1.0;
    // Row u0 + i ties the charge to its reference: q plus the softness terms and the multiplier
    // lam equals Q0.
    b[u0 + i] = Q0[i];
    for (int j = 0; j < i; ++j) {
      const double Rb = Dist(C, i, j) * a2b;
      const double g = P.Pair.PairGamma[P.Pair.Idx(ti, C.type[j])];
      at(i, j) = at(j, i) = 0.55 / std::cbrt(Rb * Rb * Rb + g);
      const double d = 0.5 * (bsr[i] + bsr[j]) * a2b;
      const double x = Rb / d;
      // The softness vanishes at x = 0 and x = 1, so a pair drops out smoothly at its cut-off. At
      // x = 0.5 it is 548.6451 * 0.125 * 0.015625, about 1.07.
      if (x < 1.0) {
        const double om = 1.0 - x, om2 = om * om;
        const double X = 548.6451 * x * x * x * (om2 * om2 * om2);
        at(u0 + i, u0 + j) = at(u0 + j, u0 + i) = X;
        // Taking X off both diagonals makes each row of the softness block sum to zero, so a
        // uniform shift of the potentials has no effect there. The row lam, which sets their sum
        // to zero, fixes that shift.
        at(u0 + i, u0 + i) -= X;
        at(u0 + j, u0 + j) -= X;
      }
    }
  }
  b[mu] = QTot;
  b[lam] = 0.0;

  const bool print = C.iOutMode > 0 && C.iPrintLevel > 0;
  std::ostream& os = Unit(6);
  if (print) {
    os << "\n ACKS2 matrix:\n";
    PrintSystem(os, "(I5,5X," + std::to_string(m) + "F10.4,5X,F10.4)", m, A.data(), {b.data()});
  }
  std::vector<int> indx(m);
  double dd = 1.0;
  LU_Decomposition(m, A.data(), m, indx.data(), dd);
  LU_BackSubstitution(m, A.data(), m, indx.data(), b.data());
  // Only the first n values of the solution are charges; the potentials and multipliers are
  // dropped.
  for (int i = 0; i < n; ++i) cs.Q[i] = b[i];
  Epol = PolarisationEnergy(C);

  if (print) {
    const StoredStructure& st = C.stored;
    os << "\n ACKS2 charges\n";
    double qt = 0.0, q1 = 0.0, q2 = 0.0;
    for (int i = 0; i < n; ++i) {
      FWrite(os, "(I5,2X,F15.6)", {i + 1, cs.Q[i]});
      qt += cs.Q[i];
      // Atoms beyond the end of StrFrag count as fragment 0 and enter only the total.
      const int f = i < static_cast<int>(st.StrFrag.size()) ? st.StrFrag[i] : 0;
      if (f == 1) q1 += cs.Q[i];
      if (f == 2) q2 += cs.Q[i];
    }
    FWrite(os, "('Qtot:',G15.8)", {qt});
    FWrite(os, "('Q1  :',G15.8)", {q1});
    FWrite(os, "('Q2  :',G15.8)", {q2});
    FWrite(os, "(' Epol',G20.6)", {Epol});
  }
}

}  // namespace torvan
