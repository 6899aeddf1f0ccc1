// Analysis of saved local minima (task ANALYS): the tables of the minima
// read from an LM file, and the reading of that file.
//
// Minimum k (0-based) of the tables is shown as k+1 in the reports; atom i of
// a minimum is at AnXyz[3*NAt*k + 3*i].
#pragma once

#include <string>
#include <vector>

namespace torvan {

inline constexpr int kDistBins = 200;  // 0.1 Angstrom each, 0 to 20 Angstrom
inline constexpr int kAngleBins = 90;  // 2 degrees each, 0 to 180 degrees

struct LMAnalysis {
  // Read from the file.
  std::string FileName;  // as given, for the messages
  std::string LMTitle;   // first line
  std::string LMRunID;   // 20 characters behind "RunID code:", blank when absent
  int HdrCycle = 0;      // counts of the ABC header line, 0 when absent
  int HdrMinima = 0;
  int nLMInFile = 0;    // record lines
  int NAt = 0;          // atom lines of the first record
  int nAnal = 0;        // minima in the tables
  int nNaN = 0;         // minima discarded for values that are not finite
  int nBadFreq = 0;     // minima discarded for frequencies beyond 10 cm-1
  std::vector<int> iZ;  // [NAt], atomic numbers of the last record read

  // One entry or column per minimum.
  std::vector<double> AnXyz;         // [3*NAt*nAnal]
  std::vector<double> AnEnergy;      // [nAnal]
  std::vector<double> AnGnorm;       // [nAnal]
  std::vector<int> AnCycle;          // [nAnal]
  std::vector<double> AnFreq;        // [3*NAt*nAnal], cm-1, ascending
  std::vector<double> AnDiam;        // [nAnal], largest interatomic distance
  std::vector<double> AnDistHisto;   // [kDistBins*nAnal]
  std::vector<double> AnAngleHisto;  // [kAngleBins*nAnal]
  std::vector<int> AnSelTag;         // [nAnal]: 0 repeat, -2/-1 improper, > 0 selected

  // Sizes every table for n minima of NAt atoms, all entries zero.
  void Allocate(int n);
  int nVar() const { return 3 * NAt; }
  double* Xyz(int k) { return AnXyz.data() + static_cast<size_t>(k) * nVar(); }
  const double* Xyz(int k) const { return AnXyz.data() + static_cast<size_t>(k) * nVar(); }
  double* Freq(int k) { return AnFreq.data() + static_cast<size_t>(k) * nVar(); }
  const double* Freq(int k) const { return AnFreq.data() + static_cast<size_t>(k) * nVar(); }
  // Number of frequencies that the "first six" tests look at: min(6, 3*NAt).
  int nLowFreq() const { return nVar() < 6 ? nVar() : 6; }
  // Copies minimum `from` into slot `to` (all tables).
  void MoveMinimum(int from, int to);
  // Clears slot k.
  void ClearMinimum(int k);
};

// The file's lines, each cut at 255 columns (a carriage return before the
// line end is dropped). Stops the run when the file cannot be opened or read.
std::vector<std::string> ReadLMFileLines(const std::string& fileName);

// First pass (title, RunID, header counts, record count) and second pass
// (atom count of the first record); stops the run with the messages of a
// file without records or atom lines, and of a first record with more atoms
// than a structure can hold.
void CountLMFile(const std::vector<std::string>& lines, LMAnalysis& an);

// Third pass: reads up to an.nAnal minima into the tables allocated for
// them, passing over records whose line holds a value that is not finite and
// the empty entries of an MMC-SA list, and discarding minima with such
// values or with one of their lowest frequencies beyond 10 cm-1 in
// magnitude. Sets an.nAnal to the number kept. Stops the run on a record
// whose atom count differs from the first one, and on a number field that
// holds text.
void ReadLMRecords(const std::vector<std::string>& lines, LMAnalysis& an);

// True when the line holds a value that is not finite as the writers spell
// it: "NaN" or "********" anywhere, or a word (also right after a colon)
// that reads NaN, Inf or Infinity with an optional sign in any case, or is
// asterisks only.
bool HoldsNonFinite(const std::string& line);

}  // namespace torvan
