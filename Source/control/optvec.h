// Optimisation vector of the current structure and geometry set-up.
#pragma once

namespace torvan {

void VarsToGeometry(int n, const double* X);
// X needs room for 3*NAt + 3 entries.
void GeometryToVars(int& n, double* X);
void LoadZMatrix(int istr);
void BuildSupercell();
void CheckGeometryNaN(int& iflag);

}  // namespace torvan
