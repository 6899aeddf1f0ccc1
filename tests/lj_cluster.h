// A Lennard-Jones argon cluster as the current structure, without an input
// file, for tests and benchmarks of the optimisers.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "control/state.h"
#include "energy/state.h"
#include "localopt/state.h"
#include "structure_setup.h"

namespace torvan::testing_lj {

constexpr double kArMass = 39.948;

// Fresh run state; structure record 0 with the task and OptMaxCyc 100000; nat
// atoms of Z 18 at xyz (zeros when xyz is empty), every coordinate free and
// Cartesian; the LJ potential (epsilon 1, the given sigma) alone in the table;
// built-in energies with analytic gradients; no structure report.
inline void LoadLJCluster(int nat, const std::vector<double>& xyz, double sigma = 1.0, double mass = kArMass,
                          StrTask task = StrTask::FOPT) {
  testing_structure::LoadStructure("", std::vector<int>(nat, 18), xyz, task, mass);
  auto& pt = gEn.pot;
  pt.NPot = 1;
  pt.PotDef_[0].iPotType = 3;
  pt.PotDef_[0].iPotAtoms = {18, 18, 0, 0};
  pt.PotDef_[0].NumPar = 2;
  pt.Par[0] = {1.0, sigma};
  pt.ParOpt[0] = {0, 0};
  pt.PotCut[0] = {0.0, 0.0, 0.0, 0.0};
}

// Uniform points in a ball of radius (3N/4pi)^(1/3)*1.1 (reduced units), with
// no lower bound on the distances, so that some atoms nearly overlap.
inline std::vector<double> RandomBallStart(int nat, unsigned seed) {
  const double R = std::cbrt(3.0 * nat / (4.0 * M_PI)) * 1.1;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-R, R);
  std::vector<double> x;
  while (static_cast<int>(x.size()) < 3 * nat) {
    double p[3] = {u(gen), u(gen), u(gen)};
    if (p[0] * p[0] + p[1] * p[1] + p[2] * p[2] <= R * R) x.insert(x.end(), p, p + 3);
  }
  return x;
}

// The 13-atom icosahedron: a central atom at the origin and twelve vertices
// at distance R.
inline std::vector<double> Icosahedron13(double R) {
  const double phi = (1.0 + std::sqrt(5.0)) / 2.0;
  const double scale = R / std::sqrt(1.0 + phi * phi);
  std::vector<double> v = {0.0, 0.0, 0.0};
  for (int s1 : {-1, 1})
    for (int s2 : {-1, 1}) {
      const double a = s1 * scale, b = s2 * phi * scale;
      const double p[3][3] = {{0.0, a, b}, {a, b, 0.0}, {b, 0.0, a}};
      for (const auto& q : p) v.insert(v.end(), q, q + 3);
    }
  return v;
}

}  // namespace torvan::testing_lj
