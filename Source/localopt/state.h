// Run-wide state of local optimisation and vibrational analysis.
#pragma once

#include <array>
#include <vector>

namespace torvan {

struct LineSearchParams {
  int iPrintUnit = 6;
  int iErrUnit = 6;
  double GTOL = 0.9;
  double StepMin = 1e-20;
  double StepMax = 1e20;
};

struct VibData {
  std::vector<double> Freq;     // cm-1, ascending; negative = imaginary
  std::vector<double> VibMode;  // n x n, column j = mode j (column-major)
  std::vector<double> HessW;    // mass-weighted Hessian as the eigen-solver leaves it
  int NimFreqLast = 0;
};

struct SuperposState {
  std::vector<double> XPrevC, XCurC, XAlign, XFirst, XPrevAlign;
  std::array<double, 9> RotMat{1, 0, 0, 0, 1, 0, 0, 0, 1};
};

struct LineMinState {
  std::vector<double> LineOrigin, LineDir;
  int nLineVar = 0;
  int nLineFunc = 0;
  int nLineGrad = 0;
};

struct LocalOptState {
  LineSearchParams lsp;
  VibData vib;
  SuperposState sup;
  LineMinState lms;
};

extern LocalOptState gLoc;
void ResetLocalOptState();

}  // namespace torvan
