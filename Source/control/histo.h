// Histograms of a list of values with a given bin width.
#pragma once

#include <vector>

namespace torvan {

// One histogram (edges and counts have Nbins entries).
struct HistoData {
  int Nvals = 0;
  int Nbins = 0;
  double Xmin = 0.0;
  double Xmax = 0.0;
  double dX = 0.0;
  std::vector<double> Edge;
  std::vector<double> Count;
};

// Builds the histogram h of X[0..N-1] with bin width DX. With N < 1 or a bin
// width that is not positive the histogram has no bins.
void MakeHisto(double DX, int N, const double* X, HistoData& h);
// Prints histogram h on unit iunit.
void PrintHisto(int iunit, const HistoData& h);

}  // namespace torvan
