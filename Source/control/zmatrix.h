// Z-matrix input, conversion and printing.
#pragma once

namespace torvan {

// istr 0-based.
void ReadZMatrix(int iunit, int nskip, int istr);
void ZMatrixToCartesian();
void PrintZMatrix(int iunit, int mode);

}  // namespace torvan
