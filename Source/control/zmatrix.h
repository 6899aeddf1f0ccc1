// Z-matrix input, conversion and printing. Works on gCtl.zmat (the working
// tables), gCtl.zstore (one stored copy per structure) and the current
// structure.
#pragma once

#include <string>

namespace torvan {

// Reads the Z-matrix block from unit iunit (5: the job input) after skipping
// nskip lines; fills the working tables, the stored copy, the SCAN
// definitions and NScan of structure istr (0-based), then builds the
// Cartesian structure.
void ReadZMatrix(int iunit, int nskip, int istr);
// Positions of all rows; the non-dummy rows become NAt, iZ, Xyz. Returns
// the first two-angle row that no point satisfies, -1 when none.
int ZMatrixToCartesian();
// Moves X (3*NAt) into the standard frame and recomputes row values and the
// names they came from.
void CartesianToZMatrix(double* X);
// X[k] = values of the names of kind 1, in name order.
void GetZMatrixVariables(int n, double* X);
// Reverse of GetZMatrixVariables, then substitution into the rows.
void SetZMatrixVariables(int n, const double* X);
// Row values := the values of the names they use (rows 2.., by position);
// with snap, values within 0.002 of 109.47 become the tetrahedral angle.
void SubstituteZMatrixValues(bool snap);
// mode 0: rows with names and the variable lists; mode 1: substituted rows.
void PrintZMatrix(int iunit, int mode);
// Atomic number, the number written after the symbol (0 when none) and the
// row label (symbol + irow when irow > 0 (1-based), else + inum when > 0).
void ParseAtomLabel(const std::string& label, int& iZ, int irow, int& inum, std::string& lbl);

}  // namespace torvan
