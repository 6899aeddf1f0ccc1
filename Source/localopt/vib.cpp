// Numerical Hessian, mass weighting, normal modes and vibrational frequencies.
#include <cmath>
#include <string>
#include <vector>

#include "control/constants.h"
#include "control/fortformat.h"
#include "control/matrixprint.h"
#include "control/optvec.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/energy.h"
#include "energy/state.h"
#include "localopt/fineopt.h"
#include "localopt/jacobi.h"
#include "localopt/localopt.h"
#include "localopt/state.h"

namespace torvan {
namespace {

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

  const size_t nn = static_cast<size_t>(n) * n;
  std::vector<double> H(nn), V(nn), D(n);
  NumHessian(n, X, H.data());
  vib.Freq.resize(n);
  HessianFrequencies(n, H.data(), atom.data(), D.data(), V.data(), vib.Freq.data());
  vib.nVar = n;
  vib.VibMode.swap(V);
  vib.HessW.swap(H);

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
    PrintLabelledMatrix(kStructureReport, 10, 3, 10, 1, n, 1, n, 0, hkind, vib.Freq.data(), nullptr, nullptr, vib.VibMode.data(), 10,
                        hlabel, rlabel.data());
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

  if (gCtl.run.iOutMode > 0) {
    if (nim > 0) FWrite(Unit(kStructureReport), "(' Number of imaginary frequencies:  ',I6,/)", {nim});
    if (gEn.es.NLmpCalls > 0) FWrite(Unit(kStructureReport), "(' LAMMPS calls in hessian calc = ',I6,/)", {gEn.es.NLmpCalls});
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

void HessianFrequencies(int n, double* H, const int* atom, double* D, double* V, double* Freq) {
  const auto& mass = gCtl.cur.Mass;
  std::vector<double> w(static_cast<size_t>(std::max(n, 0)));
  for (int j = 0; j < n; ++j) w[j] = 1.0 / std::sqrt(mass[atom[j]]);
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j) H[j + static_cast<size_t>(k) * n] = H[j + static_cast<size_t>(k) * n] * w[j] * w[k];
  int nrot = 0;
  jacobi(H, n, n, D, V, nrot, 1);
  for (int k = 0; k < n; ++k) {
    const double s = D[k] < 0.0 ? -1.0 : 1.0;
    Freq[k] = kFreqFactor * s * std::sqrt(std::fabs(D[k]));
  }
}

}  // namespace torvan
