/*
 * Turns Z-matrix text into Cartesian atoms, and Cartesian atoms back into Z-matrix values, with
 * the tables kept in gCtl.zmat. ReadZMatrix drives the input: ParseRow collects rows and the names
 * they use, ReadValueLines gives those names values, SubstituteZMatrixValues copies the values
 * into the rows, and CheckReadValues tests them before a copy goes to gCtl.zstore.
 * ZMatrixToCartesian then places the rows and fills gCtl.cur without the dummies. After input,
 * GetZMatrixVariables and SetZMatrixVariables exchange the free values with a packed array; a Set
 * changes rows only, so positions follow from a later ZMatrixToCartesian. Input errors end the run
 * through ZmStop instead of returning a status.
 */
#include "control/zmatrix.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "control/constants.h"
#include "control/fortformat.h"
#include "control/linefile.h"
#include "control/state.h"
#include "control/text.h"
#include "control/units.h"
#include "energy/elements.h"
#include "energy/geometry.h"

namespace torvan {
namespace {

// acos(-1/3) in degrees, the angle between two bonds of a regular tetrahedron.
constexpr double kTetra = 109.47122063449069;
constexpr int kLineLen = 255;
constexpr int kMaxWords = 50;
// Names are cut to this length both where a row uses them and where a value line defines them, so
// two names that differ only after 50 characters are the same name.
constexpr int kNameLen = 50;
constexpr int kUnknownZ = MaxElem + 1;
constexpr int kMaxScanSteps = 10000;    // steps of one SCAN variable
constexpr int kMaxScanPoints = 100000;  // points of the whole SCAN grid
constexpr double kMaxLength = 1e6;      // distances and Cartesian values, Angstrom

std::string Symbol(int iZ) { return std::string(TrimRight(AtomSym(iZ))); }

// Real number of a fixed-field read (ScanReal); a blank field reads 0.
bool ReadFixedReal(std::string_view word, double& v) {
  const std::string s = LeftAdjust(word.substr(0, std::min<size_t>(word.size(), kNameLen)));
  if (s.empty()) {
    v = 0.0;
    return true;
  }
  // A number too large for a double is refused here, so infinities and NaN do not enter the tables
  // through this read.
  return ScanReal(s, v) && std::isfinite(v);
}

// Integer of an I10 read of a centre word.
bool ReadRowNumber(std::string_view word, int& n) {
  const std::string_view s = TrimRight(word.substr(0, std::min<size_t>(word.size(), 10)));
  if (s.empty()) return false;
  size_t i = 0;
  long long v = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    ++i;
  }
  if (i >= s.size()) return false;
  for (; i < s.size(); ++i) {
    if (!IsDigitChar(s[i])) return false;
    v = v * 10 + (s[i] - '0');
  }
  n = static_cast<int>(neg ? -v : v);
  return true;
}

// Message on unit 6 then unit 7, optionally followed by the current line.
// A message followed by " Current line:" and the line, when one is given.
std::string ZmMessage(const std::string& text, const std::string* line) {
  if (!line) return text;
  return text + FFormat("(' Current line:'/1X,A)", {TrimRight(*line)});
}

// Writes an ERROR of the reader to unit 6 (unless told otherwise) and to the
// job report, after the counts of the WARNINGs left out.
void ZmError(const std::string& m, bool unit6 = true) {
  WriteWarningCounts();
  const std::string t = ShownText(m);
  if (unit6) Unit(kStructureReport) << t;
  Unit(kJobReport) << t;
}

// Does not return, and callers lean on that: ParseRow uses a centre index straight after the check
// that it was found. With unit6 false the message goes to the job report only.
[[noreturn]] void ZmStop(const std::string& text, const std::string* line, bool unit6 = true) {
  ZmError(ZmMessage(text, line), unit6);
  StopRun(1, TrimRight(TrimLeft(text)).empty() ? "Z-matrix error" : std::string(TrimLeft(text)));
}

// Linear search that ignores case; the caller must pass the name already upper-cased. A stored
// "r1" is found by "R1", and -1 means the name is new.
int FindName(const ZMatrix& z, const std::string& upperName) {
  for (int k = 0; k < z.nvars; ++k)
    if (ToUpper(z.VarName[k]) == upperName) return k;
  return -1;
}

// Atomic number of a row label (first 10 characters, upper-cased); inum is
// the number written after the symbol.
bool LabelToZ(std::string_view label, int& iZ, int& inum) {
  // Examples: "Cl3" becomes "CL3", splits into letters CL and number 3, and matches chlorine, 17.
  // A label "6" is taken as the atomic number itself and leaves inum at 0.
  const std::string s = ToUpper(TrimLeft(label).substr(0, std::min<size_t>(TrimLeft(label).size(), 10)));
  inum = 0;
  if (s.empty()) {
    iZ = kUnknownZ;
    return false;
  }
  // A numeric label ends at a blank or a point, so "6.1" gives 6. The range is not tested here;
  // ParseRow does that for the rows it reads.
  if (IsDigitChar(s[0])) {
    size_t e = 0;
    while (e < s.size() && s[e] != ' ' && s[e] != '.') ++e;
    int v = 0;
    if (!ReadRowNumber(s.substr(0, e), v)) {
      iZ = kUnknownZ;
      return false;
    }
    iZ = v;
    return true;
  }
  size_t d = 0;
  while (d < s.size() && !IsDigitChar(s[d])) ++d;
  const std::string letters(TrimRight(s.substr(0, d)));
  if (d < s.size()) {
    size_t e = d;
    // A label on this path starts with a non-digit and has at most 10 characters, so at most nine
    // digits follow and the sum fits an int.
    int v = 0;
    while (e < s.size() && IsDigitChar(s[e])) v = v * 10 + (s[e++] - '0');
    inum = v;
  }
  for (int z = 1; z <= MaxElem; ++z) {
    const std::string sym = ToUpper(Symbol(z));
    if (!sym.empty() && sym == letters) {
      iZ = z;
      return true;
    }
  }
  iZ = kUnknownZ;
  return false;
}

// The label is rebuilt from the element and the 1-based row, whatever number the input carried. A
// carbon written "C7" on the third row is known as "C3", and later rows must refer to it by that
// label.
std::string RowLabel(int iZ, int irow1) { return Symbol(iZ) + std::to_string(irow1); }

// Words a row of this position and kind needs.
int WordsNeeded(int row, int kind) {
  // The label, the centre word 0 and three coordinates.
  if (kind == ZmKindCartesian) return 5;
  // The label plus a centre and value pair for each earlier row, up to three pairs: the third row
  // (row 2) needs 1 + 2 * 2 = 5 words.
  return row == 0 ? 1 : row == 1 ? 3 : row == 2 ? 5 : 7;
}

// Distances taken from names: 0 or more. A SCAN name in several places moves
// all of them at each grid point.
void CheckReadValues(int istr) {
  const ZMatrix& z = gCtl.zmat;
  for (int i = 0; i < z.natoms; ++i) {
    const bool cart = z.ZmKind[i] == ZmKindCartesian;
    // Cartesian rows have all three values tested, other rows the distance alone, and the first
    // row nothing unless it is Cartesian. The negated comparison also fails for NaN.
    for (int k = 0; k < (cart ? 3 : std::min(i, 1)); ++k)
      if (!(std::fabs(z.ZmVal[3 * i + k]) <= kMaxLength))
        ZmStop(FFormat("(/' ERROR! Atom',I5,' of the Z-matrix of structure ',A,' has the length ',G12.5,' beyond 1e6 "
                       "Angstrom')",
                       {i + 1, gCtl.store.Name(istr), z.ZmVal[3 * i + k]}),
               nullptr);
    // Only named distances are left to test for sign: ParseRow has already refused negative
    // literals, but it runs before the names have values.
    const int idx = z.ZmVarIdx[3 * i];
    if (i == 0 || cart || idx < 0 || z.ZmVal[3 * i] >= 0.0) continue;
    ZmStop(FFormat("(/' ERROR! Atom',I5,' of the Z-matrix of structure ',A,' has the negative distance ',A,' = ',G12.5,"
                   "': a bond length is 0 or more')",
                   {i + 1, gCtl.store.Name(istr), TrimRight(z.VarName[idx]), z.ZmVal[3 * i]}),
           nullptr);
  }
  const StrRec& rec = gCtl.store.s[istr].rec;
  const ScanDef& sd = gCtl.zstore[istr].scan;
  for (int j = 0; j < rec.NScan; ++j) {
    int uses = 0;
    for (int i = 0; i < z.natoms; ++i)
      for (int k = 0; k < 3; ++k) uses += z.ZmVarIdx[3 * i + k] == sd.ScanVar[j];
    if (uses > 1)
      WriteWarning(" WARNING! The SCAN variable " + std::string(TrimRight(z.VarName[sd.ScanVar[j]])) +
                   " of structure " + gCtl.store.Name(istr) + " stands in " + std::to_string(uses) +
                   " places of the Z-matrix; each grid point sets all of them to its value.");
  }
}

// Fills the last row of z. The caller must have counted the row in z.natoms and sized rowLbl to
// match. Words after the label alternate between centre and value, except in a Cartesian row,
// where three values follow the centre word 0.
void ParseRow(ZMatrix& z, std::vector<std::string>& rowLbl, const std::string& line, int istr) {
  std::vector<std::string> w;
  const int nw = SplitWords(line, kMaxWords, w);
  const int row = z.natoms - 1;  // 0-based
  z.ResizeRows(z.natoms);
  z.ZmZ[row] = 0;
  z.ZmKind[row] = ZmKindDistAngleDihedral;
  // -1 marks a missing centre or a literal value. Later code tests for it, so a row must start
  // with these settings before its words are read.
  z.ZmRef1[row] = z.ZmRef2[row] = z.ZmRef3[row] = -1;
  for (int k = 0; k < 3; ++k) {
    z.ZmVal[3 * row + k] = 0.0;
    z.ZmVarIdx[3 * row + k] = -1;
  }

  int iZ = 0, inum = 0;
  const bool known = LabelToZ(w[0], iZ, inum);
  // 98 (Xx) and 99 (Du) are the dummy rows; 100 and above name no element.
  if (known && IsDigitChar(TrimLeft(w[0])[0]) && (iZ < 1 || iZ >= 100))
    ZmStop(FFormat("(/' ERROR! Row label ',A,' at atom',I5,' names no element: atomic numbers 1 to 97, 98 (Xx) and "
                   "99 (Du) for dummy rows')",
                   {TrimRight(w[0]), row + 1}),
           &line);
  if (!known)
    WriteWarning(" WARNING! Atom label " + std::string(TrimRight(w[0])) +
                     " matches no element (Z-matrix of structure " + gCtl.store.Name(istr) +
                     "); taken as a dummy atom.",
                 WarnAlso::StructureReport);
  z.ZmZ[row] = iZ;
  rowLbl[row] = RowLabel(iZ, row + 1);
  auto& lbl = gCtl.cur.AtomLbl;
  if (static_cast<int>(lbl.size()) <= row) lbl.resize(row + 1);
  lbl[row] = rowLbl[row];

  // Lets a centre be stored by position: words 2, 4 and 6 go to slots 0, 1 and 2 through iw / 2 -
  // 1.
  int* refs[3] = {&z.ZmRef1[row], &z.ZmRef2[row], &z.ZmRef3[row]};
  for (int iw = 2; iw <= std::min(nw, 7); ++iw) {
    const std::string& word = w[iw - 1];
    // Tested again for each word because a centre word can change the kind partway through the
    // row. In "O 0 1.0 2.0 3.0" word 2 makes the row Cartesian, and words 3, 4 and 5 then fill
    // value slots 0, 1 and 2.
    const bool cart = z.ZmKind[row] == ZmKindCartesian;
    if (cart && iw > 5) break;
    if (!cart && iw % 2 == 0) {
      // Centre word.
      const std::string c10 = word.substr(0, std::min<size_t>(word.size(), 10));
      const int pos = iw / 2 - 1;
      if (c10 == "0") {
        z.ZmKind[row] = ZmKindCartesian;
        continue;
      }
      if (IsDigitChar(c10[0])) {
        int num = 0;
        if (!ReadRowNumber(c10, num))
          ZmStop(
              FFormat("(/' ERROR! Can not recognize atom center ',A10,' at atom',I5)", {FixedText(c10, 10), row + 1}),
              &line);
        // A centre must be an earlier row, since ZMatrixToCartesian places rows in order and needs
        // the centre's position by then. On the fourth row (row = 3) the numbers 1 to 3 are
        // accepted.
        if (num < 1 || num >= row + 1)
          ZmStop(FFormat("(/' ERROR! Atom center ',I5,' is not found before atom',I5)", {num, row + 1}), &line);
        *refs[pos] = num - 1;
        continue;
      }
      // Centre given by label, compared without regard to case against the rebuilt labels of
      // earlier rows. A minus sign is accepted on the third centre alone: "-C1" means C1 and makes
      // the last value a second angle instead of a dihedral.
      const std::string u = ToUpper(c10);
      int found = -1;
      for (int j = 0; j < row && found < 0; ++j) {
        const std::string lj = ToUpper(rowLbl[j]);
        if (u == lj) {
          found = j;
        } else if (pos == 2 && u == "-" + lj) {
          found = j;
          z.ZmKind[row] = ZmKindTwoAngles;
        }
      }
      if (found < 0)
        ZmStop(FFormat("(/' ERROR! Atom center ',A10,' is not found before atom',I5)", {FixedText(c10, 10), row + 1}),
               &line);
      *refs[pos] = found;
      continue;
    }
    // Value word.
    const int vpos = cart ? iw - 3 : (iw - 1) / 2 - 1;
    // Outside Cartesian rows, words 3, 5 and 7 map to value slots 0, 1 and 2. A leading digit or
    // sign makes a literal and anything else is a name, so one half has to be written 0.5, not .5.
    const std::string_view v = TrimLeft(word);
    if (IsDigitChar(v[0]) || v[0] == '-' || v[0] == '+') {
      double x = 0.0;
      if (!ReadFixedReal(v, x))
        ZmStop(FFormat("(/' ERROR! Can not recognize word',I3,' at atom',I5)", {iw, row + 1}), &line);
      z.ZmVal[3 * row + vpos] = x;
    } else {
      // A name seen before reuses its index, which ties all places that use it to one value. A new
      // name stays unset until ReadValueLines meets its definition.
      const std::string name(v.substr(0, std::min<size_t>(v.size(), kNameLen)));
      int k = FindName(z, ToUpper(name));
      if (k < 0) {
        if (z.nvars >= MaxZmVars)
          ZmStop(FFormat("(/' ERROR! Too many Z-matrix variables (more than',I5,') at atom',I5)", {MaxZmVars, row + 1}),
                 &line);
        k = z.nvars++;
        z.ResizeVars(z.nvars);
        z.VarName[k] = name;
        z.VarVal[k] = 0.0;
        z.VarKind[k] = VarKindUnset;
      }
      z.ZmVarIdx[3 * row + vpos] = k;
    }
  }
  // Tested after the loop because the number of words needed depends on the kind, which the centre
  // words may have changed.
  if (nw < WordsNeeded(row, z.ZmKind[row]))
    ZmStop(FFormat("(/' ERROR! Too few data for atom',I5,' of the Z-matrix')", {row + 1}), &line);
  if (z.ZmKind[row] == ZmKindCartesian) return;
  // The centres of a row are different rows: a centre named twice leaves the
  // angle or dihedral undefined.
  const int nref = std::min(row, 3);
  // Row 2 compares its two centres and later rows all three pairs; rows 0 and 1 have no pair to
  // compare.
  for (int a = 0; a < nref; ++a)
    for (int b = a + 1; b < nref; ++b)
      if (*refs[a] >= 0 && *refs[a] == *refs[b])
        ZmStop(FFormat("(/' ERROR! Atom',I5,' of the Z-matrix names the centre',I5,' twice: its centres are',I2,' "
                       "different rows')",
                       {row + 1, *refs[a] + 1, nref}),
               &line);
  if (z.ZmVarIdx[3 * row] < 0 && z.ZmVal[3 * row] < 0.0)
    ZmStop(
        FFormat("(/' ERROR! Atom',I5,' of the Z-matrix has the negative distance ',A,': a bond length is 0 or more')",
                {row + 1, TrimRight(w[2])}),
        &line);
}

// Reads value lines up to a blank line or the end of the input, starting with the kind the caller
// found in the heading. The rows must be complete first, because a value is stored only for a name
// that some row uses.
void ReadValueLines(LineFile& f, ZMatrix& z, int kind, int istr) {
  StrRec& rec = gCtl.store.s[istr].rec;
  ScanDef& sd = gCtl.zstore[istr].scan;
  std::string line;
  std::vector<std::string> w;
  while (f.ReadLine(line)) {
    if (line.size() > kLineLen) line.resize(kLineLen);
    if (TrimRight(line).empty()) break;
    const std::string up = ToUpper(line);
    // A CONSTANTS line switches the kind for the lines after it and holds no value itself.
    if (up.find("CONSTANTS") != std::string::npos) {
      kind = VarKindConstant;
      continue;
    }
    const int nw = SplitWords(line, kMaxWords, w);
    if (nw == 1)
      WriteWarning(ZmMessage(FFormat("(/' WARNING! Can not get value for symbol',A50,' It is read as 0.')",
                                     {FixedText(w[0], kNameLen)}),
                             &line),
                   WarnAlso::StructureReport);
    const std::string name = w[0].substr(0, std::min<size_t>(w[0].size(), kNameLen));
    const int k = FindName(z, ToUpper(name));
    // Definitions of names that no row uses are skipped. Only a SCAN line among them draws a
    // warning, since otherwise a requested scan would vanish silently.
    if (k < 0) {
      if (nw >= 3 && !TrimLeft(w[2]).empty() && UpperChar(TrimLeft(w[2])[0]) == 'S')
        WriteWarning(" WARNING! SCAN variable " + std::string(TrimRight(name)) +
                         " is not used in the Z-matrix rows; line ignored.",
                     WarnAlso::StructureReport);
      continue;
    }
    double x = 0.0;
    if (!ReadFixedReal(nw >= 2 ? std::string_view(w[1]) : std::string_view(), x))
      ZmStop(FFormat("(/' ERROR! Can not recognize value of variable  ',A50)", {FixedText(name, kNameLen)}), &line);
    if (z.VarKind[k] != VarKindUnset)
      WriteWarning(WarningHead(f) + std::string(TrimRight(name)) + " of the Z-matrix of structure " +
                   gCtl.store.Name(istr) + " has a value already; the later value and kind (" +
                   (kind == VarKindConstant ? "constant" : "variable") + ") are taken.");
    z.VarVal[k] = x;
    z.VarKind[k] = kind;
    if (nw >= 3 && UpperChar(TrimLeft(w[2])[0]) == 'S') {
      // A scanned name becomes a constant whatever block it stands in, which keeps it out of the
      // packed variables of GetZMatrixVariables.
      z.VarKind[k] = VarKindConstant;
      if (rec.NScan >= MaxScan)
        ZmStop(FFormat("(//' ERROR! Too many SCAN variables! Not more than 3 variables of the same structure can be "
                       "scanned simultaneously.')"),
               nullptr, false);
      if (nw < 5)
        ZmStop(FFormat("(//' ERROR! Too few data for SCAN variable! Structure:',I4,'  Z-matrix variable:',I4)",
                       {istr + 1, k + 1}),
               nullptr, false);
      const int steps = READI(w[3]);
      // Every grid point is a local optimisation with its report and table row.
      long long points = static_cast<long long>(steps) + 1;
      for (int j = 0; j < rec.NScan; ++j) points *= sd.ScanN[j] + 1;
      if (steps < 0 || steps > kMaxScanSteps || points > kMaxScanPoints)
        ZmStop(FFormat("(/' ERROR! SCAN steps must lie between 0 and',I6,', with at most',I7,' grid points in all. "
                       "Variable ',A)",
                       {kMaxScanSteps, kMaxScanPoints, TrimRight(name)}),
               &line);
      // The slot is taken only after the counts have passed, so the ScanN entries multiplied above
      // are within the limits.
      const int j = rec.NScan++;
      sd.ScanVar[j] = k;
      sd.ScanN[j] = steps;
      sd.ScanStep[j] = StrToReal(w[4]);
      // The grid values are Z-matrix values: lengths within 1e6 Angstrom.
      if (!(std::abs(sd.ScanStep[j]) <= kMaxLength))
        ZmStop(FFormat("(/' ERROR! The SCAN step ',A,' of variable ',A,' lies beyond 1e6 (Angstrom or degrees), "
                       "the longest length of a Z-matrix')",
                       {TrimRight(w[4]), TrimRight(name)}),
               &line);
    }
  }
}

// The unit number is ignored; rows and values come from the job input.
LineFile& InputFile(int /*iunit*/) { return JobInput(); }

// Vector from b to a.
inline void Diff(const double* a, const double* b, double* r) {
  r[0] = a[0] - b[0];
  r[1] = a[1] - b[1];
  r[2] = a[2] - b[2];
}
inline double Norm3(const double* a) { return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]); }

