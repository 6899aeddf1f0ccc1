// Run-wide state of the ReaxFF force field: the parameter set, the
// descriptors of the REAX potential's parameter list and the file names,
// what the rest of the program reads of the current structure's typing, and
// the state of the built-in energy.
#pragma once

#include <string>
#include <vector>

#include "reaxff/energystate.h"
#include "reaxff/reaxparams.h"

namespace torvan {

struct ReaxParFiles {
  std::vector<ReaxParDesc> ParDesc;  // one per parameter row, by ParNo (0-based)
  // Line of each row in ReaxRpsName (1-based), by ParNo; empty for a set not
  // read from a sectioned file.
  std::vector<int> ParLine;
  // Rows of the sectioned file read; NumPar of the REAX potential (and of an
  // EAM potential); 0 until a file has been read.
  int NReaxPar = 0;
  int NReaxOpt = 0;              // rows with iOpt >= 1
  int ReaxParFormat = 0;         // 1 sectioned (".rps"), 2 standard (".rpm"), 0 none read
  std::string ReaxParName;       // the file named on the REAX potential line
  std::string ReaxRpsName;       // the working parameter file in the sectioned format
  std::string ReaxBestName;      // best sets of a fit, sectioned layout
  std::string ReaxBestRpmName;   // and standard layout
  bool NaNEnergyWarned = false;  // the warning on an energy that is not a number was written
};

struct ReaxState {
  ReaxParamSet set;
  ReaxParFiles files;
  // ReaxFF atom type of each atom of the current structure.
  std::vector<int> iReaxType;
  // Integer cell shifts of the periodic images, 3 per image, image 0 first (no
  // shift); built by the neighbour list.
  std::vector<int> ImgShift;
  // Lists, per-atom sums and terms of the built-in energy.
  ReaxEnergyState energy;
};

extern ReaxState gReax;
void ResetReaxState();

}  // namespace torvan
