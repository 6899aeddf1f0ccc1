// Reading an LM file for the analysis of saved minima: three passes over the
// file's lines (records, atom count, minima).
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "control/fileguard.h"
#include "control/fortformat.h"
#include "control/linefile.h"
#include "control/state.h"
#include "control/text.h"
#include "control/units.h"
#include "energy/elements.h"
#include "energy/geometry.h"
#include "globalopt/analys.h"
#include "globalopt/lmlist.h"

namespace torvan {
namespace {

// The test against this limit is strict, so a frequency of exactly 10.0 or -10.0 still passes.
constexpr double kMaxLowFreq = 10.0;  // cm-1, magnitude of the lowest frequencies read

// Columns from..from+w-1 (1-based) of a line padded with blanks.
std::string Columns(const std::string& line, size_t from, size_t w) {
  // The guard is needed because substr throws when it starts beyond the end of the string. The
  // result is w characters long in either case: columns 3 to 6 of "abc" come back as "c" and three
  // blanks.
  std::string f = from - 1 < line.size() ? line.substr(from - 1, w) : std::string();
  f.resize(w, ' ');
  return f;
}

// Searching backwards from position 0 can match at the start only, so this is a prefix test that
// does not scan the line.
bool BeginsRecord(const std::string& line) { return LeftAdjust(line).rfind("LMstruct", 0) == 0; }

// The blank-free text of a fixed-width input field.
std::string Squeeze(std::string_view field) {
  // Blanks inside the field vanish too, so "1 2" is read as 12.
  std::string s;
  for (char c : field)
    if (!IsBlankChar(c)) s += c;
  return s;
}

// A real of a fixed-width field: blanks are ignored, an all-blank field is 0,
// digits without a decimal point carry `decimals` implied decimals.
bool ReadRealField(std::string_view field, int decimals, double& v) {
  // On success v is set, also for a blank field; a false return means that the field holds text,
  // and the caller decides whether that stops the run.
  const std::string s = Squeeze(field);
  if (s.empty()) {
    v = 0.0;
    return true;
  }
  bool point = false;
  if (!ScanReal(s, v, &point)) return false;
  // With decimals = 3 the field "1234" becomes 1.234, while "12.5" has its own point and stays
  // 12.5.
  if (!point) v /= std::pow(10.0, decimals);
  return true;
}

// A blank or empty field counts as 0 and not as an error, which is how a missing key on a record
// line ends up as cycle 0.
bool ReadIntField(std::string_view field, int& v) {
  const std::string s = Squeeze(field);
  if (s.empty()) {
    v = 0;
    return true;
  }
  return ScanInt(s, v);
}

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> w;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlankChar(text[i])) ++i;
    size_t j = i;
    while (j < text.size() && !IsBlankChar(text[j])) ++j;
    // Behind trailing blanks i and j both stand at the end of the text; the test keeps an empty
    // word out of the list.
    if (j > i) w.emplace_back(text.substr(i, j - i));
    i = j;
  }
  return w;
}

// Stops the run over an unreadable number. li is the 0-based index in lines and is shown as li +
// 1, the line number in the file.
[[noreturn]] void BadField(const LMAnalysis& an, const std::vector<std::string>& lines, size_t li,
                           const std::string& what, const std::string& field) {
  FatalError("\n\n*** ERROR! Can not read " + what + " in line " + std::to_string(li + 1) + " of LM-file " +
             std::string(TrimRight(an.FileName)) + ": \"" + LeftAdjust(field) +
             "\" is no number.\n Current line: " + std::string(TrimRight(lines[li])));
}

// Value of a record-line field that begins `offset` columns after the colon
// that ends `key`; 0 when the key is missing.
std::string KeyField(const std::string& line, const char* key, size_t offset, size_t w) {
  const size_t pos = line.find(key);
  if (pos == std::string::npos) return std::string();
  // The key must end with its colon for this sum to hold. With "Gnorm:" at index 0 the colon is in
  // column 6, and offset 2 makes the field begin in column 8.
  const size_t colon = pos + std::string_view(key).size();  // 1-based column of the colon
  return Columns(line, colon + offset, w);
}

