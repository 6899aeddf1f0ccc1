// Texts of the structure-set driver: the structure report (unit 6), the
// global result file of an ABC search, the growth table head and the
// summary table of the job report (unit 7). Structure indices are 0-based.
#pragma once

#include <string>
#include <vector>

namespace torvan {

// One point of a Z-matrix SCAN.
struct ScanRow {
  int i1 = 0, i2 = 0, i3 = 0;
  double Var[3] = {0.0, 0.0, 0.0};
  double E = 0.0, Gnorm = 0.0;
  double Erep = 0.0, Eattr = 0.0, Epair = 0.0, Egauss = 0.0, EgaussA = 0.0, rho = 0.0;
};

// Report file name of structure istr for report mode iOutMode.
std::string StructureReportName(int istr, int iOutMode);
// Opens the structure report file on unit 6 (closing whatever was open
// there) and writes the banner into it.
void OpenStructureReport(int istr, int iOutMode);

// Structure number, processing commands, potentials and the parameter vector.
void WriteStructureHead(int istr, int m, const double* X);
// Molecular charge of the structure and its check against the atom charges.
void WriteChargeLine(int istr);
// Title and table of the starting coordinates.
void WriteStartCoords();
// Amplitude line and table of the distorted coordinates.
void WriteDistortion(double amplitude);
void WriteNoVarsWarning();
// Warning on atoms i and j (0-based) of structure istr at the same point, on
// unit 6 and in the job report; it says that the energies are not numbers
// unless `finite` (an energy whose terms stay finite there).
void WriteCoincidenceWarning(int istr, int i, int j, bool finite = false);
// Warning on the element pair Za, Zb of structure istr that no potential
// covers, on unit 6 and in the job report.
void WriteUncoveredPairWarning(int istr, int Za, int Zb);
// The text of that warning for the atoms of "of" (a structure, an LM file).
std::string UncoveredPairText(int Za, int Zb, const std::string& of);
// Warning in the job report on the structures whose results in the last pass
// over the structures (a fit's final pass) were not numbers, and, in a fit,
// on those whose results were not numbers only in intermediate passes and on
// the passes whose F was not a number; nothing when there is none.
void WriteNaNResultsWarning();
// Warning in the job report on the structures whose own local optimisation
// in the last pass ended short of its gradient test, with the gradient norm
// and the cause; nothing when there is none.
void WriteShortOptWarning();
// Warnings in the job report on the IRC of the last pass whose ends have
// imaginary frequencies, and on the IRC that was not run or followed a mode
// that is not imaginary, with the reason; nothing when there is none.
void WriteIrcWarnings();
// These warnings, in this order: the closing lines of a job.
void WriteClosingWarnings();
void WriteScanPointLine(int p, int i1, int i2, int i3);
// scanVar holds the 0-based name indices of the nscan scanned variables.
void WriteScanTable(int nscan, const int* scanVar, const std::vector<ScanRow>& rows);
// " Calculation time:" line for t seconds.
void WriteCalcTime(int iunit, double t);

// Global result file of an ABC search (unit 6).
void WriteGlobalResultHead(int istr);
void WriteGlobalResultEnergies(double E, double Ea, double Gnorm);

// Job report (unit 7).
void WriteSummaryHeader();
void WriteSummaryRow(int istr, int iCall, double E, double Gnorm);
void WriteTotalDiscrepancy(int nstr, double F);
// Refuses a supercell of natoms atoms (job report and unit 6) and stops.
[[noreturn]] void SupercellTooLarge(int natoms);

}  // namespace torvan