void DistanceWarning(int ja, int jb, double d) {
  const ZMatrix& z = gCtl.zmat;
  WriteWarning(
      FFormat("(//' WARNING ! Atoms ',I2,'(',A2,') and ',I2,'(',A2,') are separated by distance ',F10.6,' A.')",
              {ja + 1, AtomSym(z.ZmZ[ja]), jb + 1, AtomSym(z.ZmZ[jb]), d}));
}

// Places row i at distance r from centre j1, with angle t at j1 towards j2 and dihedral f towards
// j3. The three centres must already have positions. A missing centre falls back to row 0, as it
// does in CartesianToZMatrix.
void PlaceDistAngleDihedral(int i) {
  ZMatrix& z = gCtl.zmat;
  double* p = z.ZmXyz.data();
  const int j1 = std::max(z.ZmRef1[i], 0), j2 = std::max(z.ZmRef2[i], 0), j3 = std::max(z.ZmRef3[i], 0);
  const double r = z.ZmVal[3 * i], t = z.ZmVal[3 * i + 1], f = z.ZmVal[3 * i + 2];
  double a[3], b[3];
  Diff(&p[3 * j3], &p[3 * j2], a);
  Diff(&p[3 * j1], &p[3 * j2], b);
  const double na = Norm3(a), nb = Norm3(b);
  if (na < 1e-4) DistanceWarning(j3, j2, na);
  const RunControl& rc = gCtl.run;
  if (nb < 1e-4 && !(rc.iTask == RunTask::ParOpt && rc.iParOptMethod == ParOptMethod::ABC && rc.iPrintLevel <= 0))
    DistanceWarning(j2, j1, nb);
  double* pi = &p[3 * i];
  const double* p1 = &p[3 * j1];
  // At 180 degrees the new atom continues the line from j2 through j1, and the dihedral has no
  // influence.
  if (std::fabs(t - 180.0) < 1e-6) {
    const double s = nb > 0.0 ? r / nb : 0.0;
    for (int k = 0; k < 3; ++k) pi[k] = p1[k] + s * b[k];
    return;
  }
  // b runs from j2 to j1, n is normal to the plane of the centres, and m = b x n is the part of a
  // square to b, on the side of j3. A dihedral of 0 therefore puts the atom on the same side as
  // j3, and 180 on the opposite side.
  double n[3], m[3], nn, nm;
  CrossProduct(a, b, n, nn);
  CrossProduct(b, n, m, nm);
  const double ct = std::cos(t * kDegToRad), st = std::sin(t * kDegToRad);
  const double cf = std::cos(f * kDegToRad), sf = std::sin(f * kDegToRad);
  for (int k = 0; k < 3; ++k) {
    // A vector of zero length drops its term instead of dividing by zero and spreading NaN into
    // the position.
    const double ub = nb > 0.0 ? b[k] / nb : 0.0;
    const double um = nm > 0.0 ? m[k] / nm : 0.0;
    const double un = nn > 0.0 ? n[k] / nn : 0.0;
    pi[k] = p1[k] + r * (-ct * ub + st * cf * um + st * sf * un);
  }
}