struct RecordLine {
  double E = 0.0;
  int cyc = 0;
  double Gnorm = 0.0;
};

RecordLine ReadRecordLine(const LMAnalysis& an, const std::vector<std::string>& lines, size_t li) {
  const std::string& line = lines[li];
  RecordLine r;
  // The energy and the cycle begin in the column right after their colon, the gradient norm one
  // column later. Without a decimal point the energy has 6 implied decimals and the gradient norm
  // 8.
  const std::string fe = KeyField(line, "OptFunction value:", 1, 20);
  if (!ReadRealField(fe, 6, r.E)) BadField(an, lines, li, "the energy", fe);
  const std::string fc = KeyField(line, "Found at cyc:", 1, 8);
  if (!ReadIntField(fc, r.cyc)) BadField(an, lines, li, "the cycle", fc);
  const std::string fg = KeyField(line, "Gnorm:", 2, 15);
  if (!ReadRealField(fg, 8, r.Gnorm)) BadField(an, lines, li, "the gradient norm", fg);
  return r;
}

// Coordinates of an atom line (the second to fourth words of its first 132
// columns); false when they are missing or no numbers.
bool AtomCoordinates(const std::string& line, double xyz[3]) {
  // Word 0 is the label, so x, y and z are words 1 to 3. The cut at 132 columns comes before the
  // split, and a number reaching past it is read only up to there.
  const std::vector<std::string> w = Words(std::string_view(line).substr(0, std::min<size_t>(line.size(), 132)));
  if (w.size() < 4) return false;
  for (int c = 0; c < 3; ++c)
    if (!ReadRealWord(w[c + 1], xyz[c])) return false;
  return true;
}

// An empty entry of an MMC-SA list: energy 999999 with every atom at 0.
bool EmptyMmcEntry(const std::vector<std::string>& lines, size_t li, size_t end) {
  double E = 0.0;
  // An energy that can not be read gives false here, so the record goes on to ReadRecordLine,
  // which stops with a message naming the field. A record with this energy and no atom lines at
  // all counts as empty.
  if (!ReadRealField(KeyField(lines[li], "OptFunction value:", 1, 20), 6, E) || E != EmptyMmcLM) return false;
  for (size_t a = li + 1; a < end; ++a) {
    double x[3];
    if (!AtomCoordinates(lines[a], x) || x[0] != 0.0 || x[1] != 0.0 || x[2] != 0.0) return false;
  }
  return true;
}

// The coordinates of a record and the same centred on their centre of mass,
// as the analysis measures and writes them, are finite: a coordinate near
// the range of reals is finite, but its mass-weighted sum need not be.
bool CoordinatesFinite(const std::vector<int>& iZ, int nat, const double* xyz) {
  if (!AllFinite(xyz, xyz + 3 * nat)) return false;
  // The shift is applied to a copy, so the table keeps the coordinates as they were read. The
  // masses come from iZ, which must already hold the elements of this record.
  std::vector<double> centred(xyz, xyz + 3 * nat), mass(nat);
  for (int i = 0; i < nat; ++i) mass[i] = AtomMass(iZ[i]);
  double com[3], tot = 0.0;
  CenterOfMassShift(1, nat, centred.data(), mass.data(), com, tot);
  return AllFinite(centred.begin(), centred.end());
}

[[noreturn]] void ReportOnlyStop(const std::string& message) {
  FWrite(Unit(kJobReport), "(//,A)", {message});
  StopRun(1, message);
}

