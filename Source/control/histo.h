// Histograms of a list of values with a given bin width, kept in
// gCtl.histo until the next one is made.
#pragma once

namespace torvan {

// Builds the histogram of X[0..N-1] with bin width DX. With N < 1 or a bin
// width that is not positive the histogram has no bins.
void MakeHisto(double DX, int N, const double* X);
// Prints the last histogram on unit iunit.
void PrintHisto(int iunit);

}  // namespace torvan
