// ReaxFF force field services used by the rest of the program.
#pragma once

#include <string>
#include <string_view>

namespace torvan {

// Loads the parameter file named on the REAX line just read from the job
// input (read again there for the name's own letter case); NParOut receives
// the number of rows of the REAX potential's parameter list.
void LoadReaxParamFile(int& NParOut, std::string& Line);
void ReaxFFEnergy(double& E);
// Copies the REAX potential's parameter values into the set by their
// descriptors and rebuilds the pair tables; allocates nothing.
void ApplyReaxParams();
void ReaxAtomTypes();
// Writes the set as a file: Mode 1 sectioned (NParOut = rows written),
// Mode 2 standard; stops with an ERROR when the file cannot be written.
void WriteReaxParamFile(const std::string& FileName, int Mode, int& NParOut, std::string_view Comment);
// Empties the ReaxFF parameter set, the descriptors and the file names.
void ResetReaxParDesc();

}  // namespace torvan