// Label and coordinates of atom line li; returns the atomic number.
int ReadAtomLine(const LMAnalysis& an, const std::vector<std::string>& lines, size_t li, double* xyz) {
  const std::string& line = lines[li];
  double c[3];
  // The words are taken again because AtomCoordinates returns numbers only. Its test comes first:
  // once it has passed there are at least four words, so w[0][0] below exists.
  const std::vector<std::string> w = Words(std::string_view(line).substr(0, std::min<size_t>(line.size(), 132)));
  if (!AtomCoordinates(line, c))
    FatalError("\n\n*** ERROR! Can not read the label and coordinates x, y, z in line " + std::to_string(li + 1) +
               " of LM-file " + std::string(TrimRight(an.FileName)) +
               ".\n Current line: " + std::string(TrimRight(line)));
  int ival = 0;
  // A label that begins with a digit is an atomic number, and the part before a point must be an
  // integer: of "6.1" only "6" is tested. The value in ival serves this test alone; the number
  // returned comes from ParseAtomRecord.
  if (IsDigitChar(w[0][0]) && !ScanInt(w[0].substr(0, w[0].find('.')), ival))
    BadField(an, lines, li, "the atomic number", w[0]);
  int z = 0;
  ParseAtomRecord(1, z, xyz[0], xyz[1], xyz[2], line);
  return z;
}

}  // namespace

// NAt must be set before the call, since it gives the length of each coordinate and frequency
// column. Earlier contents of the tables are lost.
void LMAnalysis::Allocate(int n) {
  nAnal = n;
  // The cast comes before the product so that it is formed in size_t and not in int.
  const size_t nv = static_cast<size_t>(nVar()) * n;
  AnXyz.assign(nv, 0.0);
  AnEnergy.assign(n, 0.0);
  AnGnorm.assign(n, 0.0);
  AnCycle.assign(n, 0);
  AnFreq.assign(nv, 0.0);
  AnDiam.assign(n, 0.0);
  AnDistHisto.assign(static_cast<size_t>(kDistBins) * n, 0.0);
  AnAngleHisto.assign(static_cast<size_t>(kAngleBins) * n, 0.0);
  AnSelTag.assign(n, 0);
}

// The source slot keeps its contents, and iZ is left alone because all minima share one list of
// elements.
void LMAnalysis::MoveMinimum(int from, int to) {
  if (from == to) return;
  std::copy(Xyz(from), Xyz(from) + nVar(), Xyz(to));
  std::copy(Freq(from), Freq(from) + nVar(), Freq(to));
  AnEnergy[to] = AnEnergy[from];
  AnGnorm[to] = AnGnorm[from];
  AnCycle[to] = AnCycle[from];
  AnDiam[to] = AnDiam[from];
  std::copy_n(AnDistHisto.begin() + static_cast<size_t>(from) * kDistBins, kDistBins,
              AnDistHisto.begin() + static_cast<size_t>(to) * kDistBins);
  std::copy_n(AnAngleHisto.begin() + static_cast<size_t>(from) * kAngleBins, kAngleBins,
              AnAngleHisto.begin() + static_cast<size_t>(to) * kAngleBins);
  AnSelTag[to] = AnSelTag[from];
}

void LMAnalysis::ClearMinimum(int k) {
  std::fill(Xyz(k), Xyz(k) + nVar(), 0.0);
  std::fill(Freq(k), Freq(k) + nVar(), 0.0);
  AnEnergy[k] = AnGnorm[k] = AnDiam[k] = 0.0;
  AnCycle[k] = AnSelTag[k] = 0;
}

bool HoldsNonFinite(const std::string& line) {
  if (line.find("NaN") != std::string::npos || line.find("********") != std::string::npos) return true;
  for (const std::string& word : Words(line)) {
    // Only the text behind the last colon is judged, so "Gnorm:-Inf" is cut to "-Inf", loses its
    // sign and matches "inf" in lower case. A longer word such as "Info" does not match.
    std::string v = word.substr(word.rfind(':') == std::string::npos ? 0 : word.rfind(':') + 1);
    if (!v.empty() && (v[0] == '+' || v[0] == '-')) v.erase(0, 1);
    // A word that ends in a colon leaves nothing to judge. Without this line the asterisk test
    // would be true for the empty text and flag every such line.
    if (v.empty()) continue;
    if (v.find_first_not_of('*') == std::string::npos) return true;
    // The cast to unsigned char is required because tolower is undefined for negative character
    // values.
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (v == "nan" || v == "inf" || v == "infinity") return true;
  }
  return false;
}

