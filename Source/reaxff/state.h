// Run-wide state of the ReaxFF force field: the parameter set, the
// descriptors of the REAX potential's parameter list, the file names and the
// state of the built-in energy (atom types, image shifts, lists, terms).
#pragma once

#include <string>
#include <vector>

#include "reaxff/energystate.h"
#include "reaxff/reaxparams.h"

namespace torvan {

struct ReaxParFiles {
  std::vector<ReaxParDesc> ParDesc;  // one per parameter row, by ParNo (0-based)
  int NReaxPar = 0;                  // rows of the REAX potential's list
  int NReaxOpt = 0;                  // rows with iOpt >= 1
  int ReaxParFormat = 0;             // 1 sectioned, 2 standard, 0 none loaded
  std::string ReaxParName;           // the file named on the REAX line
  std::string ReaxRpsName;           // the sectioned file in use
  std::string ReaxBestName;          // best sets of a fit, sectioned layout
  std::string ReaxBestRpmName;       // and standard layout
};

struct ReaxState {
  ReaxParamSet set;
  ReaxParFiles files;
  ReaxEnergyState energy;
};

extern ReaxState gReax;
void ResetReaxState();

}  // namespace torvan
