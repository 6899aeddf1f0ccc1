// Z-matrix tables: the working Z-matrix of the current structure, the stored
// copy per structure and the SCAN definitions.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace torvan {

struct ZMatrix {
  int natoms = 0;
  int nvars = 0;
  std::vector<std::string> VarName;
  std::vector<int> VarKind;     // 1 variable, 2 constant
  std::vector<double> VarVal;
};

struct ZMatrixStore {
  int natomsSt = 0;
  int nvarsSt = 0;
};

}  // namespace torvan
