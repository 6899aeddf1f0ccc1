/*
 * Prints matrices as fixed-width text in blocks of at most ncol columns, each block headed by its
 * own column numbers. The three printers share one walk: j1 and j2 bound the block, 1-based and
 * inclusive, a stop signal is looked for once per block, and each row is built as one string
 * before it goes to the unit. ColumnNumber keeps integers in line with the real values below them.
 */
#include "control/matrixprint.h"

#include <algorithm>
#include <ostream>

#include "control/fortformat.h"
#include "control/stopsignal.h"
#include "control/text.h"
#include "control/units.h"

namespace torvan {
namespace {

// Column number (or integer header value) in the width of one value field.
std::string ColumnNumber(long long j, int w, int d) {
  // For Fw.d the number ends over the first decimal: with w 10 and d 4 it fills columns 1 to 7,
  // three blanks follow, and the decimal point of the values stands in column 6.
  return FmtI(j, std::max(1, w - d + 1)) + std::string(static_cast<size_t>(std::max(0, d - 1)), ' ');
}

std::string ColumnNumbers(int j1, int j2, int w, int d) {
  std::string s;
  for (int j = j1; j <= j2; ++j) s += ColumnNumber(j, w, d);
  return s;
}

}  // namespace

void PrintSquareMatrix(int iLower, int iunit, int w, int d, int ncol, int ld, int n, const double* A,
                       std::string_view title) {
  if (iunit <= 0 || n <= 0) return;
  // An ncol of 0 would keep j1 from advancing, and the block loop would not end.
  if (ncol < 1) ncol = 1;
  std::ostream& os = Unit(iunit);
  std::string_view t = TrimRight(title);
  if (!t.empty()) os << '\n' << t << "\n\n";
  for (int j1 = 1; j1 <= n; j1 += ncol) {
    CheckStopSignal();  // a matrix of thousands of rows prints for seconds
    // With n 7 and ncol 3 the blocks are 1 to 3, 4 to 6 and 7 to 7.
    int j2 = std::min(j1 + ncol - 1, n);
    os << '\n' << "     " << ColumnNumbers(j1, j2, w, d) << '\n';
    if (iLower == 0) {
      // The rule keeps the width of a full block even above a shorter last one: with w 10, n 7 and
      // ncol 3 it has 34 dashes each time.
      os << ' ' << std::string(static_cast<size_t>(std::max(0, w * std::min(ncol, n) + 4)), '-') << '\n';
      for (int i = 1; i <= n; ++i) {
        std::string line = FmtI(i, 4) + " ";
        // Casting before the multiplication by ld keeps the offset of a large matrix from
        // overflowing int.
        for (int j = j1; j <= j2; ++j) line += FmtF(A[(i - 1) + static_cast<size_t>(j - 1) * ld], w, d);
        os << line << '\n';
      }
    } else {
      os << ' ' << "----" << std::string(12 * static_cast<size_t>(j2 - j1 + 1), '-') << '\n';
      // Rows above j1 have no lower-triangle entry in this block. For columns 4 to 6 of 7, row 4
      // prints one value, row 5 two, rows 6 and 7 three.
      for (int i = j1; i <= n; ++i) {
        std::string line = FmtI(i, 4) + " ";
        for (int j = j1; j <= std::min(i, j2); ++j) line += FmtF(A[(i - 1) + static_cast<size_t>(j - 1) * ld], w, d);
        os << line << '\n';
      }
    }
  }
}

void PrintLabelledMatrix(int iunit, int w, int d, int ncol, int ldh, int lda, int nhead, int n, int /*iopt*/,
                         const int* hkind, const double* hreal, const int* hint, const std::string* hstr,
                         const double* A, int L, const std::string* hlabel, const std::string* rlabel) {
  std::ostream& os = Unit(iunit);
  if (ncol < 1) ncol = 1;
  if (L < 0) L = 0;
  const std::string lead(6, ' ');
  for (int j1 = 1; j1 <= n; j1 += ncol) {
    CheckStopSignal();  // the modes of a large Hessian print for seconds
    int j2 = std::min(j1 + ncol - 1, n);
    os << '\n' << lead << std::string(static_cast<size_t>(L), ' ') << ColumnNumbers(j1, j2, w, d) << '\n';
    for (int h = 0; h < nhead; ++h) {
      int kind = hkind[h];
      int m = hkind[h + ldh];
      // Skipped before hlabel[h] is read, so a header row that is not printed needs no label.
      if (kind < 1 || kind > 3) continue;
      std::string line = lead + FixedText(hlabel[h], L);
      // j is 0-based here while j1 and j2 are 1-based: the block 4 to 6 runs over j 3, 4 and 5.
      for (int j = j1 - 1; j < j2; ++j) {
        size_t at = static_cast<size_t>(m) + static_cast<size_t>(j) * ldh;
        if (kind == 1)
          line += FmtF(hreal[at], w, d);
        else if (kind == 2)
          line += ColumnNumber(hint[at], w, d);
        else
          line += FixedText(hstr[at], w);
      }
      os << line << '\n';
    }
    os << '\n';
    for (int i = 0; i < n; ++i) {
      // The I4 row number and two blanks take the six characters of lead, so labels and values
      // line up with the header rows.
      std::string line = FmtI(i + 1, 4) + "  " + FixedText(rlabel[i], L);
      for (int j = j1 - 1; j < j2; ++j) line += FmtF(A[i + static_cast<size_t>(j) * lda], w, d);
      os << line << '\n';
    }
  }
  os << '\n';
}

void PrintMOTable(int iunit, int w, int d, int ncol, int n, int lda, const double* coef, int nE, int ldE,
                  const double* E, int nOcc, int ldOcc, const int* Occ, int L, const std::string* rlabel) {
  std::ostream& os = Unit(iunit);
  if (ncol < 1) ncol = 1;
  if (L < 0) L = 0;
  const std::string lead(6, ' ');
  for (int j1 = 1; j1 <= n; j1 += ncol) {
    CheckStopSignal();  // the modes of a large Hessian print for seconds
    int j2 = std::min(j1 + ncol - 1, n);
    os << '\n' << lead << FixedText("MO number ", L) << ColumnNumbers(j1, j2, w, d) << '\n';
    for (int k = 0; k < nE; ++k) {
      std::string ev = lead + FixedText("Energy, eV", L), au = lead + FixedText("Energy, au", L);
      for (int j = j1 - 1; j < j2; ++j) {
        // One pass fills both lines from the same value: -13.605 eV gives -0.5 in the au line.
        const double e = E[k + static_cast<size_t>(j) * ldE];
        ev += FmtF(e, w, d);
        au += FmtF(e / 27.21, w, d);
      }
      os << ev << '\n' << au << '\n';
    }
    for (int k = 0; k < nOcc; ++k) {
      std::string line = lead + FixedText("Occupancy ", L);
      // Set like the orbital numbers, so each occupancy stands right under the number of its
      // orbital.
      for (int j = j1 - 1; j < j2; ++j) line += ColumnNumber(Occ[k + static_cast<size_t>(j) * ldOcc], w, d);
      os << line << '\n';
    }
    os << '\n';
    for (int i = 0; i < n; ++i) {
      std::string line = FmtI(i + 1, 4) + "  " + FixedText(rlabel[i], L);
      for (int j = j1 - 1; j < j2; ++j) line += FmtF(coef[i + static_cast<size_t>(j) * lda], w, d);
      os << line << '\n';
    }
  }
  os << '\n';
}

}  // namespace torvan
