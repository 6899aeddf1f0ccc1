// Reader of the standard ReaxFF force-field file.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "control/fortformat.h"
#include "control/linefile.h"
#include "control/state.h"
#include "control/text.h"
#include "control/units.h"
#include "reaxff/reaxfiles.h"

namespace torvan {
namespace {

constexpr int kMaxLineWords = 20;  // words of a value line that count
// Scratch positions of one entry: the 32 atom items and the surplus numbers
// a value line may carry beyond its last expected position.
constexpr int kScratch = kReaxAtomItems + kMaxLineWords;

class RpmReader {
 public:
  RpmReader(const std::string& name, ReaxParamSet& set) : name_(name), set_(set) {}
  void Read();

 private:
  ReaxFileLine At() const { return {name_, lineNo_, line_}; }
  void Next(const char* what);
  int Count(const char* what, int perEntry);
  double GeneralValue();
  void Values(int start, int end);
  int Type(int k) const;
  // Count line and one line per entry: nTyp type numbers, then the items.
  template <class Rec, size_t N>
  void Entries(std::vector<Rec>& recs, const std::array<double Rec::*, N>& items, int nTyp, const char* count,
               const char* what) {
    recs.resize(Count(count, static_cast<int>(N)));
    for (Rec& r : recs) {
      Next(what);
      Values(0, nTyp + static_cast<int>(N));
      SetReaxTypes(r, {Type(0), nTyp > 1 ? Type(1) : 0, nTyp > 2 ? Type(2) : 0, nTyp > 3 ? Type(3) : 0});
      Move(r, items, nTyp);
    }
  }
  template <class Rec, size_t N>
  void Move(Rec& r, const std::array<double Rec::*, N>& items, int from) const {
    for (size_t k = 0; k < N; ++k) r.*items[k] = v_[from + k];
  }

