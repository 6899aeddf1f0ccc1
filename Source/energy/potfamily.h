// Built-in potential families and the table of potential types.
//
// Every family adds the energy of one potential of the table to F and, when
// ev.grad is set, its gradient to GradC, through one signature (PotFunc).
// The distance convention lives in PairGeom alone: differences x_i - x_j with
// the minimum-image rule along the periodic axes, either read from the pair
// cache of the evaluation or computed on the spot.
#pragma once

#include <cmath>
#include <string_view>

#include "control/state.h"
#include "energy/geometry.h"
#include "energy/state.h"

namespace torvan {

// Distance work of one evaluation.
struct PairGeom {
  int NAt = 0;
  const double* x = nullptr;  // Xyz of the current structure
  bool pbc = false;           // some axis periodic
  double L[3] = {0, 0, 0};    // box lengths of the periodic axes, 0 otherwise
  double Li[3] = {0, 0, 0};   // their inverses, 0 otherwise
  bool cached = false;        // the pair cache of EnergyWork holds every pair
  const double *cdx = nullptr, *cdy = nullptr, *cdz = nullptr, *cr = nullptr;

  static size_t Row(int i) { return static_cast<size_t>(i) * static_cast<size_t>(i - 1) / 2; }

  // Difference x_i - x_j computed from the coordinates.
  void DiffDirect(int i, int j, double& dx, double& dy, double& dz) const {
    dx = x[3 * i] - x[3 * j];
    dy = x[3 * i + 1] - x[3 * j + 1];
    dz = x[3 * i + 2] - x[3 * j + 2];
    if (pbc) {
      dx = MinImage(dx, L[0], Li[0]);
      dy = MinImage(dy, L[1], Li[1]);
      dz = MinImage(dz, L[2], Li[2]);
    }
  }
  // Difference x_i - x_j (i != j), from the cache when it is filled.
  void DiffOnly(int i, int j, double& dx, double& dy, double& dz) const {
    if (cached) {
      const size_t k = i > j ? Row(i) + j : Row(j) + i;
      const double s = i > j ? 1.0 : -1.0;
      dx = s * cdx[k];
      dy = s * cdy[k];
      dz = s * cdz[k];
      return;
    }
    DiffDirect(i, j, dx, dy, dz);
  }
  // Difference x_i - x_j and the distance (i != j).
  void Diff(int i, int j, double& dx, double& dy, double& dz, double& r) const {
    if (cached) {
      const size_t k = i > j ? Row(i) + j : Row(j) + i;
      const double s = i > j ? 1.0 : -1.0;
      dx = s * cdx[k];
      dy = s * cdy[k];
      dz = s * cdz[k];
      r = cr[k];
      return;
    }
    DiffDirect(i, j, dx, dy, dz);
    r = std::sqrt(dx * dx + dy * dy + dz * dz);
  }
};

// Everything a family reads and writes during one evaluation.
struct PotEval {
  PairGeom g;
  const int* iZ = nullptr;
  double* GradC = nullptr;  // [3*NAt]
  bool grad = false;        // add the analytic gradient
  bool scan = false;        // the structure has SCAN variables: keep energy terms
  bool trackDiam = false;   // a sweep over every pair may measure StrDiam
  bool diamDone = false;    // it did: diam2 is the largest squared distance
  double diam2 = 0.0;
  EnergyWork* w = nullptr;
  bool vector = true;  // the vector kernels may take the pairs (vector_kernels.h)
  int n = 0;           // the optimisation variables of the evaluation, for the energy servers
  double* X = nullptr;
};

using PotFunc = void (*)(int ip, PotEval& ev, double& F);

// How the dispatcher treats a type.
enum class PotKind {
  Builtin,      // family function with analytic gradient
  NumericGrad,  // family function; the structure's gradient by central differences (SCM)
  Reax,         // computed by the energy server (ReaxFF with the built-in one)
  Eam,          // computed by the energy server (nothing with the built-in one)
  Nothing,      // adds nothing (TERS, GPM)
  Unknown,      // stops the run (GPG, GPGA)
};

// One row of the type table: the code, the name, the input word, the
// description of the potential echo and the function sit together.
struct PotTypeInfo {
  int iPotType;
  const char* name;                        // PotTypeName, four characters
  bool (*matches)(std::string_view line);  // input word test; null: no input word
  int defaultNumPar;                       // -1: from the word (nG) or the ReaxFF file
  const char* description;                 // " Gupta potential", ...
  const char* descriptionTail;             // non-null: description, count (I3), tail
  PotKind kind;
  PotFunc eval;
};

// Rows in the order the input words are tested; rows without an input word
// follow.
extern const PotTypeInfo kPotTypes[];
extern const int kNumPotTypes;
// Row of a type code; null for 0 and codes above 17.
const PotTypeInfo* FindPotType(int iPotType);

// Families (one file each): pair.cpp, manybody.cpp, angular.cpp, torsion.cpp.
void EvalLennardJones(int ip, PotEval& ev, double& F);
void EvalGaussians(int ip, PotEval& ev, double& F);
void EvalGPWP(int ip, PotEval& ev, double& F);
void EvalGupta(int ip, PotEval& ev, double& F);
void EvalSuttonChen(int ip, PotEval& ev, double& F);
void EvalModSuttonChen(int ip, PotEval& ev, double& F);
void EvalGNPP(int ip, PotEval& ev, double& F);
void EvalGaussAngular(int ip, PotEval& ev, double& F);
void EvalPolyAngular5(int ip, PotEval& ev, double& F);
void EvalPolyGaussAngular(int ip, PotEval& ev, double& F);
void EvalTorsion(int ip, PotEval& ev, double& F);
void EvalEam(int ip, PotEval& ev, double& F);  // the REAX row function is EvalReax of reaxff/potential.h

enum class ServerTerm;
// Energy of a REAX or EAM row from the current energy server, which adds its
// gradient (if any) to what GradC holds.
double ServerTermEnergy(ServerTerm term, PotEval& ev);

// A*exp(-((r - r0)/w)^2).
double GaussTerm(double r, double A, double r0, double w);
// Cosine switch between ron and roff: S and dS = -dS/dr (>= 0).
void SwitchFunction(double r, double ron, double roff, double& S, double& dS);
// Energy of the torsion p-q-r-s of potential ip with nh cosine terms; adds its
// gradient to GradC when ev.grad.
void TorsionTerm(int ip, int nh, int p, int q, int r, int s, PotEval& ev, double& E);

// Evaluates potential ip alone on the current structure (distances computed
// on the spot), adding to F and, when grad, to GradC (which must hold 3*NAt
// entries). The gradient of a type is exact whatever the dispatcher decides.
// vector false keeps the vector kernels out (the scalar loops compute).
void EvalOnePotential(int ip, bool grad, double& F, bool vector = true);

}  // namespace torvan
