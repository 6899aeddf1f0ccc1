// Numerical Hessian, mass weighting, normal modes and vibrational frequencies.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "control/constants.h"
#include "control/fortformat.h"
#include "control/matrixprint.h"
#include "control/optvec.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/energy.h"
#include "energy/geometry.h"
#include "energy/state.h"
#include "localopt/fineopt.h"
#include "localopt/jacobi.h"
#include "localopt/kernels.h"
#include "localopt/localopt.h"
#include "localopt/state.h"

namespace torvan {
namespace {

constexpr double kRigidTol = 1e-6;  // remainder of a dropped rotation, against the largest

// Atom (0-based) behind every variable: x, y, z of all atoms, or, for a
// Cartesian structure with frozen atoms, its free components in atom order.
// Returns false when the variables are not Cartesian coordinates of atoms.
bool VariableAtoms(int n, std::vector<int>& atom, std::vector<int>& axis) {
  const auto& cs = gCtl.cur;
  atom.resize(n);
  axis.resize(n);
  if (cs.iOptCoord != Coord::Cartesian) return false;
  if (n == 3 * cs.NAt) {
    for (int j = 0; j < n; ++j) {
      atom[j] = j / 3;
      axis[j] = j % 3;
    }
    return true;
  }
  if (cs.Fix.size() < 3 * static_cast<size_t>(cs.NAt)) return false;
  int j = 0;
  for (int a = 0; a < cs.NAt; ++a)
    for (int k = 0; k < 3; ++k) {
      if (cs.Fix[3 * a + k]) continue;
      if (j >= n) return false;
      atom[j] = a;
      axis[j] = k;
      ++j;
    }
  return j == n;
}

std::string MassText(double m) {
  std::string t = FmtF(m, 15, 5);
  return t.substr(std::min(t.find_first_not_of(' '), t.size()));
}

std::string Label10(std::string_view s) { return FixedText(s, 10); }

// Orthonormal mass-weighted displacements of the current structure as a
// whole (translations along x, y, z, rotations about the axes through its
// centre of mass) into the columns of T (n x k), k returned: 6, 5 for a
// linear structure, 3 for one atom; 0 unless every Cartesian coordinate is a
// variable and nothing holds the structure in place (a periodic cell or
// frozen atoms).
int RigidMotions(int n, const int* atom, std::vector<double>& T) {
  const auto& cs = gCtl.cur;
  if (n != 3 * cs.NAt || cs.iOptCoord != Coord::Cartesian || cs.AnyFixed() || gCtl.box.AnyPeriodic()) return 0;
  for (int j = 0; j < n; ++j)
    if (atom[j] != j / 3) return 0;
  const size_t nn = static_cast<size_t>(n);
  double com[3] = {0.0, 0.0, 0.0}, mtot = 0.0;
  for (int a = 0; a < cs.NAt; ++a) {
    mtot += cs.Mass[a];
    for (int k = 0; k < 3; ++k) com[k] += cs.Mass[a] * cs.Xyz[3 * a + k];
  }
  for (double& c : com) c /= mtot;
  std::vector<double> cand(6 * nn, 0.0);
  for (int a = 0; a < cs.NAt; ++a) {
    const double sm = std::sqrt(cs.Mass[a]);
    const double r[3] = {cs.Xyz[3 * a] - com[0], cs.Xyz[3 * a + 1] - com[1], cs.Xyz[3 * a + 2] - com[2]};
    for (int k = 0; k < 3; ++k) {
      cand[3 * a + k + k * nn] = sm;
      // e_k x r
      double* rot = cand.data() + (3 + k) * nn + 3 * a;
      const int k1 = (k + 1) % 3, k2 = (k + 2) % 3;
      rot[k2] = sm * r[k1];
      rot[k1] = -sm * r[k2];
    }
  }
  // Gram-Schmidt, twice per vector. A rotation whose remainder is small
  // against the largest rotation (about the axis of a linear structure, or
  // any rotation of one atom) is no motion of its own and is dropped.
  double scale = 0.0;
  for (int c = 3; c < 6; ++c) scale = std::max(scale, std::sqrt(DotProduct(n, &cand[c * nn], &cand[c * nn])));
  T.clear();
  int k = 0;
  for (int c = 0; c < 6; ++c) {
    double* v = &cand[c * nn];
    for (int pass = 0; pass < 2; ++pass)
      for (int b = 0; b < k; ++b) Axpy(n, -DotProduct(n, &T[b * nn], v), &T[b * nn], 1, v, 1);
    const double norm = std::sqrt(DotProduct(n, v, v));
    if (c >= 3 && !(norm > kRigidTol * scale)) continue;
    T.insert(T.end(), v, v + nn);
    for (size_t i = 0; i < nn; ++i) T[k * nn + i] /= norm;
    ++k;
  }
  return k;
}

// H := P H P with P = I - T T^T, the weighted Hessian without the k rigid
// motions: H - C T^T - T C^T with C = H T - T (T^T H T) / 2.
void ProjectOut(int n, int k, const double* T, double* H) {
  const size_t nn = static_cast<size_t>(n);
  std::vector<double> C(nn * k, 0.0), S(static_cast<size_t>(k) * k, 0.0);
  for (int a = 0; a < k; ++a)
    for (size_t j = 0; j < nn; ++j) Axpy(n, T[a * nn + j], H + j * nn, 1, &C[a * nn], 1);
  for (int a = 0; a < k; ++a)
    for (int b = 0; b < k; ++b) S[a + b * k] = DotProduct(n, T + a * nn, &C[b * nn]);
  for (int b = 0; b < k; ++b)
    for (int a = 0; a < k; ++a) Axpy(n, -0.5 * S[a + b * k], T + a * nn, 1, &C[b * nn], 1);
  for (size_t j = 0; j < nn; ++j)
    for (size_t i = 0; i < nn; ++i) {
      double d = 0.0;
      for (int a = 0; a < k; ++a) d += C[a * nn + i] * T[a * nn + j] + T[a * nn + i] * C[a * nn + j];
      H[i + j * nn] -= d;
    }
}

// The k eigenvectors (columns of V) that lie most in the rigid-motion space
// get the eigenvalue 0 exactly; D and V are then sorted ascending again.
void ZeroRigidModes(int n, int k, const double* T, double* D, double* V) {
  const size_t nn = static_cast<size_t>(n);
  std::vector<double> overlap(nn, 0.0);
  for (size_t c = 0; c < nn; ++c)
    for (int a = 0; a < k; ++a) {
      const double p = DotProduct(n, T + a * nn, V + c * nn);
      overlap[c] += p * p;
    }
  std::vector<size_t> order(nn);
  std::iota(order.begin(), order.end(), size_t{0});
  std::partial_sort(order.begin(), order.begin() + k, order.end(),
                    [&](size_t x, size_t y) { return overlap[x] > overlap[y]; });
  for (int a = 0; a < k; ++a) D[order[a]] = 0.0;
  // NaN last, so that a broken Hessian sorts without harm.
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t x, size_t y) { return D[x] < D[y] || (!std::isnan(D[x]) && std::isnan(D[y])); });
  std::vector<double> Ds(D, D + nn), Vs(V, V + nn * nn);
  for (size_t c = 0; c < nn; ++c) {
    D[c] = Ds[order[c]];
    std::copy(Vs.begin() + order[c] * nn, Vs.begin() + (order[c] + 1) * nn, V + c * nn);
  }
}

}  // namespace

