// Coordinate tables, optimisation summary and PDB file.
#pragma once

#include <string_view>

namespace torvan {

void WriteCoords(int iunit, int istyle, int n, const int* iZ, const double* xyz, int ihead, std::string_view title);
void WriteCoordsFrag(int iunit, int istyle, int n, const int* iZ, const double* xyz, int ihead,
                     std::string_view title);
void PrintOptSummary(int icycle, int iflag, double E, double Gnorm);

}  // namespace torvan
