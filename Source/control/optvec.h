// Optimisation vector of the current structure and geometry set-up.
//
// Layout of X by iOptCoord: 0 the free x, y, z of Xyz atom by atom; 1 the
// values of the Z-matrix names of kind 1 in name order; 2 nothing; 3 the free
// components of FrXyz of the unit-cell atoms, then a, b, c of CellLen each
// when its CellVarFlag is 1.
#pragma once

namespace torvan {

// Unpacks X into the current structure and wraps periodic coordinates. No
// allocation on the Cartesian and Z-matrix paths; the fractional path also
// resets the box, rebuilds the supercell and rewrites the PDB file (unit 9).
void VarsToGeometry(int n, const double* X);
// X needs room for 3*NAt + 3 entries; n is left unchanged for iOptCoord 2.
void GeometryToVars(int& n, double* X);
// Working Z-matrix := the stored Z-matrix of structure istr (0-based).
void LoadZMatrix(int istr);
// Cartesian supercell of the current FR structure from its unit cell.
void BuildSupercell();
void CheckGeometryNaN(int& iflag);
// Number of optimisation variables by iOptCoord (no fall-back to 3*NAt);
// other codes leave n unchanged.
void CountOptVariables(int& n);
// One shift at most per coordinate along the periodic axes (FrXyz into
// [0, 1] for an FR structure).
void WrapIntoBox();

}  // namespace torvan
