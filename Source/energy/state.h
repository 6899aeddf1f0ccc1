// Run-wide state of the potentials and energy evaluation: the potential table
// and the energy-server settings with the last evaluation's results.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "control/state.h"
#include "energy/lammps_files.h"
#include "energy/onsethold.h"

namespace torvan {

struct PotDef {
  int iPotType = 0;
  std::array<int, 4> iPotAtoms{};
  int NumPar = 0;
  int InputLine = 0;   // line of its block in the job input (1-based), 0 when not read from one
  int BoundLines = 2;  // bound lines of its block (0..2); REAX and EAM bring their own bounds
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

// Energy server of the REAX and EAM potentials and of whole optimisations.
enum class Server { BuiltIn = 0, Lammps = 1, Gaussian09 = 2 };

struct EnergyState {
  Server iServer = Server::BuiltIn;
  int iNumer = 0;    // 1: numerical gradients
  int iNumGrad = 0;  // 1 while CalcEnergyGrad takes finite differences
  // How the built-in ReaxFF holds its onsets at their thresholds' values at a
  // base point: through NumHessian's stencil, or through an optimisation that
  // goes on from an end an onset holds (OnsetHold).
  OnsetHold holdOnsets = OnsetHold::None;
  int iGradMode = 0;  // 1 analytic, 2 numerical (last CalcEnergyGrad)
  int NLmpCalls = 0;
  int iFreqCalc = 0;          // 1 while LocalOpt computes frequencies
  std::vector<double> GradC;  // Cartesian gradient [3*NAt]
  double StrDiam = 0.0;       // largest interatomic distance
  std::vector<double> Eterm;  // energy of each potential of the last call
  // Energy terms of the last evaluation of a structure with SCAN variables.
  double Erep = 0.0, Eattr = 0.0, Epair = 0.0, Egauss = 0.0, EgaussA = 0.0;
  std::vector<double> rho;  // embedding density per atom
};

// Work arrays of the energy evaluation, kept between calls so that an
// evaluation allocates nothing once the arrays have grown to the structure.
struct EnergyWork {
  // Minimum-image differences x_i - x_j and distances of the pairs i > j,
  // pair (i, j) at i*(i-1)/2 + j; filled when the table needs them shared.
  std::vector<double> cdx, cdy, cdz, cr;
  // Atoms of the two elements of the potential being evaluated.
  std::vector<int> selA, selB;
  // Per-atom sums of the many-body types: repulsion, density, dF/drho.
  std::vector<double> R, den, h;
  // Pairs of a many-body sweep: atoms and the radial derivative factors.
  struct MBPair {
    int i, j;
    double ca, cr;
  };
  std::vector<MBPair> mbPairs;
  // The last GA or PAP5 potential of this evaluation (-1: none yet); TORS
  // takes its triplets from that potential's arms.
  int tripPot = -1;
  // Arms of every apex for TORS: the atoms of armStart[i]..armStart[i+1]-1
  // of arm, ascending.
  std::vector<int> armStart, arm;
  std::vector<int> nb;      // neighbour scratch of one apex
  std::vector<double> nbd;  // their differences x_j - x_i and distances, 4 per entry
  // Compact coordinates and gradient of the selected atoms (x, y, z apart).
  std::vector<double> sx, sy, sz, sgx, sgy, sgz;
  // Their many-body sums and the radial factors of every visited pair.
  std::vector<double> sR, sden, sh, pca, pcr;
  std::vector<double> gradSave;  // GradC around an external energy server
  std::vector<double> Xw;        // displaced variables of a numerical gradient
  bool external = false;         // the table holds a REAX or EAM potential
};

// The external programs: whether each has succeeded in this run (a failure
// before the first success stops the run) and the text buffers of one
// exchange, kept so that a call allocates little once they have grown.
struct ExternalState {
  bool LmpSucceeded = false;
  bool G09Succeeded = false;
  int Failures = 0;      // failed calls after a success: the job goes on, then exits 1
  std::string EamLine;   // the EAM potential line of the input
  size_t EamLineNo = 0;  // its line number (1-based) in the job input
  std::vector<std::string> templ;
  std::string data, job, log, dump;
  std::vector<int> key;  // per atom: what makes its LAMMPS type
  LmpTyping typing;
  std::vector<double> frame;
  // How the last whole-structure minimisation of a server ended short of its
  // own convergence test (LAMMPS: its stopping criterion); empty when it
  // converged or could not tell.
  std::string MinimiseStop;
};

struct EnergyGlobals {
  PotTable pot;
  EnergyState es;
  EnergyWork work;
  ExternalState ext;
};

extern EnergyGlobals gEn;
void ResetEnergyState();

}  // namespace torvan
