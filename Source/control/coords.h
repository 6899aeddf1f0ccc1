// Coordinate tables, optimisation summary and PDB file.
#pragma once

#include <string>
#include <string_view>

namespace torvan {

// Coordinate table of n atoms (xyz flat, 3 per atom). ihead > 0: title line;
// ihead < 0: title followed by I4 with -ihead; 0: no title. istyle 0..5 picks
// the row layout; other styles print no rows. Ends with an empty line.
void WriteCoords(int iunit, int istyle, int n, const int* iZ, const double* xyz, int ihead, std::string_view title);
// The same with the fragment number and the three optimisable flags.
void WriteCoordsFrag(int iunit, int istyle, int n, const int* iZ, const double* xyz, int ihead, std::string_view title);
// Optimisation summary of the current structure on unit 6; icycle -1 prints
// only the periodic-cell block of an FR structure. iflag has no effect.
void PrintOptSummary(int icycle, int iflag, double E, double Gnorm);
// Name of the job's PDB file (report name with ".pdb").
std::string PdbFileName();
// Rewrites the job's PDB file with the current structure, through unit iunit.
void WritePdb(int iunit);

}  // namespace torvan
