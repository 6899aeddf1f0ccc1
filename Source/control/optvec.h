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
// Consistency check of a 13-atom cluster built around its first atom: when
// one of atoms 2..13 lies farther from the origin or nearer to it than atom 2
// by more than 1e-6, " WARNING ChechC: rij/=r0: i,istr,nstr,ilabel,natoms,nvars"
// with those values (i 1-based), the Z-matrix rows and the coordinates go to
// unit 6 and the run stops. Other atom counts pass.
void ChechC(int ilabel);
// For structure 1: when the distance of a Z-matrix row 4..natoms differs
// from that of row 4 by more than 1e-6, " !!!CheckA: A/r0:" with ilabel, the
// row (1-based) and both distances, then the Z-matrix rows, go to unit 6 and
// the run stops.
void CheckA(int ilabel);

}  // namespace torvan
