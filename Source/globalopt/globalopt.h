// Global geometry searches, growth-table rows and the analysis of saved minima.
#pragma once

#include <functional>
#include <string>

namespace torvan {

void AbcGeoOpt(int n, double* X, double& E);
// Benchmark hook: called with the energy after every local minimisation of an
// ABC search (it may end the search by throwing); {} removes it.
void SetAbcMinimisationHook(std::function<void(double)> hook);
// MMC-SA search: E and Gnorm of the best state (its gradient norm at the end
// of its local optimisation, evaluated again); gLoc.ShortEnd names the end of
// that optimisation when it fell short of the gradient test.
void GlobalGeoOptMMC(int n, double* X, double& E, double& Gnorm);
// Stops the run, before any search, when the searches of two structures
// would write one LM file.
void CheckLmFileNames();
// GROWTH: replaces the structures read by clusters of NBEG..NEND atoms of the
// element of the first atom read last, with coordinates drawn from [0,1).
void BuildGrowthSeries();
// Member istr of a growth series: sets the ABC cycle limit (baseAbcCyc keeps
// the limit of the first member), the size label of its files and writes its
// head to the job report; returns the label.
std::string StartGrowthMember(int istr, int& baseAbcCyc);
// Row of structure istr of the growth table file, opened with its head at the
// first structure and closed after the last of nstr.
void AppendGrowthTableRow(int istr, int nstr);
// The growth table of the job report after a series.
void PrintGrowthTable(int iunit);
// Row i (0-based structure index) of the growth table.
void WriteGrowthRow(int iWithD2E, int iunit, int i);
void PrintGrowthRow(int istr, int iunit);
void AnalyzeLMs(int& NLM, int iFineOpt, int iFreq, const std::string& FileName);
void CopyCoords(int nAt, const double* src, int n, double* dst);

}  // namespace torvan
