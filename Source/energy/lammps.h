// The two halves of a LAMMPS call around the run itself: the input files of
// the current structure, and the reading of what LAMMPS wrote. The energy
// server repeats the run and the reading up to three times.
#pragma once

#include <string>

#include "energy/lammps_files.h"

namespace torvan {

struct LmpRun {
  LmpJobSettings js;
  bool minimise = false;
  double scale = 1.0;  // to kcal/mol: EvToKcal under "units metal"
  LmpLogScan scan;
};

// Types the atoms, writes the data file, the template when it is missing and
// the job file (mode 1 single point, else a minimisation).
void WriteLammpsInputs(int mode, int istr, LmpRun& run);
// Reads the screen output and the dumps the call asked for; GradC receives
// the forces. Returns the cause of a failure, empty when all was read.
std::string ReadLammpsOutputs(LmpRun& run, int exitCode);

}  // namespace torvan