// Lists the rows placed before row i and ends the run. PlaceTwoAngles divides by the two centre
// distances after its calls, so this must not return.
void CoincideStop(int i, int ja, int jb) {
  const ZMatrix& z = gCtl.zmat;
  std::ostream& os = Unit(kStructureReport);
  FWrite(os, "(' ERROR! Atoms',I3,' and',I3,' coinside in Z-matrix!',$)", {ja + 1, jb + 1});
  for (int k = 0; k < i; ++k)
    FWrite(os, "(I4,2X,3F10.5)", {k + 1, z.ZmXyz[3 * k], z.ZmXyz[3 * k + 1], z.ZmXyz[3 * k + 2]});
  StopRun(1, "ERROR! Atoms coinside in Z-matrix!");
}

// Places row i by its two angles; false when no point satisfies them.
bool PlaceTwoAngles(int i) {
  // Writes the unit direction from j1 as A * u + B * w + s * x, where u and w point to the other
  // two centres and x = u x w. A and B follow from the two cosines, and s makes the length 1. x is
  // used unnormalised: its squared length is d, hence the division by d * d in s2.
  ZMatrix& z = gCtl.zmat;
  double* p = z.ZmXyz.data();
  const int j1 = std::max(z.ZmRef1[i], 0), j2 = std::max(z.ZmRef2[i], 0), j3 = std::max(z.ZmRef3[i], 0);
  double u[3], w[3];
  Diff(&p[3 * j2], &p[3 * j1], u);
  Diff(&p[3 * j3], &p[3 * j1], w);
  const double nu = Norm3(u), nw = Norm3(w);
  if (nu < 1e-6) CoincideStop(i, j1, j2);
  if (nw < 1e-6) CoincideStop(i, j1, j3);
  for (int k = 0; k < 3; ++k) {
    u[k] /= nu;
    w[k] /= nw;
  }
  double x[3], nx;
  CrossProduct(u, w, x, nx);
  const double g = u[0] * w[0] + u[1] * w[1] + u[2] * w[2];
  const double c2 = std::cos(z.ZmVal[3 * i + 1] * kDegToRad), c3 = std::cos(z.ZmVal[3 * i + 2] * kDegToRad);
  const double d = 1.0 - g * g;
  const double A = (c2 - g * c3) / d, B = (c3 - g * c2) / d;
  // With centres 90 degrees apart, g = 0 and d = 1. Two angles of 60 degrees give A = B = 0.5 and
  // s2 = 0.5, a point off the plane. Two angles of 30 degrees give s2 = -0.5: the cones around u
  // and w do not meet.
  const double s2 = (1.0 - g * g - c2 * c2 - c3 * c3 + 2.0 * g * c2 * c3) / (d * d);
  // A negative kind picks the mirror point on the other side of the plane. The clamp at 0 covers
  // points in the plane whose s2 rounds to just below zero.
  const double s = (z.ZmKind[i] < 0 ? -1.0 : 1.0) * std::sqrt(std::max(s2, 0.0));
  const double r = z.ZmVal[3 * i];
  for (int k = 0; k < 3; ++k) p[3 * i + k] = p[3 * j1 + k] + r * (A * u[k] + B * w[k] + s * x[k]);
  // The small tolerance accepts that rounding. On failure a position has still been written, so
  // the result must be tested before the position is used.
  return !(s2 < -1e-8);
}

}  // namespace

