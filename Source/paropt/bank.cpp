/*
 * Carries the best parameter sets of the search from one cycle, or one run, to the next. Each
 * population is merged into the bank, which is written as a fixed-column text file, and a new best
 * set also goes into a copy of the ReaxFF parameter file. In the other direction, a bank file
 * given as ABCINIT input is parsed back into the scout memory in gFit. The writer and the reader
 * share one column layout and must change together. Source number 0 has to be requested first,
 * because it loads the memory that later numbers use.
 */
#include "paropt/bank.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "control/fileguard.h"
#include "control/fortformat.h"
#include "control/linefile.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/stopsignal.h"
#include "control/text.h"
#include "control/units.h"
#include "energy/geometry.h"
#include "energy/state.h"
#include "paropt/bounds.h"
#include "paropt/state.h"
#include "reaxff/potential.h"
#include "reaxff/reaxfiles.h"
#include "reaxff/state.h"

namespace torvan {
namespace {

constexpr int kValuesPerLine = 10;
constexpr int kValueWidth = 15;

// F15.6, or, when the value does not fit, 1PE15.8: nine significant digits
// in 15 columns ("1.23456790E+08"; above 1e99 the exponent takes the
// letter's place, "9.99999000+104", which ScanReal reads too).
std::string BankValue(double v) {
  std::string s = FmtF(v, kValueWidth, 6);
  if (s.find('*') == std::string::npos) return s;
  return FmtE(v, kValueWidth, 8, 0, 1);
}

// A 15-column value field as a Fortran F15.6 read takes it: without a
// decimal point its last six digits are decimals.
bool ReadBankValue(std::string_view field, double& v) {
  const std::string t = LeftAdjust(field);
  bool point = false;
  if (t.empty() || !ScanReal(t, v, &point)) return false;
  if (!point) v /= 1e6;
  return true;
}

[[noreturn]] void BankFileError(const std::string& fileName, int lineNo, const std::string& what) {
  FatalError(" ERROR! The ABCINIT file " + fileName + " " + what + " (line " + std::to_string(lineNo) + ").");
}

// Place in the parameter vector of each parameter row of the REAX potential
// that is fitted (flag 1), -1 for the other rows: the parameter vector holds
// the flagged parameters of the potentials in table order.
std::vector<int> ReaxRowPlaces() {
  const PotTable& pt = gEn.pot;
  const int ip = pt.iExtPot;
  std::vector<int> place;
  if (ip < 0 || ip >= pt.NPot) return place;
  // With three flags set in the earlier potentials and REAX flags 1, 0, 1 the result is 3, -1, 4.
  // Taking the smaller count below keeps j inside a flag list shorter than NumPar.
  int k = 0;
  for (int i = 0; i < ip; ++i) {
    const int np = std::min<int>(pt.PotDef_[i].NumPar, static_cast<int>(pt.ParOpt[i].size()));
    for (int j = 0; j < np; ++j) k += pt.ParOpt[i][j] == 1 ? 1 : 0;
  }
  const int np = std::min<int>(pt.PotDef_[ip].NumPar, static_cast<int>(pt.ParOpt[ip].size()));
  place.assign(np, -1);
  for (int j = 0; j < np; ++j)
    if (pt.ParOpt[ip][j] == 1) place[j] = k++;
  return place;
}

// The value of a parameter row in 12 columns with a blank before it: F12.5,
// or fewer decimals when that does not fit; a value too wide even for F12.0
// in plain decimals after one blank (wider than the column, still read back).
std::string RowValue(double v) {
  // The leading blank separates the value from the column before it. 123456.789 fills all 12
  // columns with five decimals, so it is written with four, as 123456.7890 after one blank.
  for (int d = 5; d >= 0; --d) {
    const std::string s = FmtF(v, 12, d);
    if (s[0] == ' ') return s;
  }
  return " " + LeftAdjust(FmtF(v, 400, 5));
}

}  // namespace

void AbcInitCannotOpen(const std::string& fileName) {
  // Saved before the message is built, since string and library calls may change errno; a caller
  // must come here straight after the failed open.
  const int err = errno;
  FatalError(" ERROR! Cannot open the ABCINIT file " + fileName +
             (err == ENOENT ? std::string() : " (" + CannotOpenWhy(err) + ")"));
}

void InitParBank(int m, int MaxLM, LMList& bank) { bank.Init(m, 0, MaxLM, BadF); }

void WriteParBankFile(int cycle, const LMList& bank, const std::string& fileName) {
  OpenReplacingFile(kLmFile, fileName, "file of best parameter sets");
  SetRunningLmFile(fileName);
  std::ostream& os = Unit(kLmFile);
  os << " Global parameter optimization using ABC algorithm\n";
  FWrite(os, "(A,A20)", {" RunID code:", FixedText(gCtl.files.RunID, 20)});
  FWrite(os, "(' Cycle:',I10,'   Best ',I4,'  minima found:')", {cycle, bank.MaxLM});
  std::string line;
  for (int k = 0; k < bank.MaxLM; ++k) {
    FWrite(os, "(' LMparameters',I4,10X,' ',' OptFunction value:',F20.6)", {k + 1, bank.ELM[k]});
    // Entries at or above this limit, and NaN, count as empty and get zeros, so whatever their
    // column holds stays out of the file.
    const bool filled = bank.ELM[k] < 9.99998e104;
    const double* x = bank.X(k);
    for (int j = 0; j < bank.n; j += kValuesPerLine) {
      line.clear();
      for (int i = j; i < std::min(bank.n, j + kValuesPerLine); ++i) line += BankValue(filled ? x[i] : 0.0);
      os << line << '\n';
    }
    os << '\n';
  }
  CloseUnit(kLmFile);
}

void SaveBestLMs(int cycle, int SN, const double* FPop, const double* ParPop, LMList& bank,
                 const std::string& fileName) {
  const int changed = MergeAbcPopulation(cycle, SN, 0, FPop, ParPop, bank);
  if (changed > 0 || cycle <= 1) WriteParBankFile(cycle, bank, fileName);
  // Entry 0 is the best because ELM ascends. The strict comparison with the last value written
  // spares the copy when a cycle brings no better set.
  if (ReaxIsLastPotential() && bank.ELM[0] < gFit.BestParWritten) {
    AbcBestParRewrite(cycle, bank.n, bank.X(0), bank.ELM[0], gReax.files.ReaxRpsName, gReax.files.ReaxBestName);
    gFit.BestParWritten = bank.ELM[0];
  }
}

void SaveBestLMsInit(int SN, const double* FPop, const double* ParPop, LMList& bank, const std::string& fileName) {
  SaveBestLMs(0, SN, FPop, ParPop, bank, fileName);
}

int ReadBankSets(const std::string& fileName, int m, int first, int maxSets, double* sets) {
  // Read whole before the search writes its own bank, which may replace it.
  const std::string path = JobRelativePath(gCtl.files.Folder, fileName);
  std::string text;
  if (ReadFileWithin(path, kMaxInputFileBytes, "ABCINIT file", text, ReadOf::StartInput) != FileRead::Ok)
    AbcInitCannotOpen(fileName);
  LineFile in;
  in.Assign(text, path);
  std::string line;
  int lineNo = 0;
  auto next = [&](const char* what) {
    if (!in.ReadLine(line)) BankFileError(fileName, lineNo + 1, std::string("ends before ") + what);
    ++lineNo;
  };
  next("its entry count");
  next("its entry count");
  next("its entry count");
  int n = 0;
  // The 7 characters of the cycle label, I10 and the 8 of the Best label put the I4 count in
  // columns 26-29; column 25 is the blank before it.
  if (line.size() < 29 || !ScanInt(LeftAdjust(line.substr(24, 5)), n))
    BankFileError(fileName, lineNo, "holds no entry count in columns 25-29");
  int nSets = first;
  std::vector<double> values(std::max(m, 0));
  for (int e = 1; e <= n && nSets < maxSets; ++e) {
    const std::string entry = "entry " + std::to_string(e);
    next(entry.c_str());
    if (line.rfind(" LMparameters", 0) != 0) BankFileError(fileName, lineNo, "has no header line of " + entry);
    double f = 0.0;
    // The header text before the value is 47 characters long (13 + 4 + 10 + 1 + 19). The number
    // only tells a filled entry from an empty one and is then dropped.
    const bool filled = line.size() > 47 && ReadBankValue(line.substr(47, 20), f);
    for (int j = 0; j < m; j += kValuesPerLine) {
      next(entry.c_str());
      const int c = std::min(m - j, kValuesPerLine);
      const std::string_view l = TrimRight(line);
      // For m = 23 the lines hold 10, 10 and 3 values, so the last may be at most 45 columns wide;
      // a wider one belongs to a larger set.
      bool ok = l.size() <= static_cast<size_t>(kValueWidth * c);
      for (int i = 0; ok && i < c; ++i)
        ok = l.size() > static_cast<size_t>(kValueWidth * i) &&
             ReadBankValue(l.substr(kValueWidth * i, kValueWidth), values[j + i]);
      if (!ok) BankFileError(fileName, lineNo, "does not hold " + std::to_string(m) + " parameter values in " + entry);
    }
    next(entry.c_str());
    // Catches what the width test cannot: with m = 20, a file of 23 parameters has two full lines
    // that pass, then a third where the blank is due.
    if (!IsBlankText(line))
      BankFileError(fileName, lineNo, "does not hold " + std::to_string(m) + " parameter values in " + entry);
    // Skipped only now, after its lines are consumed, so that the next read starts at the
    // following header.
    if (!filled) continue;
    std::copy(values.begin(), values.end(), sets + static_cast<size_t>(nSets) * m);
    ++nSets;
  }
  return nSets;
}

void KeepReaxCopySource(const std::string& rpsName) {
  if (ReadFileWithin(rpsName, kMaxInputFileBytes, "ReaxFF parameter file", gFit.ReaxCopyText) != FileRead::Ok)
    FatalError(" ERROR! Cannot open the ReaxFF parameter file " + rpsName);
  gFit.ReaxCopyName = rpsName;
}

void AbcBestParRewrite(int cycle, int m, const double* X, double F, const std::string& rpsName,
                       const std::string& bestName) {
  LineFile in;
  if (rpsName == gFit.ReaxCopyName)
    in.Assign(gFit.ReaxCopyText, rpsName);
  else if (!in.Open(rpsName, "ReaxFF parameter file"))
    FatalError(" ERROR! Cannot open the ReaxFF parameter file " + rpsName);
  OpenResultFile(kBestParCopy, bestName, "file of the best ReaxFF parameters");
  std::ostream& os = Unit(kBestParCopy);
  const std::vector<int> place = ReaxRowPlaces();
  const std::string date = DateTimeText();
  std::string line;
  int row = 0;
  bool firstLine = true;
  while (in.ReadLine(line)) {
    const bool header = firstLine;  // the loader's line, not read as a row
    firstLine = false;
    if (ToUpper(line.substr(0, 11)) == "*VEXAFORMAT") {
      // The RunID line added below the format line is of the kind dropped further down, so a copy
      // used as input does not collect one per run.
      os << FixedText(line, 28) << '\n';
      os << TrimRight("! RunID: " + FixedText(gCtl.files.RunID, 20) +
                      " --  Best parameters achieved. LM1 of ABC-GO. Cycle:" + FmtI(cycle, 6) +
                      " Discrep:" + FmtG(F, 16, 8) + date)
         << '\n';
      continue;
    }
    // Were the first line counted as a row, each following row would receive the value meant for
    // the next one.
    const RpsLineKind kind = header ? RpsLineKind::Comment : RpsLineKindOf(line);
    // Only comment lines are dropped: a row keeps its place whatever its comment says.
    if (kind == RpsLineKind::Comment && ToUpper(line).find("! RUNID") != std::string::npos) continue;
    if (kind == RpsLineKind::Row) {
      const int k = row++;
      if (k < static_cast<int>(place.size()) && place[k] >= 0 && place[k] < m) {
        if (line.size() < 17) line.resize(17, ' ');
        line.replace(5, 12, RowValue(X[place[k]]));
      }
    }
    os << TrimRight(line) << '\n';
  }
  CloseUnit(kBestParCopy);
}

void InitScoutMemory(const double* X0, int m) {
  ScoutMemory& mem = gFit.mem;
  mem.m = std::max(m, 0);
  mem.MEM.assign(static_cast<size_t>(mem.m) * ScoutMemory::kMaxSets, 0.0);
  const AbcInitFiles& files = gCtl.abcInit;
  if (files.nAbcInit <= 0) {
    std::copy(X0, X0 + mem.m, mem.MEM.begin());
    mem.NMem = 1;
    return;
  }
  mem.NMem = 0;
  // Each file continues where the last stopped: after 30 sets from the first, the second starts at
  // set 30, counted from 0. If no file yields a set, NMem stays 0 and ScoutWithMemory draws
  // uniform points.
  for (int f = 0; f < files.nAbcInit && f < static_cast<int>(files.AbcInitFile.size()); ++f)
    mem.NMem = ReadBankSets(files.AbcInitFile[f], mem.m, mem.NMem, ScoutMemory::kMaxSets, mem.MEM.data());
}

void ScoutWithMemory(int i, int m, double* X) {
  ScoutMemory& mem = gFit.mem;
  if (i == 0) {
    InitScoutMemory(X, m);
    return;
  }
  if (mem.NMem <= 0 || mem.m != m) {
    RandomInBounds(m, X);
    return;
  }
  if (i <= mem.NMem) {
    std::copy(mem.Set(i - 1), mem.Set(i - 1) + m, X);
    return;
  }
  // Source numbers run from 1, so a remainder of 0 means the last set: with NMem = 3, i = 7 gives
  // 1 and i = 6 gives 3.
  const int j = i % mem.NMem == 0 ? mem.NMem : i % mem.NMem;
  const double* stored = mem.Set(j - 1);
  const ParVector& p = gCtl.par;
  for (int k = 0; k < m; ++k) {
    const double sigma = (p.XUB[k] - p.XLB[k]) / 1000.0, mean = stored[k];
    // Fallback if ten draws all miss the bounds. A stored value lying on a bound loses about every
    // second draw, so one try would often fail.
    X[k] = mean;
    for (int t = 0; t < 10; ++t) {
      double x = 0.0;
      GaussRandom(sigma, mean, x);
      if (x >= p.XLB[k] && x <= p.XUB[k]) {
        X[k] = x;
        break;
      }
    }
  }
}

}  // namespace torvan
