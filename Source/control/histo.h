// Histograms of a list of values with a given bin width.
#pragma once

#include <string>
#include <vector>

namespace torvan {

// Most bins of one histogram; a wider spread gets coarser bins.
inline constexpr int MaxHistoBins = 1000;

// One histogram (edges and counts have Nbins entries).
struct HistoData {
  int Nvals = 0;
  int Nbins = 0;
  double Xmin = 0.0;
  double Xmax = 0.0;
  double dX = 0.0;
  double dXAsked = 0.0;  // the width asked for; dX is coarser when the bins were capped
  int Nskipped = 0;      // values left out as not numbers
  std::vector<double> Edge;
  std::vector<double> Count;
};

// Bin width for values spread over range: dX, or, when that would take more
// than MaxHistoBins bins, the smallest of dX times 2, 5, 10, 20, 50, ... that
// takes at most that many. range must be finite and dX positive.
double CappedBinWidth(double range, double dX);
// Bin of x among nbins bins of width dX from xmin (values beyond the ends go
// to the end bins); -1 for a value that is not a number.
int HistoBin(double x, double xmin, double dX, int nbins);
// " WARNING! The histogram of <what> would need <n> bins of <asked>; bins of
// <dX> are used." (with its line end) for values spread over range.
std::string CoarseBinsWarning(const std::string& what, double range, double asked, double dX);
// " WARNING! <n> value(s) that are not numbers are left out of the histogram."
std::string SkippedValuesWarning(int n);

// Builds the histogram h of X[0..N-1] with bin width DX, leaving out values
// that are not numbers. With no such value or a bin width that is not
// positive the histogram has no bins.
void MakeHisto(double DX, int N, const double* X, HistoData& h);
// Prints histogram h on unit iunit.
void PrintHisto(int iunit, const HistoData& h);

}  // namespace torvan