// A positive irow replaces the number that was written: "C7" with irow 3 gives "C3", with irow 0
// it stays "C7". An unknown label is not reported; it shows only in iZ.
void ParseAtomLabel(const std::string& label, int& iZ, int irow, int& inum, std::string& lbl) {
  LabelToZ(label, iZ, inum);
  lbl = Symbol(iZ);
  if (irow > 0)
    lbl += std::to_string(irow);
  else if (inum > 0)
    lbl += std::to_string(inum);
}

// Cartesian rows have three values in use and other rows as many as they have earlier rows, up to
// three. The snap applies to literals too, but changes only the row values: VarVal keeps the
// number as read.
void SubstituteZMatrixValues(bool snap) {
  ZMatrix& z = gCtl.zmat;
  for (int i = 0; i < z.natoms; ++i) {
    const int nv = z.ZmKind[i] == ZmKindCartesian ? 3 : std::min(i, 3);
    for (int k = 0; k < nv; ++k) {
      double& v = z.ZmVal[3 * i + k];
      const int idx = z.ZmVarIdx[3 * i + k];
      if (idx >= 0) v = z.VarVal[idx];
      // For example 109.471 lies 0.001 from 109.47 and is replaced by the full-precision angle.
      if (snap && std::fabs(v - 109.47) < 0.002) v = kTetra;
    }
  }
}

