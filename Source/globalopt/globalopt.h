// Global geometry searches, growth-table rows and the analysis of saved minima.
#pragma once

#include <string>

namespace torvan {

void AbcGeoOpt(int n, double* X, double& E);
void GlobalGeoOptMMC(int n, double* X, double& E);
// Row i (0-based structure index) of the growth table.
void WriteGrowthRow(int iWithD2E, int iunit, int i);
void PrintGrowthRow(int istr, int iunit);
void AnalyzeLMs(int& NLM, int iFineOpt, int iFreq, const std::string& FileName);
void CopyCoords(int nAt, const double* src, int n, double* dst);

}  // namespace torvan
