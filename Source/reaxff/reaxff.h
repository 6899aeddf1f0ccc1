// ReaxFF force field services used by the rest of the program.
#pragma once

#include <string>

namespace torvan {

void LoadReaxParamFile(int& NParOut, std::string& Line);
void ReaxFFEnergy(double& E);
void ApplyReaxParams();
void ReaxAtomTypes();
void WriteReaxParams(int iunit, int n, const std::string& title);
void ResetReaxParDesc();

}  // namespace torvan