// The order of steps matters: rows define the names, value lines fill them, substitution carries
// them into the rows, and only then can lengths be checked and atoms placed.
void ReadZMatrix(int iunit, int nskip, int istr) {
  LineFile& f = InputFile(iunit);
  ZMatrix& z = gCtl.zmat;
  z = ZMatrix{};
  if (static_cast<int>(gCtl.zstore.size()) <= istr) gCtl.zstore.resize(istr + 1);
  gCtl.zstore[istr] = ZMatrixStore{};
  if (static_cast<int>(gCtl.store.s.size()) <= istr) gCtl.store.s.resize(istr + 1);
  // ReadValueLines appends SCAN entries at NScan, so a structure that is read again must start
  // from zero.
  gCtl.store.s[istr].rec.NScan = 0;

  std::string line;
  // If the input ends while lines are skipped, the working and stored tables are left empty and
  // the current structure is untouched.
  for (int i = 0; i < nskip; ++i)
    if (!f.ReadLine(line)) return;

  std::vector<std::string> rowLbl;
  int kind = VarKindVariable;
  while (f.ReadLine(line)) {
    if (line.size() > kLineLen) line.resize(kLineLen);
    if (TrimRight(line).empty()) break;
    // A heading counts only at the start of the line: rfind from position 0 can match nowhere
    // else. A heading word found further in stops the run, because the searches below would take
    // the row for the end of the rows.
    const std::string up = ToUpper(TrimLeft(line));
    for (const char* end : {"VARIABLES", "CONSTANTS"})
      if (up.find(end) != std::string::npos && up.rfind(end, 0) != 0)
        ZmStop(" ERROR! Line " + std::to_string(f.Position()) + " of " + f.Path() + " holds " + end +
                   " inside a word, which ends the Z-matrix rows: a row label or name can not hold VARIABLES or "
                   "CONSTANTS.\n",
               &line);
    if (up.find("VARIABLES") != std::string::npos) break;
    if (up.find("CONSTANTS") != std::string::npos) {
      kind = VarKindConstant;
      break;
    }
    if (z.natoms >= MaxAt)
      ZmStop(FFormat("(/' ERROR! Too many rows in the Z-matrix (more than',I5,')')", {MaxAt}), &line);
    // Counted before the call, since ParseRow fills row natoms - 1.
    ++z.natoms;
    rowLbl.resize(z.natoms);
    ParseRow(z, rowLbl, line, istr);
  }

  // Without names no value line is read, and the input stays just behind the line that ended the
  // rows.
  if (z.nvars > 0) ReadValueLines(f, z, kind, istr);

  // Collected over all names first, so that the report lists every undefined name before the run
  // stops.
  bool undefined = false;
  for (int k = 0; k < z.nvars; ++k) undefined = undefined || z.VarKind[k] == VarKindUnset;
  if (undefined) {
    ZmError(FFormat("(/' ERROR! Some variables are not defined:')"));
    // The names also in the job report, which holds the error.
    for (int k = 0; k < z.nvars; ++k)
      if (z.VarKind[k] == VarKindUnset)
        for (int u : {kStructureReport, kJobReport})
          FWrite(Unit(u), "(A50)", {FixedText(ShownText(z.VarName[k]), kNameLen)});
    StopRun(1, "ERROR! Some variables are not defined:");
  }

  SubstituteZMatrixValues(true);
  CheckReadValues(istr);

  ZMatrixStore& s = gCtl.zstore[istr];
  const ScanDef scan = s.scan;
  // The copy is taken after substitution and before placement. ZmValSt therefore holds substituted
  // and snapped numbers, while VarValSt keeps the values as read.
  s.natomsSt = z.natoms;
  s.nvarsSt = z.nvars;
  s.ZmZSt = z.ZmZ;
  s.ZmKindSt = z.ZmKind;
  s.ZmRef1St = z.ZmRef1;
  s.ZmRef2St = z.ZmRef2;
  s.ZmRef3St = z.ZmRef3;
  s.ZmValSt = z.ZmVal;
  s.ZmVarIdxSt = z.ZmVarIdx;
  s.VarNameSt = z.VarName;
  s.VarKindSt = z.VarKind;
  s.VarValSt = z.VarVal;
  s.scan = scan;

  const int impossible = ZMatrixToCartesian();
  if (impossible >= 0)
    ZmStop(FFormat("(/' ERROR! No point satisfies the two angles of atom',I5,' of the Z-matrix of structure ',A,': "
                   "the angles to its second and third centres do not fit the angle between them')",
                   {impossible + 1, gCtl.store.Name(istr)}),
           nullptr);
  // Finite input can still overflow or turn into NaN during placement. The atom number in the
  // message counts real atoms, not Z-matrix rows.
  const CurStructure& c = gCtl.cur;
  for (int i = 0; i < 3 * c.NAt; ++i)
    if (!std::isfinite(c.Xyz[i]))
      ZmStop(FFormat("(/' ERROR! The Z-matrix of structure ',A,' places atom',I5,' at coordinates beyond the range "
                     "of reals')",
                     {gCtl.store.Name(istr), i / 3 + 1}),
             nullptr);
}

