// What every step of one built-in ReaxFF evaluation works on: the parameter
// set, the energy state, the atom types and image shifts, the current
// structure with its box and stored record, the settings and physical
// constants of the run that the steps read, and the report stream. Made once per evaluation
// (ReaxFFEnergyOf) and handed to each step by reference.
#pragma once

#include <ostream>
#include <vector>

#include "control/state.h"
#include "reaxff/reaxparams.h"
#include "reaxff/state.h"

namespace torvan {

struct ReaxContext {
  ReaxState& R;
  const ReaxParamSet& P;
  ReaxEnergyState& S;
  ReaxTerms& T;
  std::vector<int>& type;      // ReaxFF atom type of each atom
  std::vector<int>& ImgShift;  // cell shifts of the periodic images
  CurStructure& cs;
  const PbcBox& box;
  const StoredStructure& stored;
  int NAt;
  int istr;      // number of the current structure in the store
  bool numGrad;  // a displaced geometry of a difference gradient
  bool debug;    // the terms' own tables (print level 2 and up)
  bool print;    // lists and images (print level 1 and up, not while differencing)
  int iOutMode;  // output mode and print level of the run
  int iPrintLevel;
  const PhysConst& phys;
  std::ostream& os;  // the console, where the tables go

  const int* shifts() const { return ImgShift.data(); }
};

// The context of the current structure for the state R (its debug level
// as last set).
ReaxContext MakeReaxContext(ReaxState& R);

}  // namespace torvan