std::vector<std::string> ReadLMFileLines(const std::string& fileName) {
  const std::string name = std::string(TrimRight(fileName));
  std::string text;
  const FileRead st = ReadFileWithin(fileName, kMaxResultFileBytes, "LM file", text);
  if (st == FileRead::CannotOpen)
    FatalError("\n\n*** ERROR! Can not open LM-file for analysis: " + name + " (" +
               (errno == ENOENT ? std::string("no such readable file") : CannotOpenWhy(errno)) + ").");
  if (st != FileRead::Ok) FatalError("\n\n*** ERROR! Can not read LM-file for analysis: " + name);
  std::vector<std::string> lines;
  // Blank lines are kept, so index li stays line li + 1 of the file and records can be told apart.
  // A final line feed adds no empty line, and a last line without one is still taken.
  for (size_t b = 0; b < text.size();) {
    size_t e = text.find('\n', b);
    if (e == std::string::npos) e = text.size();
    std::string_view l(text.data() + b, e - b);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    lines.emplace_back(l.substr(0, std::min(l.size(), static_cast<size_t>(LineLen))));
    b = e + 1;
  }
  return lines;
}

void CountLMFile(const std::vector<std::string>& lines, LMAnalysis& an) {
  // First pass.
  an.nLMInFile = 0;
  if (!lines.empty()) an.LMTitle = lines[0];
  for (size_t li = 0; li < lines.size(); ++li) {
    const std::string& line = lines[li];
    const size_t r = line.find("RunID code:");
    // The text is taken from columns 13 to 32 wherever the tag stands in the line. When several
    // lines carry the tag, the last one wins.
    if (r != std::string::npos) an.LMRunID = Columns(line, 13, 20);
    // All three words must be present before the fixed columns are read as the cycle (8 to 18) and
    // the minima found (34 to 41). A later header line replaces the counts of an earlier one.
    if (line.find("Cycle:") != std::string::npos && line.find("Minima found:") != std::string::npos &&
        line.find("Best") != std::string::npos) {
      const std::string fc = Columns(line, 8, 11), fm = Columns(line, 34, 8);
      if (!ReadIntField(fc, an.HdrCycle)) BadField(an, lines, li, "the cycle", fc);
      if (!ReadIntField(fm, an.HdrMinima)) BadField(an, lines, li, "the number of minima found", fm);
    }
    if (BeginsRecord(line)) ++an.nLMInFile;
  }
  const std::string name(TrimRight(an.FileName));
  if (an.nLMInFile == 0) ReportOnlyStop("*** ERROR! Can not find LMs in LM-file " + name + ". ");

  // Second pass: the atom lines of the first record, up to a line whose
  // first 10 columns are blank.
  int nat = -1, nRecord = 0;
  size_t first = 0;
  for (size_t li = 0; li < lines.size(); ++li) {
    const std::string head = Columns(lines[li], 1, 10);
    if (nat < 0) {
      if (LeftAdjust(head).rfind("LMstruct", 0) == 0) {
        nat = 0;
        first = li;
      }
      continue;
    }
    if (IsBlankText(head)) break;
    ++nat;
  }
  if (nat < 0) ReportOnlyStop("*** ERROR! Can not find LM coordinates in LM-file " + name + " for analysis. ");
  if (nat == 0) ReportOnlyStop("*** ERROR! Number of atoms is zero for some LMs in LM-file " + name + ". ");
  // The number is needed for the message only. It can exceed 1, because the second pass looks for
  // the record word in the first 10 columns while BeginsRecord accepts any indentation.
  for (size_t li = 0; li <= first; ++li) nRecord += BeginsRecord(lines[li]) ? 1 : 0;
  if (nat > MaxAt)
    FatalError("\n\n*** ERROR! LM record " + std::to_string(nRecord) + " (line " + std::to_string(first + 1) +
               " of LM-file) has " + std::to_string(nat) + " atom lines, more than the " + std::to_string(MaxAt) +
               " atoms a structure can hold.");
  an.NAt = nat;
  an.iZ.assign(nat, 0);
}