// Builds the frame with row 0 at the origin, row 1 on the x axis and row 2 in the xy plane, then
// places the remaining rows from those before them.
int ZMatrixToCartesian() {
  ZMatrix& z = gCtl.zmat;
  int impossible = -1;
  const int na = z.natoms;
  if (static_cast<int>(z.ZmXyz.size()) < 3 * na) z.ZmXyz.resize(3 * static_cast<size_t>(na));
  std::fill(z.ZmXyz.begin(), z.ZmXyz.begin() + 3 * na, 0.0);
  double* p = z.ZmXyz.data();
  if (na >= 2) p[3] = z.ZmVal[3];
  if (na >= 3) {
    const double r = z.ZmVal[6], t = z.ZmVal[7] * kDegToRad;
    // The angle of row 2 is measured at its first centre. Bonded to row 1 with both distances 1.0
    // and an angle of 120, the atom lands at x = 1 - cos(120) = 1.5 and y = 0.866.
    if (z.ZmRef1[2] == 0) {
      p[6] = r * std::cos(t);
      p[7] = r * std::sin(t);
    } else if (z.ZmRef1[2] == 1) {
      p[6] = z.ZmVal[3] - r * std::cos(t);
      p[7] = r * std::sin(t);
    }
  }
  if (na >= 4) {
    // Must run in row order, because a row is placed from positions already computed. Cartesian
    // rows among the first three replace the frame positions set above.
    for (int i = 0; i < na; ++i) {
      if (z.ZmKind[i] == ZmKindCartesian) {
        for (int k = 0; k < 3; ++k) p[3 * i + k] = z.ZmVal[3 * i + k];
      } else if (i < 3) {
        continue;
      } else if (z.ZmKind[i] == ZmKindTwoAngles || z.ZmKind[i] == -ZmKindTwoAngles) {
        // Remembers the first impossible row but goes on, so the remaining rows are placed too.
        if (!PlaceTwoAngles(i) && impossible < 0) impossible = i;
      } else {
        PlaceDistAngleDihedral(i);
      }
    }
  }
  CurStructure& c = gCtl.cur;
  int n = 0;
  // Counted first to size the arrays. Atom and row numbers drift apart after a dummy: in rows O,
  // Xx, H, H the last H is row 4 but atom 3.
  for (int i = 0; i < na; ++i) n += z.ZmZ[i] < 98 ? 1 : 0;
  c.Resize(n);
  n = 0;
  for (int i = 0; i < na; ++i) {
    if (z.ZmZ[i] >= 98) continue;
    c.iZ[n] = z.ZmZ[i];
    for (int k = 0; k < 3; ++k) c.Xyz[3 * n + k] = p[3 * i + k];
    ++n;
  }
  return impossible;
}