void HessianFreq(int n, double* X) {
  auto& cs = gCtl.cur;
  auto& vib = gLoc.vib;
  if (n < 1) {
    vib.Freq.clear();
    vib.VibMode.clear();
    vib.HessW.clear();
    vib.nVar = 0;
    vib.NimFreqLast = 0;
    return;
  }
  std::vector<int> atom, axis;
  if (!VariableAtoms(n, atom, axis))
    FatalError(" ERROR! Vibrational frequencies need the Cartesian coordinates of the atoms as variables: " +
               std::to_string(n) + " variables for " + std::to_string(cs.NAt) + " atoms.");
  CheckPositiveMasses();

  ++vib.nAnalyses;
  const size_t nn = static_cast<size_t>(n) * n;
  std::vector<double> H(nn), V(nn), D(n);
  NumHessian(n, X, H.data());
  vib.Freq.resize(n);
  vib.HessW.resize(nn);
  HessianFrequencies(n, H.data(), atom.data(), D.data(), V.data(), vib.Freq.data(), vib.HessW.data());
  vib.nVar = n;
  vib.VibMode.swap(V);

  if (gCtl.run.iOutMode > 0) {
    std::ostream& os = Unit(kStructureReport);
    std::vector<std::string> rlabel(n);
    for (int j = 0; j < n; ++j) {
      std::string lbl = axis[j] == 0 && atom[j] < static_cast<int>(cs.AtomLbl.size()) ? Label10(cs.AtomLbl[atom[j]])
                                                                                      : std::string(10, ' ');
      lbl[8] = "XYZ"[axis[j]];
      rlabel[j] = lbl;
    }
    FWrite(os,
           "(/,' Vibrational frequencies (cm-1) and mass-weighted cartesian modes of normal vibrations (3N "
           "vectors):')");
    const int hkind[2] = {1, 0};
    const std::string hlabel[1] = {std::string(10, ' ')};
    PrintLabelledMatrix(kStructureReport, 10, 3, 10, 1, n, 1, n, 0, hkind, vib.Freq.data(), nullptr, nullptr,
                        vib.VibMode.data(), 10, hlabel, rlabel.data());
    FWrite(os, "(/,' Atomic masses (amu) and vibrationals frequencies (cm-1):')");
    for (int a = 0; a < cs.NAt; ++a) {
      const std::string lbl = Label10(a < static_cast<int>(cs.AtomLbl.size()) ? cs.AtomLbl[a] : "");
      std::vector<FArg> row{a + 1, lbl, cs.Mass[a]};
      for (int k = 3 * a; k < 3 * a + 3 && k < n; ++k) row.emplace_back(vib.Freq[k]);
      FWrite(os, "(I5,2X,A10,F15.5,5X,3F15.5)", row);
    }
    os << '\n';
  }

  int nim = 0;
  for (int k = 0; k < n; ++k)
    if (vib.Freq[k] < -1.0) ++nim;
  vib.NimFreqLast = nim;
  // Frequencies that are not numbers (a Hessian that overflowed) are named
  // in the job's closing warning.
  if (!AllFinite(vib.Freq.begin(), vib.Freq.end())) gCtl.store.MarkNaNResult();

  if (gCtl.run.iOutMode > 0) {
    if (nim > 0) FWrite(Unit(kStructureReport), "(' Number of imaginary frequencies:  ',I6,/)", {nim});
    if (gEn.es.NLmpCalls > 0)
      FWrite(Unit(kStructureReport), "(' LAMMPS calls in hessian calc = ',I6,/)", {gEn.es.NLmpCalls});
  }
}

