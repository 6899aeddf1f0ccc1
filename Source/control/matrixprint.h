// Matrix printers in column blocks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvan {

// Prints the n x n matrix A (column-major, leading dimension ld) on unit iunit
// in blocks of ncol columns, each value as Fw.d. iLower 0 prints the full
// matrix, any other value the lower triangle. A non-blank title is printed
// first between empty lines. Nothing is printed when iunit or n is not
// positive.
void PrintSquareMatrix(int iLower, int iunit, int w, int d, int ncol, int ld, int n, const double* A,
                       std::string_view title);

// Prints the n x n matrix A (column-major, leading dimension lda) in blocks of
// ncol columns with nhead header rows above the columns and a label of L
// characters before every row.
//   hkind[h]       kind of header row h: 1 reals, 2 integers, 3 texts, other: no line
//   hkind[h + ldh] the row m (0-based) of the value arrays shown in header row h
//   hreal[m + j*ldh], hint[m + j*ldh], hstr[m + j*ldh]: the values above column j
//   hlabel[h], rlabel[i]: labels of the header rows and of the matrix rows
// Values print as Fw.d; integers and column numbers as I(w-d+1) followed by
// d-1 blanks; texts in w characters. iopt is not used. Arrays of a kind that
// no header row uses may be null.
void PrintLabelledMatrix(int iunit, int w, int d, int ncol, int ldh, int lda, int nhead, int n, int iopt,
                         const int* hkind, const double* hreal, const int* hint, const std::string* hstr,
                         const double* A, int L, const std::string* hlabel, const std::string* rlabel);

// Molecular-orbital table: coefficients coef (n x n, leading dimension lda)
// in blocks of ncol orbitals, headed by the orbital numbers, nE sets of
// orbital energies E[k + j*ldE] (eV, and in au as E/27.21) and nOcc sets of
// occupancies Occ[k + j*ldOcc]; every row labelled by rlabel (L characters).
void PrintMOTable(int iunit, int w, int d, int ncol, int n, int lda, const double* coef, int nE, int ldE,
                  const double* E, int nOcc, int ldOcc, const int* Occ, int L, const std::string* rlabel);

}  // namespace torvan