// Changes X in place. Atom i of X is taken as row i, which fits a Z-matrix without dummy rows.
void CartesianToZMatrix(double* X) {
  ZMatrix& z = gCtl.zmat;
  const int nat = gCtl.cur.NAt;
  for (int i = 0; i < z.natoms; ++i) z.ZmVal[3 * i + 2] = 0.0;
  if (nat <= 0) return;
  // A copy, because the loop below overwrites X[0..2] on its first pass and would then subtract
  // zeros from the other atoms.
  const double x0[3] = {X[0], X[1], X[2]};
  if (x0[0] * x0[0] + x0[1] * x0[1] + x0[2] * x0[2] > 1e-12)
    for (int i = 0; i < nat; ++i)
      for (int k = 0; k < 3; ++k) X[3 * i + k] -= x0[k];
  if (nat == 1) return;

  // Atom 2 onto the positive x axis.
  const double ex[3] = {1.0, 0.0, 0.0}, origin[3] = {0.0, 0.0, 0.0};
  double cosa = 0.0, ang = 0.0, axis[3], naxis;
  ValenceAnglePoints(ex, origin, &X[3], 0, cosa, ang);
  CrossProduct(ex, &X[3], axis, naxis);
  // A vanishing cross product gives no axis to turn about, so the rotation is skipped.
  if (naxis > 1e-8) RotateAtoms(axis, -ang, 0, nat, X, X);
  if (z.natoms > 1) z.ZmVal[3] = X[3];

  // Bounds the loops by both sizes, as rows index both X and the row tables.
  const int na = std::min(z.natoms, nat);
  if (nat != 2) {
    // Atom 3 into the xy plane (positive y side).
    const double ey[3] = {0.0, 1.0, 0.0};
    double f = 0.0;
    // The dihedral about the x axis between atom 3 and the y direction is how far atom 3 has
    // turned out of the xy plane; rotating by -f undoes it.
    DihedralSel(&X[6], &X[3], origin, ey, 0, f);
    if (std::fabs(f) > 1e-6) {
      // The axis is copied out because RotateAtoms gets X as both source and target.
      const double ax2[3] = {X[3], X[4], X[5]};
      RotateAtoms(ax2, -f, 0, nat, X, X);
    }
  }
  // Cartesian rows take the shifted and rotated coordinates, so their values belong to the new
  // frame, not to the X passed in.
  auto cartRow = [&](int i) {
    for (int k = 0; k < 3; ++k) z.ZmVal[3 * i + k] = X[3 * i + k];
  };
  if (z.natoms > 1 && z.ZmKind[1] == ZmKindCartesian) cartRow(1);
  if (nat != 2 && na >= 3) {
    if (z.ZmKind[2] == ZmKindCartesian) {
      cartRow(2);
    } else {
      const int j1 = z.ZmRef1[2] >= 0 ? z.ZmRef1[2] : 1;
      const int j2 = z.ZmRef2[2] >= 0 ? z.ZmRef2[2] : 0;
      z.ZmVal[6] = AtomDistanceMinImage(2, j1, X);
      z.ZmVal[7] = ValenceAngle(2, j1, j2, 0, X);
    }
  }
  // With two atoms na is at most 2, so the loop has nothing to do in that case either.
  if (nat != 3) {
    for (int i = 3; i < na; ++i) {
      if (z.ZmKind[i] == ZmKindCartesian) {
        cartRow(i);
        continue;
      }
      const int j1 = std::max(z.ZmRef1[i], 0), j2 = std::max(z.ZmRef2[i], 0), j3 = std::max(z.ZmRef3[i], 0);
      z.ZmVal[3 * i] = AtomDistanceMinImage(i, j1, X);
      z.ZmVal[3 * i + 1] = ValenceAngle(i, j1, j2, 0, X);
      if (z.ZmKind[i] == ZmKindDistAngleDihedral) {
        double f = 0.0;
        DihedralSel(&X[3 * i], &X[3 * j1], &X[3 * j2], &X[3 * j3], 0, f);
        z.ZmVal[3 * i + 2] = f;
      } else {
        z.ZmVal[3 * i + 2] = ValenceAngle(i, j1, j3, 0, X);
      }
    }
  }
  if (z.natoms > 0 && z.ZmKind[0] == ZmKindCartesian) cartRow(0);
  // Writes the new values back to the names, constants included. A name used in several places
  // ends up with the value of its last use.
  for (int i = 0; i < na; ++i) {
    const int nv = z.ZmKind[i] == ZmKindCartesian ? 3 : std::min(i, 3);
    for (int k = 0; k < nv; ++k) {
      const int idx = z.ZmVarIdx[3 * i + k];
      if (idx >= 0) z.VarVal[idx] = z.ZmVal[3 * i + k];
    }
  }
}

