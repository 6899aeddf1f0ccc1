// Run-wide state of the potentials and energy evaluation: the potential table
// and the energy-server settings with the last evaluation's results.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "control/state.h"

namespace torvan {

struct PotDef {
  int iPotType = 0;
  std::array<int, 4> iPotAtoms{};
  int NumPar = 0;
};

struct PotTable {
  int NPot = 0;
  std::array<PotDef, MaxPot> PotDef_{};
  // Per potential, parameter values, flags and bounds (NumPar entries each).
  std::array<std::vector<double>, MaxPot> Par{};
  std::array<std::vector<int>, MaxPot> ParOpt{};
  std::array<std::vector<double>, MaxPot> ParLb{};
  std::array<std::vector<double>, MaxPot> ParUb{};
  // rCut, rSw, rCut2, rSw2 per potential.
  std::array<std::array<double, 4>, MaxPot> PotCut{};
  std::array<int, 16> Npairs{};
  std::array<int, 16> Nangles{};
  int iPotTypeCur = 0;
  int iExtPotKind = 0;  // 0 none, 4 REAX, 6 EAM
  int iExtPot = -1;     // table index of that potential
  int iPotHeaderDone = 0;
};

struct EnergyState {
  int iServer = 0;    // 0 built-in, 1 LAMMPS, 2 Gaussian 09
  int iNumer = 0;     // 1: numerical gradients
  int iNumGrad = 0;   // 1 while CalcEnergyGrad takes finite differences
  int iGradMode = 0;  // 1 analytic, 2 numerical (last CalcEnergyGrad)
  int NLmpCalls = 0;
  int iFreqCalc = 0;  // 1 while LocalOpt computes frequencies
  std::vector<double> GradC;  // Cartesian gradient [3*NAt]
  double StrDiam = 0.0;       // largest interatomic distance
  std::vector<double> Eterm;  // energy of each potential of the last call
};

struct EnergyGlobals {
  PotTable pot;
  EnergyState es;
};

extern EnergyGlobals gEn;
void ResetEnergyState();

}  // namespace torvan