void ReadLMRecords(const std::vector<std::string>& lines, LMAnalysis& an) {
  const int nat = an.NAt;
  const int nLow = an.nLowFreq();
  // k is both the number of minima kept so far and the next free slot. an.nAnal is the room in the
  // tables until the end of the loop and the number kept afterwards.
  int k = 0, nRecord = 0;
  // The record that gave the elements: every minimum is re-optimised with
  // the atoms of one structure, so a record of other elements stops.
  int zRecord = 0;
  for (size_t li = 0; li < lines.size(); ++li) {
    if (!BeginsRecord(lines[li])) continue;
    ++nRecord;
    if (HoldsNonFinite(lines[li])) continue;
    // The record reaches to the next wholly blank line or the end of the file. A record line that
    // follows without a blank line counts as an atom line.
    size_t end = li + 1;
    while (end < lines.size() && !IsBlankText(lines[end])) ++end;
    if (EmptyMmcEntry(lines, li, end)) continue;
    // Discarded minima give their slot back, so with room for 3 and one discarded a fourth record
    // is read. Records behind the point where the tables are full are not checked.
    if (k == an.nAnal) break;

    const RecordLine rl = ReadRecordLine(an, lines, li);
    const int nLines = static_cast<int>(end - li - 1);
    // This must precede the atom loop, which reads nat lines behind the record line and relies on
    // their being there.
    if (nLines != nat)
      FatalError("\n\n*** ERROR! LM record " + std::to_string(nRecord) + " (line " + std::to_string(li + 1) +
                 " of LM-file) has " + std::to_string(nLines) + " atom lines, the first record has " +
                 std::to_string(nat) + ".");
    // The slot is taken before the atoms are read. A rejection clears it and lowers k again, so k
    // > slot after the loop means that the record was kept.
    const int slot = k++;
    an.AnEnergy[slot] = rl.E;
    an.AnCycle[slot] = rl.cyc;
    an.AnGnorm[slot] = rl.Gnorm;
    double* freq = an.Freq(slot);
    double* xyz = an.Xyz(slot);
    for (int i = 0; i < nat; ++i) {
      const size_t la = li + 1 + i;
      const std::string& line = lines[la];
      if (HoldsNonFinite(line)) {
        an.ClearMinimum(slot);
        --k;
        ++an.nNaN;
        break;
      }
      // Atom line i carries frequencies 3i to 3i+2 in columns 81-92, 93-104 and 105-116; they
      // belong to the whole minimum, not to the atom.
      for (int c = 0; c < 3; ++c) {
        const std::string f = Columns(line, 81 + 12 * c, 12);
        if (!ReadRealField(f, 3, freq[3 * i + c])) BadField(an, lines, la, "a frequency", f);
      }
      bool bad = false;
      // Only frequencies already read may be tested: three after the first atom, six after the
      // second, and the same six from then on. A single atom has three in all.
      for (int m = 0; m < std::min(3 * (i + 1), nLow); ++m) bad = bad || std::fabs(freq[m]) > kMaxLowFreq;
      if (bad) {
        an.ClearMinimum(slot);
        --k;
        ++an.nBadFreq;
        break;
      }
      const int z = ReadAtomLine(an, lines, la, xyz + 3 * i);
      // Until a record has been kept, each one overwrites iZ, so the elements of a discarded
      // record never become the reference for later ones.
      if (zRecord == 0) {
        an.iZ[i] = z;
      } else if (z != an.iZ[i]) {
        FatalError("\n\n*** ERROR! LM record " + std::to_string(nRecord) + " (line " + std::to_string(li + 1) +
                   " of LM-file) has " + AtomLabel(z, 0) + " as atom " + std::to_string(i + 1) + " where record " +
                   std::to_string(zRecord) + " has " + AtomLabel(an.iZ[i], 0) +
                   ": the records of an LM-file must list the same atoms in the same order.");
      }
    }
    // The test k > slot comes first, since a rejected record is already cleared and counted. The
    // check must also come before zRecord is set, or a record dropped here would fix the elements.
    if (k > slot && !CoordinatesFinite(an.iZ, nat, xyz)) {
      an.ClearMinimum(slot);
      --k;
      ++an.nNaN;
    }
    if (zRecord == 0 && k > slot) zRecord = nRecord;
    // The loop's own increment then moves on to the blank line that ended the record.
    li = end - 1;
  }
  an.nAnal = k;
}

}  // namespace torvan