void HessianFreqEntry(int n, double* X) { HessianFreq(n, X); }

void CheckPositiveMasses() {
  const auto& cs = gCtl.cur;
  for (int a = 0; a < cs.NAt; ++a)
    if (!(cs.Mass[a] > 0.0)) {
      std::string lbl = a < static_cast<int>(cs.AtomLbl.size()) ? cs.AtomLbl[a] : std::string();
      while (!lbl.empty() && lbl.back() == ' ') lbl.pop_back();
      FatalError(" ERROR! Atom " + std::to_string(a + 1) + (lbl.empty() ? "" : " (" + lbl + ")") + " has mass " +
                 MassText(cs.Mass[a]) + " amu: vibrational frequencies need positive masses.");
    }
}

void HessianFrequencies(int n, double* H, const int* atom, double* D, double* V, double* Freq, double* HessW) {
  const auto& mass = gCtl.cur.Mass;
  const size_t nn = static_cast<size_t>(std::max(n, 0));
  std::vector<double> w(nn);
  for (size_t j = 0; j < nn; ++j) w[j] = 1.0 / std::sqrt(mass[atom[j]]);
  // The symmetric part of the difference Hessian, weighted.
  for (size_t k = 0; k < nn; ++k)
    for (size_t j = 0; j <= k; ++j) {
      const double s = 0.5 * (H[j + k * nn] + H[k + j * nn]) * w[j] * w[k];
      H[j + k * nn] = H[k + j * nn] = s;
    }
  if (HessW) std::copy(H, H + nn * nn, HessW);
  std::vector<double> T;
  const int nrigid = RigidMotions(n, atom, T);
  if (nrigid > 0) ProjectOut(n, nrigid, T.data(), H);
  int nrot = 0;
  jacobi(H, n, n, D, V, nrot, 1);
  if (nrigid > 0) ZeroRigidModes(n, nrigid, T.data(), D, V);
  for (size_t k = 0; k < nn; ++k) {
    const double s = D[k] < 0.0 ? -1.0 : 1.0;
    Freq[k] = kFreqFactor * s * std::sqrt(std::fabs(D[k]));
  }
}

}  // namespace torvan
