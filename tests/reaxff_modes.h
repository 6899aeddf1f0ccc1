// Normal modes of a Hessian and the pairing of two mode sets by eigenvector
// overlap, for comparing this program's frequencies with LAMMPS' at nearby
// geometries (two lists sorted by frequency pair different modes wherever a
// stretch moves past another).
#pragma once

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "control/state.h"
#include "energy/elements.h"
#include "localopt/localopt.h"

namespace torvan::testing_modes {

// Frequencies (cm-1, ascending) and the mass-weighted modes (column k of
// V, n x n, that of F[k]) of the Hessian H (n x n, any order of its halves)
// at X (the current structure's coordinates become X) with its masses; the
// rigid motions have F 0.
struct Modes {
  std::vector<double> F, V;
  size_t n() const { return F.size(); }
  const double* mode(size_t k) const { return &V[k * F.size()]; }
};

inline Modes ModesOf(const std::vector<double>& X, std::vector<double> H) {
  const size_t n = X.size();
  std::copy(X.begin(), X.end(), gCtl.cur.Xyz.begin());
  std::vector<double> D(n), V(n * n), F(n);
  std::vector<int> atom(n);
  for (size_t j = 0; j < n; ++j) atom[j] = static_cast<int>(j / 3);
  HessianFrequencies(static_cast<int>(n), H.data(), atom.data(), D.data(), V.data(), F.data());
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return F[a] < F[b]; });
  Modes m{std::vector<double>(n), std::vector<double>(n * n)};
  for (size_t k = 0; k < n; ++k) {
    m.F[k] = F[order[k]];
    std::copy(&V[order[k] * n], &V[order[k] * n] + n, &m.V[k * n]);
  }
  return m;
}

// |<a_i, b_j>| of two unit modes.
inline double Overlap(const Modes& a, size_t i, const Modes& b, size_t j) {
  double s = 0.0;
  for (size_t k = 0; k < a.n(); ++k) s += a.mode(i)[k] * b.mode(j)[k];
  return std::fabs(s);
}

// For each vibrational mode of a (F not 0), the mode of b it pairs with:
// the pairs of largest overlap first, each mode of b taken once (-1: none
// left). Rigid motions (F 0) pair with nothing.
inline std::vector<int> PairByOverlap(const Modes& a, const Modes& b) {
  std::vector<std::pair<double, std::pair<size_t, size_t>>> all;
  for (size_t i = 0; i < a.n(); ++i)
    for (size_t j = 0; j < b.n(); ++j)
      if (a.F[i] != 0.0 && b.F[j] != 0.0) all.push_back({Overlap(a, i, b, j), {i, j}});
  std::stable_sort(all.begin(), all.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  std::vector<int> pair(a.n(), -1);
  std::vector<char> taken(b.n(), 0);
  for (const auto& [ov, ij] : all)
    if (pair[ij.first] < 0 && !taken[ij.second]) {
      pair[ij.first] = static_cast<int>(ij.second);
      taken[ij.second] = 1;
    }
  return pair;
}

// Whether frequency f matches the reference r: within 3 % above 400 cm-1,
// within 25 cm-1 below.
inline bool FrequencyMatches(double f, double r) {
  return std::fabs(r) > 400.0 ? std::fabs(f - r) <= 0.03 * std::fabs(r) : std::fabs(f - r) <= 25.0;
}

inline int ImaginaryModes(const Modes& m) {
  return static_cast<int>(std::count_if(m.F.begin(), m.F.end(), [](double v) { return v < -1.0; }));
}

// The atomic number of an element symbol (0: none).
inline int AtomicNumberOf(const std::string& el) {
  for (int z = 1; z <= 99; ++z) {
    std::string s = AtomSym(z);
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    if (s == el) return z;
  }
  return 0;
}

// A case of tests/data/localopt/reaxff_lammps_modes.txt: the molecule at
// LAMMPS' minimum with its force field's tag (cho, rdx), LAMMPS' energy
// there and the same with the polarisation at 23.060549 kcal/mol per eV,
// the Hessian of its forces (full, n x n) and its frequencies (ascending),
// each flagged where LAMMPS' two steps and the molecule turned in space
// agree on it.
struct LammpsCase {
  std::string name, ffield;
  std::vector<int> Z;
  std::vector<double> xyz, H, F;
  double pe = 0.0, energy = 0.0;
  std::vector<char> stable;
};

inline void PrintTo(const LammpsCase& c, std::ostream* os) { *os << c.name << ' ' << c.ffield; }

inline std::vector<LammpsCase> ReadLammpsCases(const std::string& path) {
  std::ifstream in(path);
  std::vector<LammpsCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("CASE ", 0) != 0) continue;
    LammpsCase c;
    size_t nat = 0;
    std::istringstream(line.substr(5)) >> c.name >> c.ffield >> nat >> c.pe >> c.energy;
    for (size_t a = 0; a < nat && std::getline(in, line); ++a) {
      std::istringstream w(line);
      std::string el;
      double x = 0.0, y = 0.0, z = 0.0;
      w >> el >> x >> y >> z;
      c.Z.push_back(AtomicNumberOf(el));
      c.xyz.insert(c.xyz.end(), {x, y, z});
    }
    const size_t n = 3 * nat;
    for (size_t k = 0; k < n && std::getline(in, line); ++k) {
      std::istringstream w(line);
      double f = 0.0;
      int s = 0;
      w >> f >> s;
      c.F.push_back(f);
      c.stable.push_back(static_cast<char>(s));
    }
    c.H.assign(n * n, 0.0);
    for (size_t i = 0; i < n && std::getline(in, line); ++i) {
      std::istringstream w(line);
      for (size_t j = i; j < n; ++j) {
        w >> c.H[i + j * n];
        c.H[j + i * n] = c.H[i + j * n];
      }
    }
    cases.push_back(c);
  }
  return cases;
}

}  // namespace torvan::testing_modes
