// Run-wide state of local optimisation and vibrational analysis.
#pragma once

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "control/units.h"

namespace torvan {

struct LineSearchParams {
  int iPrintUnit = kStructureReport;
  int iErrUnit = kStructureReport;
  double GTOL = 0.9;
  double StepMin = 1e-20;
  double StepMax = 1e20;
};

struct VibData {
  std::vector<double> Freq;     // cm-1, ascending; negative = imaginary
  std::vector<double> VibMode;  // n x n, column j = mode j (column-major)
  std::vector<double> HessW;    // mass-weighted Hessian (symmetrised, rigid motions not projected out)
  int NimFreqLast = 0;
  int nVar = 0;       // n of the last call: Freq size, leading dimension of VibMode and HessW
  int nAnalyses = 0;  // vibrational analyses (Hessians) made since the state was reset
};

struct SuperposState {
  std::vector<double> XPrevC, XCurC, XAlign, XFirst, XPrevAlign;
  std::vector<double> XFirstRaw;     // the reference as it was, not centred (periodic structures)
  std::array<double, 3> LenFirst{};  // the periodic lengths of the reference (cell, or box)
  // Accumulated rotation since the reference (column-major 3 x 3): zero until
  // the first call with step 1 sets it to the identity.
  std::array<double, 9> RotMat{};
};

struct LineMinState {
  std::vector<double> LineOrigin, LineDir;
  int nLineVar = 0;
  int nLineFunc = 0;
  int nLineGrad = 0;
  std::vector<double> Xt, Gt;  // scratch of the line functions: point and gradient
};

struct LocalOptState {
  LineSearchParams lsp;
  VibData vib;
  SuperposState sup;
  LineMinState lms;
  std::array<int, 2> IPRINT{1, 0};  // print control of LimitedMemoryBFGS as LocalOpt last set it
  // true while a global search optimises a candidate, whose geometric
  // discrepancy and frequencies nobody reads: LocalOpt then skips the running
  // superposition and the frequency step.
  bool Candidate = false;
  // How the last optimisation of LocalOpt ended short of its gradient test
  // ("line search failed", "cycle limit", LAMMPS' stopping criterion); empty
  // when it reached the test or made no optimisation.
  std::string ShortEnd;
  // The energy at the start point of the last optimisation of LocalOpt by
  // L-BFGS or CG; NaN for a single point and an external minimiser.
  double StartEnergy = std::numeric_limits<double>::quiet_NaN();
};

// A candidate of a global search: the running superposition and the
// frequency step of LocalOpt are off for its lifetime (the LM list computes
// the frequencies of its entries itself when asked).
struct SearchCandidate {
  SearchCandidate();
  ~SearchCandidate();
  SearchCandidate(const SearchCandidate&) = delete;
  SearchCandidate& operator=(const SearchCandidate&) = delete;
  bool saved;
};

extern LocalOptState gLoc;
void ResetLocalOptState();

}  // namespace torvan