// Packs the free names without gaps: kinds variable, constant, variable fill X[0] and X[1] from
// names 0 and 2. The count argument is not used, so X must have room for all of them.
void GetZMatrixVariables(int /*n*/, double* X) {
  const ZMatrix& z = gCtl.zmat;
  int j = 0;
  for (int k = 0; k < z.nvars; ++k)
    if (z.VarKind[k] == VarKindVariable) X[j++] = z.VarVal[k];
}

// Unpacks in the same order as GetZMatrixVariables, so the kinds must not change between the two
// calls.
void SetZMatrixVariables(int /*n*/, const double* X) {
  ZMatrix& z = gCtl.zmat;
  int j = 0;
  for (int k = 0; k < z.nvars; ++k)
    if (z.VarKind[k] == VarKindVariable) z.VarVal[k] = X[j++];
  // No snap here: a variable moving past 109.47 would otherwise stick at one angle and then jump.
  SubstituteZMatrixValues(false);
}

// A mode other than 0 or 1 prints nothing.
void PrintZMatrix(int iunit, int mode) {
  if (mode != 0 && mode != 1) return;
  const ZMatrix& z = gCtl.zmat;
  std::ostream& os = Unit(iunit);
  auto label = [&](int i) { return FixedText(AtomLabel(z.ZmZ[i], i + 1), 10); };
  if (mode == 0) {
    os << '\n';
    FWrite(os, "(' Z-matrix:')");
    for (int i = 0; i < z.natoms; ++i) {
      std::string s = label(i);
      const int refs[3] = {z.ZmRef1[i], z.ZmRef2[i], z.ZmRef3[i]};
      for (int k = 0; k < std::min(i, 3); ++k) {
        // A missing centre prints as 0, the word that marks a Cartesian row on input.
        s += refs[k] >= 0 ? label(refs[k]) : FixedText("0", 10);
        const int idx = z.ZmVarIdx[3 * i + k];
        if (idx >= 0 && z.VarKind[idx] != VarKindUnset)
          s += FixedText(z.VarName[idx], 10);
        else
          s += FmtF(z.ZmVal[3 * i + k], 10, 5);
        s += "    ";
      }
      FWrite(os, "(A)", {s});
    }
    if (z.nvars > 0) {
      FWrite(os, "(' Variables:')");
      for (int k = 0; k < z.nvars; ++k)
        if (z.VarKind[k] == VarKindVariable) FWrite(os, "(A10,4X,F10.5)", {FixedText(z.VarName[k], 10), z.VarVal[k]});
      // The heading appears only when at least one constant exists.
      if (std::count(z.VarKind.begin(), z.VarKind.begin() + z.nvars, VarKindConstant) > 0) {
        FWrite(os, "(' Constants:')");
        for (int k = 0; k < z.nvars; ++k)
          if (z.VarKind[k] == VarKindConstant) FWrite(os, "(A10,4X,F10.5)", {FixedText(z.VarName[k], 10), z.VarVal[k]});
      }
    }
    os << '\n';
  } else {
    os << '\n';
    FWrite(os, "(' Substituted Z-matrix:')");
    // Centres print as 1-based rows, so a missing one (-1) shows as 0.
    for (int i = 0; i < z.natoms; ++i)
      FWrite(os, "(A10,3F10.5,3I5)",
             {label(i), z.ZmVal[3 * i], z.ZmVal[3 * i + 1], z.ZmVal[3 * i + 2], z.ZmRef1[i] + 1, z.ZmRef2[i] + 1,
              z.ZmRef3[i] + 1});
    os << '\n';
  }
}

}  // namespace torvan
