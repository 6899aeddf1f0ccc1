// A Lennard-Jones argon cluster as the current structure, without an input
// file, for tests and benchmarks of the optimisers.
#pragma once

#include <algorithm>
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

}  // namespace torvan::testing_lj