  const std::string& name_;
  ReaxParamSet& set_;
  LineFile in_;
  std::string line_;
  int lineNo_ = 0;
  int rows_ = 0;  // rows of the sectioned file the set will make
  std::array<double, kScratch> v_{};
};

void RpmReader::Next(const char* what) {
  if (!in_.ReadLine(line_)) {
    if (lineNo_ == 0) FatalError(" ERROR! ReaxFF parameter file " + name_ + " is empty.");
    FatalError(" ERROR! ReaxFF parameter file " + name_ + " ends at line " + std::to_string(lineNo_) + "; expected " +
               what + ".");
  }
  ++lineNo_;
  if (line_.size() > static_cast<size_t>(LineLen)) line_.resize(LineLen);
}

// Integer in columns 1 to 3, blanks ignored; digits that run on past
// column 3 (a count written wider than its field) are read with it.
int RpmReader::Count(const char* what, int perEntry) {
  Next(what);
  std::string digits;
  size_t end = std::min<size_t>(3, line_.size());
  if (end == 3 && IsDigitChar(line_[2]))
    while (end < line_.size() && IsDigitChar(line_[end])) ++end;
  for (size_t k = 0; k < end; ++k)
    if (!IsBlankChar(line_[k])) digits += line_[k];
  int n = 0;
  if (!TryREADI(digits, n) || n < 0) ReaxFileError(At(), std::string("Read error: ") + what + " expected");
  if (n > (MaxPar - rows_) / perEntry)
    ReaxFileError(At(), "More than" + FmtI(MaxPar, 5) + " ReaxFF parameters (rows of the sectioned file)");
  rows_ += n * perEntry;
  return n;
}

// General value: columns 1 to 10 as F10.4 (blanks ignored; without a decimal
// point the last four digits are decimals; an exponent after E, D or a sign
// alone). A number that runs on past column 10 (written wider than its
// field) is read whole.
double RpmReader::GeneralValue() {
  size_t end = std::min<size_t>(10, line_.size());
  if (end == 10 && line_.size() > 10 && !IsBlankChar(line_[9]))
    while (end < line_.size() && !IsBlankChar(line_[end]) && line_[end] != '!') ++end;
  std::string field;
  for (size_t k = 0; k < end; ++k)
    if (!IsBlankChar(line_[k])) field += line_[k];
  if (field.empty()) return 0.0;
  double x = 0.0;
  bool point = false;
  if (!ScanReal(field, x, &point) || !std::isfinite(x)) ReaxFileError(At(), "Read error: a general parameter expected");
  return point ? x : x / 10000.0;
}

// A value line; the file's last line (nothing but blanks after it) must hold
// all its numbers.
void RpmReader::Values(int start, int end) { ParseReaxParLine(At(), v_.data(), start, end, in_.OnlyBlankLinesLeft()); }

// Type number: the leading number of the line truncated toward zero, within
// the atom types a set can hold (0 the torsion wildcard).
int RpmReader::Type(int k) const {
  if (!(std::abs(v_[k]) < kMaxReaxAtomTypes + 1.0))
    ReaxFileError(
        At(), "Type number" + FmtI(k + 1, 2) + " of the line beyond the" + FmtI(kMaxReaxAtomTypes, 4) + " atom types");
  return static_cast<int>(std::trunc(v_[k]));
}

void RpmReader::Read() {
  if (!in_.Open(name_, "ReaxFF parameter file")) FatalError(" ERROR! ReaxFF parameter file " + name_ + " not found.");
  set_ = ReaxParamSet{};
  Next("the title line");

  const int ngen = Count("the number of general parameters", 1);
  set_.NReaxGen = ngen;
  set_.GenExtra.assign(std::max(ngen - kReaxGenItems, 0), 0.0);
  for (int k = 0; k < ngen; ++k) {
    Next("a general parameter");
    const double x = GeneralValue();
    if (k < kReaxGenItems)
      set_.Gen.*kReaxGenItem[k] = x;
    else
      set_.GenExtra[k - kReaxGenItems] = x;
  }
  set_.Gen.bocutoff /= 100.0;

  set_.Atom.resize(Count("the number of atom types", kReaxAtomItems));
  for (int k = 0; k < 3; ++k) Next("a header line of the atom types");
  for (ReaxAtom& a : set_.Atom) {
    Next("an atom type");
    // The first word is the symbol; the numbers follow it.
    std::string rest = LeftAdjust(line_);
    size_t w = 0;
    while (w < rest.size() && !IsBlankChar(rest[w])) ++w;
    a.Symbol = rest.substr(0, std::min<size_t>(w, 2));
    a.Symbol.resize(2, ' ');
    std::fill(rest.begin(), rest.begin() + w, ' ');
    line_ = rest;
    Values(0, 8);
    for (int l = 1; l < 4; ++l) {
      Next("a line of an atom type");
      Values(8 * l, 8 * l + 8);
    }
    Move(a, kReaxAtomItem, 0);
  }

  set_.Bond.resize(Count("the number of bonds", kReaxBondItems));
  Next("the header line of the bonds");
  for (ReaxBond& b : set_.Bond) {
    Next("a bond");
    Values(0, 10);
    b.it1 = Type(0), b.it2 = Type(1);
    std::copy(v_.begin() + 2, v_.begin() + 10, v_.begin());
    Next("the second line of a bond");
    Values(8, 16);
    Move(b, kReaxBondItem, 0);
  }

  Entries(set_.Offd, kReaxOffdItem, 2, "the number of off-diagonal terms", "an off-diagonal term");
  Entries(set_.Angle, kReaxAngleItem, 3, "the number of angles", "an angle");
  Entries(set_.Tors, kReaxTorsItem, 4, "the number of torsions", "a torsion");
  Entries(set_.HB, kReaxHBItem, 3, "the number of hydrogen bonds", "a hydrogen bond");
  in_.Close();
  ReaxPairParams(set_);
}

}  // namespace

void ReaxFileError(const ReaxFileLine& at, const std::string& what) {
  FatalError(" ERROR! " + what + " in ReaxFF parameter file " + at.file + ", line " + std::to_string(at.lineNo) +
             ":\n" + std::string(TrimRight(at.text)));
}

void ParseReaxParLine(const ReaxFileLine& at, double* Values, int Start, int End, bool lastLine) {
  std::string_view text = at.text;
  const size_t bang = text.find('!');
  if (bang != std::string_view::npos) text = text.substr(0, bang);
  std::vector<std::string> words;
  const int nw = SplitWords(text, kMaxLineWords, words);
  std::fill(Values + Start, Values + std::max(End, Start + nw), 0.0);
  for (int k = 0; k < nw; ++k)
    if (words[k].find_first_of("0123456789") == std::string::npos || !TryStrToReal(words[k], Values[Start + k]))
      ReaxFileError(at, ReadErrorWhat("a decimal number", words[k]));
  if (Start + nw == End) return;
  if (lastLine && Start + nw < End)
    ReaxFileError(at, "The file ends inside an entry (a truncated file): its last line holds " + std::to_string(nw) +
                          " of " + std::to_string(End - Start) + " numbers");
  WriteWarning(" WARNING! Number of REAX parameters is wrong on some strings in Reax par file!");
}

void ReadReaxRPM(const std::string& FileName, ReaxParamSet& set) { RpmReader(FileName, set).Read(); }

// Values that leave the energy undefined stop; readings a user may not expect
// are named.
void CheckReaxRpmSet(const ReaxParamSet& set, const std::string& name) {
  const ReaxGen& g = set.Gen;
  if (!(g.swb > g.swa) || g.swa < 0.0)
    FatalError(" ERROR! The taper radii of ReaxFF parameter file " + name +
               " are swa = " + LeftAdjust(FmtG(g.swa, 12, 5)) + " and swb = " + LeftAdjust(FmtG(g.swb, 12, 5)) +
               " (general parameters 12 and 13): the non-bonded terms need 0 <= swa < swb.");
  for (size_t t = 0; t < set.Atom.size(); ++t) {
    const ReaxAtom& a = set.Atom[t];
    const std::string sym(TrimRight(a.Symbol));
    if (a.gamma < 0.0)
      FatalError(" ERROR! Atom type " + std::to_string(t + 1) + " (" + sym + ") of ReaxFF parameter file " + name +
                 " has the negative shielding parameter gamma " + LeftAdjust(FmtG(a.gamma, 12, 5)) +
                 ": its pairs have no shielded Coulomb energy (gamma is 0 or more).");
    if (a.gamma == 0.0)
      WriteWarning(" WARNING! Atom type " + std::to_string(t + 1) + " (" + sym + ") of ReaxFF parameter file " + name +
                   " has the shielding parameter gamma 0: its shielding is infinite and its pairs add no Coulomb "
                   "energy and no charge coupling.");
    for (size_t u = 0; u < t; ++u)
      if (ToUpper(TrimRight(set.Atom[u].Symbol)) == ToUpper(sym)) {
        WriteWarning(" WARNING! Atom types " + std::to_string(u + 1) + " and " + std::to_string(t + 1) +
                     " of ReaxFF parameter file " + name + " both have the symbol " + sym + "; atoms " + sym +
                     " take type " + std::to_string(u + 1) + " (the first), type " + std::to_string(t + 1) +
                     " types no atom.");
        break;
      }
  }
}

}  // namespace torvan
