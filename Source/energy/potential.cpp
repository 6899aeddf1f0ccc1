// Potential blocks of the job input: one "*" line and up to four value lines
// (values, optimisation flags, lower bounds, upper bounds) per potential.
#include "energy/potential.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "control/fortformat.h"
#include "control/input.h"
#include "control/linefile.h"
#include "control/state.h"
#include "control/text.h"
#include "control/units.h"
#include "energy/elements.h"
#include "energy/potfamily.h"
#include "energy/server.h"
#include "energy/state.h"
#include "reaxff/reaxff.h"
#include "reaxff/state.h"

namespace torvan {
namespace {

// Room kept in the parameter columns: the types read up to Par(18) whatever
// NumPar says (GNPP, TORS), so every column holds at least 18 entries.
constexpr int kMinParRoom = 18;

double Radius(int iZ) { return iZ >= 1 && iZ <= MaxElem ? AtomRad(iZ) : 0.0; }

std::string Trimmed(const std::string& s) { return std::string(TrimRight(s)); }

[[noreturn]] void BadValue(const char* what, const std::string& word, const std::string& line) {
  FatalError(ReadErrorText(what, word) + " in a potential block. Current line:\n" + Trimmed(line));
}

// A value word read as a fixed-point field with 4 implied decimals: written
// with a point or an exponent it reads as written, digits alone are
// ten-thousandths. The whole word is read, however long.
double ReadValueWord(const std::string& w, const std::string& line) {
  if (w.empty()) return 0.0;
  double v = 0.0;
  bool point = false, expo = false;
  if (!ScanReal(w, v, &point, &expo)) BadValue("a number", w, line);
  return (point || expo) ? v : v / 10000.0;
}

int ReadFlagWord(const std::string& w, const std::string& line) {
  if (w.empty()) return 0;
  int v = 0;
  if (!ScanInt(w, v)) BadValue("an integer", w, line);
  return v;
}

std::string RealsLine(const char* head, const std::vector<double>& v, int n) {
  std::string s = head;
  for (int j = 0; j < n; ++j) s += FmtF(v[j], 12, 5);
  return s;
}

void WriteSummary(int i) {
  const PotTable& pt = gEn.pot;
  const PotDef& pd = pt.PotDef_[i];
  const auto& c = pt.PotCut[i];
  std::ostream& u = Unit(kJobReport);
  FWrite(u, "(1X,A4,2X,5I5,4F10.3)",
         {PotTypeName(pd.iPotType), pd.iPotAtoms[0], pd.iPotAtoms[1], pd.iPotAtoms[2], pd.iPotAtoms[3], pd.NumPar, c[0],
          c[1], c[2], c[3]});
  const int n = pd.NumPar;
  u << RealsLine(" X  : ", pt.Par[i], n) << '\n';
  std::string s = " Opt: ";
  for (int j = 0; j < n; ++j) s += FmtI(pt.ParOpt[i][j], 12);
  u << s << '\n';
  u << RealsLine(" Xub: ", pt.ParUb[i], n) << '\n';
  u << RealsLine(" Xlb: ", pt.ParLb[i], n) << '\n';
}

// Blank line and the description of the type; REAX and EAM name their server.
void WriteDescription(const PotTypeInfo& t, int count) {
  std::ostream& u = Unit(kJobReport);
  u << '\n' << t.description;
  if (t.descriptionTail) u << FmtI(count, 3) << t.descriptionTail;
  if (t.kind == PotKind::Reax || t.kind == PotKind::Eam) {
    const EnergyServer& srv = CurrentServer();
    const char* by = t.kind == PotKind::Reax ? srv.reaxBy : srv.eamBy;
    if (!by) return;  // the line stays open
    u << by;
  }
  u << '\n';
}

// Parameters that a formula divides by: a value of 0 stops the run.
struct DivisorParam {
  int iPotType;
  int k;  // 0-based parameter index
  const char* name;
  bool leftOut;  // also when NUMPAR leaves it out (LJ without sigma has no epsilon either and adds 0)
};
constexpr DivisorParam kDivisorParams[] = {{1, 2, "r0", true}, {3, 1, "sigma", false}};  // Gupta: r/r0; LJ: sigma/r

// The radii of CUTOFF or SWITCH are lengths of 0 or more (0: the default),
// short enough that the default switch radius (the cut-off plus 1) differs
// from the cut-off.
constexpr double kMaxRadius = 1e6;
void CheckRadii(const char* key, const KeywordValues& kv, int i, const std::string& line) {
  for (int k = 0; k < std::min(kv.nval, 2); ++k)
    if (kv.itype[k] == 3 || kv.rval[k] < 0.0)
      FatalError(" ERROR! " + std::string(key) + " takes lengths of 0 or more (0: the default), not " + kv.sval[k] +
                 ", in potential" + FmtI(i + 1, 3) + ". Current line:\n" + Trimmed(line));
    else if (kv.rval[k] > kMaxRadius)
      FatalError(" ERROR! " + std::string(key) + " takes lengths up to 1e6 Angstrom, not " + kv.sval[k] +
                 ", in potential" + FmtI(i + 1, 3) + ". Current line:\n" + Trimmed(line));
}

// Parameters that the energy of a type reads, where fewer than NumPar.
struct UsedParams {
  int iPotType;
  int n;
};
constexpr UsedParams kUsedParams[] = {{8, 5}};  // MSC: parameters 6 to 15 are read and unused

std::string PotLabel(int i) {
  return "potential" + FmtI(i + 1, 3) + " (" + std::string(TrimRight(PotTypeName(gEn.pot.PotDef_[i].iPotType))) + ")";
}

std::string LineHead(size_t line) { return WarningHead(JobInput(), line); }

constexpr const char* kPlaceNames[] = {"values", "optimisation flags", "lower bounds", "upper bounds"};

// Types that act on angles or torsions: ATOMS may repeat their elements for
// the further centres.
bool AngularType(int iPotType) { return iPotType == 12 || iPotType == 13 || iPotType == 14 || iPotType == 17; }

// ATOMS beyond Z1 and Z2: every type selects its atoms by Z1 and Z2 alone.
void WarnUnusedAtoms(int i, const KeywordValues& kv) {
  const PotDef& pd = gEn.pot.PotDef_[i];
  if (kv.nval <= 2) return;
  bool other = !AngularType(pd.iPotType);
  for (int k = 2; k < kv.nval; ++k)
    other = other || (pd.iPotAtoms[k] != pd.iPotAtoms[0] && pd.iPotAtoms[k] != pd.iPotAtoms[1]);
  if (!other) return;
  WriteWarning(LineHead(JobInput().Position()) + PotLabel(i) + " acts on the atoms of Z1 = " +
               std::to_string(pd.iPotAtoms[0]) + " and Z2 = " + std::to_string(pd.iPotAtoms[1]) + "; the further " +
               std::to_string(kv.nval - 2) + " atomic number(s) of ATOMS are ignored.");
}

// Radii of at most 1e-6 (CUTOFF=1e-7) take the default like 0.
void WarnDefaultRadius(const char* key, const KeywordValues& kv, int i) {
  for (int k = 0; k < std::min(kv.nval, 2); ++k)
    if (kv.rval[k] > 0.0 && kv.rval[k] <= 1e-6)
      WriteWarning(LineHead(JobInput().Position()) + "the " + key + " value " + kv.sval[k] + " of " + PotLabel(i) +
                   " is at most 1e-6 Angstrom, which stands for the default; the default radius is used.");
}

// The type word of one Gaussian: 1G, or any two-character word ending in G
// whose first character is no count 2..8 (9G, XG, PG).
void WarnGaussianWord(int i, const std::string& line, int count) {
  if (count != 1 || line[0] == '1') return;
  WriteWarning(LineHead(JobInput().Position()) + "the type word " + FirstWord(line) + " of potential" + FmtI(i + 1, 3) +
               " selects one Gaussian (as 1G; the words 2G ... 8G select 2 to 8 Gaussians" +
               (line[0] == 'P' ? ", PGP the angular potential" : "") + ").");
}

// A value line with fewer values than the potential takes (nValues < 0: no
// value line): the missing ones are 0, which few potentials mean.
void WarnShortValueLine(int i, size_t line, int nValues) {
  const PotDef& pd = gEn.pot.PotDef_[i];
  int need = pd.NumPar;
  for (const UsedParams& u : kUsedParams)
    if (pd.iPotType == u.iPotType) need = std::min(need, u.n);
  if (need <= 0 || nValues >= need) return;
  const std::string head = LineHead(line);
  const std::string pot = "potential" + FmtI(i + 1, 3) + " (" + std::string(TrimRight(PotTypeName(pd.iPotType))) + ")";
  if (nValues < 0)
    WriteWarning(head + pot + " has no value line; its " + std::to_string(need) + " values are 0.");
  else
    WriteWarning(head + "the value line of " + pot + " holds " + std::to_string(nValues) + " of its " +
                 std::to_string(need) + " values; the missing ones are 0.");
}

// An earlier potential of the same type on the same element pair (either
// order, except for the angular types, whose Z1 is the apex): both are summed.
void WarnSamePotential(int i) {
  const PotTable& pt = gEn.pot;
  const PotDef& pd = pt.PotDef_[i];
  const auto& z = pd.iPotAtoms;
  for (int e = 0; e < i; ++e) {
    const PotDef& earlier = pt.PotDef_[e];
    const auto& ze = earlier.iPotAtoms;
    if (earlier.iPotType != pd.iPotType || pd.iPotType == 0) continue;
    const bool same = (ze[0] == z[0] && ze[1] == z[1]) || (!AngularType(pd.iPotType) && ze[0] == z[1] && ze[1] == z[0]);
    if (!same) continue;
    WriteWarning(LineHead(pd.InputLine) + PotLabel(i) + " acts on the element pair " + ElementSymbol(z[0]) + "-" +
                 ElementSymbol(z[1]) + " (" + std::to_string(z[0]) + "," + std::to_string(z[1]) + ") as potential" +
                 FmtI(e + 1, 3) + " of line " + std::to_string(earlier.InputLine) +
                 " does: the energies of both are summed, so the pair counts twice.");
    return;
  }
}

// GA and PAP5 switch an arm off between the cut-off and SWITCH; a SWITCH
// below the cut-off leaves no zone: the arms up to it count whole, the
// longer ones not at all.
void WarnSwitchBelowCutoff(int i) {
  const PotDef& pd = gEn.pot.PotDef_[i];
  const auto& cut = gEn.pot.PotCut[i];
  if ((pd.iPotType != 12 && pd.iPotType != 13) || !(cut[1] < cut[0])) return;
  const std::string sw = LeftAdjust(FmtG(cut[1], 12, 5)), rc = LeftAdjust(FmtG(cut[0], 12, 5));
  WriteWarning(LineHead(pd.InputLine) + "the SWITCH radius " + sw + " of " + PotLabel(i) + " lies below its cut-off " +
               rc + ", so it has no switching zone: an arm up to " + sw +
               " A counts whole and a longer one not at all, the pairs from " + sw + " to " + rc +
               " A are left out, and the energy jumps where an arm crosses " + sw + " A.");
}

// REAX and EAM lines read no keyword: the words from word `first` on (0-based)
// are named; a task-line keyword among them (SERVER, REAX) with its place.
void WarnExternalLineWords(const std::string& line, size_t first) {
  std::vector<std::string> words;
  const size_t n = static_cast<size_t>(SplitWords(line, 128, words));
  for (size_t k = first; k < n; ++k) {
    const std::string& w = words[k];
    std::string text = UnreadWordText("potential-line", w);
    for (const std::string_view key : {"SERVER", "REAX"}) {
      const char next = w.size() > key.size() ? w[key.size()] : ' ';
      if (BeginsWith(w, key) && (next == ' ' || next == '=' || next == '('))
        text += " " + std::string(key) +
                " is a task-line keyword: give it on a line that begins with # (such as #GEOOPT "
                "SERVER=(PROG=LAMMPS)).";
    }
    WriteInputWarning(text);
  }
}

// The type whose input word begins the upper-cased, left-adjusted line; null for none.
const PotTypeInfo* TypeOfLine(std::string_view line) {
  for (int k = 0; k < kNumPotTypes; ++k)
    if (kPotTypes[k].matches && kPotTypes[k].matches(line)) return &kPotTypes[k];
  return nullptr;
}

void SizeColumns(int i, int room) {
  PotTable& pt = gEn.pot;
  pt.Par[i].assign(room, 0.0);
  pt.ParOpt[i].assign(room, 0);
  pt.ParLb[i].assign(room, 0.0);
  pt.ParUb[i].assign(room, 0.0);
}

}  // namespace

const char* PotTypeName(int iPotType) {
  const PotTypeInfo* t = FindPotType(iPotType);
  return t ? t->name : "????";
}

bool ReadsAsPotentialLine(std::string_view text) {
  const std::string line = ToUpperLine(LeftAdjust(text));
  const PotTypeInfo* type = TypeOfLine(line);
  if (!type) return false;
  if (type->kind == PotKind::Reax || type->kind == PotKind::Eam) return true;  // a file name follows
  std::vector<std::string> words;
  const int n = SplitWords(line, 128, words);
  double x = 0.0;
  return std::all_of(words.begin() + 1, words.begin() + n,
                     [&](const std::string& w) { return ReadRealWord(w, x) || w.find('=') != std::string::npos; });
}

void ReadPotential(std::string& line) {
  PotTable& pt = gEn.pot;
  const bool print = gCtl.run.iPrint != 0;

  if (pt.iPotHeaderDone == 0 && print) Unit(kJobReport) << "\n Force fields/potentials applied:\n";
  pt.iPotHeaderDone = 1;

  if (!line.empty()) line[0] = ' ';
  line = ToUpperLine(LeftAdjust(line));

  if (pt.NPot >= MaxPot)
    FatalError(" ERROR! Too many potentials: at most" + FmtI(MaxPot, 3) + " are allowed. Current line:\n" +
               Trimmed(line));
  const int i = pt.NPot++;
  pt.PotDef_[i] = PotDef{};
  pt.PotCut[i] = {0.0, 0.0, 0.0, 0.0};
  SizeColumns(i, kMinParRoom);
  PotDef& pd = pt.PotDef_[i];
  pd.InputLine = static_cast<int>(JobInput().Position());

  const PotTypeInfo* type = TypeOfLine(line);
  if (type) {
    pd.iPotType = type->iPotType;
    pt.iPotTypeCur = type->iPotType;
    int count = 1;
    if (type->iPotType == 10) {
      count = (line[0] >= '2' && line[0] <= '8') ? line[0] - '0' : 1;
      pd.NumPar = 3 * count;
    } else {
      pd.NumPar = std::max(type->defaultNumPar, 0);
    }
    if (print) WriteDescription(*type, count);
    if (type->iPotType == 10) WarnGaussianWord(i, line, count);
  } else {
    const LineFile& in = JobInput();
    WriteWarning(" WARNING! Unknown potential type " + FirstWord(line) + " in line " + std::to_string(in.Position()) +
                 " of " + in.Path() + "; the run stops at the first energy evaluation.");
  }

  if (type && (type->kind == PotKind::Reax || type->kind == PotKind::Eam) && pt.iExtPotKind > 0 &&
      pt.iExtPotKind != type->iPotType)
    WriteWarning(
        LineHead(JobInput().Position()) + "the " + (type->kind == PotKind::Reax ? "REAX" : "EAM") +
        " block of potential" + FmtI(i + 1, 3) + " follows the " + (type->kind == PotKind::Reax ? "EAM" : "REAX") +
        " block of potential" + FmtI(pt.iExtPot + 1, 3) +
        ": of REAX and EAM only the later is used (it selects the LAMMPS pair style and its files); potential" +
        FmtI(pt.iExtPot + 1, 3) + " is ignored.");
  if (type && type->kind == PotKind::Reax) {
    pt.iExtPotKind = type->iPotType;
    pt.iExtPot = i;
    SizeColumns(i, MaxPar);
    LoadReaxParamFile(gReax.files.NReaxPar, line);
    WarnExternalLineWords(line, 2);
    pd.iPotAtoms[0] = pd.iPotAtoms[1] = -1;
    pd.NumPar = gReax.files.NReaxPar;
    return;
  }
  if (type && type->kind == PotKind::Eam) {
    pt.iExtPotKind = type->iPotType;
    pt.iExtPot = i;
    gEn.ext.EamLine = "*" + LeftAdjust(line);
    gEn.ext.EamLineNo = JobInput().Position();
    WarnExternalLineWords(line, 1);
    pd.iPotAtoms[0] = pd.iPotAtoms[1] = -1;
    // The count of the ReaxFF file read last, 0 when none.
    pd.NumPar = gReax.files.NReaxPar;
    SizeColumns(i, std::max(gReax.files.NReaxPar, kMinParRoom));
    return;
  }

  CheckParentheses(line);
  KeywordValues kv;
  std::vector<std::string> lineWords;
  std::vector<bool> read(SplitWords(line, 128, lineWords), false);
  if (!read.empty()) read[0] = true;  // the type word
  auto find = [&](const char* key) {
    if (!FindKeyword(key, line, 0, kv)) return false;
    MarkWordRead(read, lineWords, kv.iword);
    return true;
  };
  if (find("ATOMS")) {
    if (kv.nval < 2 || kv.nval > 4) {
      Unit(kJobReport) << "\n\n";
      FWrite(Unit(kJobReport), "(A,I3)", {" *** ERROR! Improper number of atoms in potential", i + 1});
      StopRun(1, "improper number of atoms in potential");
    }
    for (int k = 0; k < kv.nval; ++k) KeywordInt(kv, k, "ATOMS", 1, MaxElem, pd.iPotAtoms[k]);
    WarnUnusedAtoms(i, kv);
  } else {
    pd.iPotAtoms[0] = READI(read.size() >= 2 ? lineWords[1] : std::string());
    pd.iPotAtoms[1] = READI(read.size() >= 3 ? lineWords[2] : std::string());
    for (size_t k = 1; k < std::min<size_t>(3, read.size()); ++k) read[k] = true;
    for (int k = 0; k < 2; ++k)
      if (pd.iPotAtoms[k] > MaxElem)
        FatalError(" ERROR! Atomic number " + std::to_string(pd.iPotAtoms[k]) + " of potential" + FmtI(i + 1, 3) +
                   " is beyond " + std::to_string(MaxElem) + ". Current line:\n" + Trimmed(line));
  }
  if (pd.iPotAtoms[0] < 1 || pd.iPotAtoms[1] < 1)
    FatalError(" ERROR! Potential" + FmtI(i + 1, 3) +
               " acts on no atoms: give ATOMS=(Z1,Z2) or the atomic numbers Z1 Z2 after the type word. Current "
               "line:\n" +
               Trimmed(line));
  WarnSamePotential(i);
  if (find("NUMPAR") && kv.nval >= 1) {
    WarnExtraValues(lineWords[kv.iword], "NUMPAR", 1, kv);
    if (kv.itype[0] != 1 || kv.ival[0] < 0 || kv.ival[0] > MaxPar)
      FatalError(" ERROR! NUMPAR must lie between 0 and" + FmtI(MaxPar, 5) + " (found " + kv.sval[0] +
                 ") in potential" + FmtI(i + 1, 3) + ". Current line:\n" + Trimmed(line));
    pd.NumPar = kv.ival[0];
  }
  auto& cut = pt.PotCut[i];
  if (find("CUTOFF")) {
    WarnExtraValues(lineWords[kv.iword], "CUTOFF", 2, kv);
    CheckRadii("CUTOFF", kv, i, line);
    WarnDefaultRadius("CUTOFF", kv, i);
    if (kv.nval >= 1) cut[0] = kv.rval[0];
    if (kv.nval >= 2) cut[2] = kv.rval[1];
  }
  if (find("SWITCH")) {
    WarnExtraValues(lineWords[kv.iword], "SWITCH", 2, kv);
    CheckRadii("SWITCH", kv, i, line);
    WarnDefaultRadius("SWITCH", kv, i);
    if (kv.nval >= 1) cut[1] = kv.rval[0];
    if (kv.nval >= 2) cut[3] = kv.rval[1];
  }
  for (size_t k = 0; k < read.size(); ++k)
    if (!read[k]) WarnUnreadWord("potential-line", lineWords[k]);
  const double S = Radius(pd.iPotAtoms[0]) + Radius(pd.iPotAtoms[1]);
  if (cut[0] <= 1e-6) cut[0] = 5.0 * S;
  if (cut[1] <= 1e-6) cut[1] = cut[0] + 1.0;
  if (cut[2] <= 1e-6) cut[2] = 1.5 * S;
  if (cut[3] <= 1e-6) cut[3] = cut[2] + 1.0;
  WarnSwitchBelowCutoff(i);

  const int np = pd.NumPar;
  if (np > kMinParRoom) SizeColumns(i, np);
  if (pd.iPotType == 17 && np % 2 == 1)
    WriteWarning(LineHead(JobInput().Position()) + "TORS takes its parameters in pairs (V0, phi0); of the NUMPAR=" +
                 std::to_string(np) + " parameters of potential" + FmtI(i + 1, 3) + " the last is unused.");
  LineFile& in = JobInput();
  std::vector<std::string> words;
  size_t valuesLine = in.Position();  // where the values stand, for the messages
  int nValues = -1;                   // words of the value line; -1 without one
  size_t commentLine = 0;             // a comment line that took a place, 0 when none
  int k = 0;
  pd.BoundLines = 0;
  for (; k < 4; ++k) {
    if (!in.ReadLine(line))
      FatalError(" ERROR! End of the input file in the value lines of potential" + FmtI(i + 1, 3));
    if (line.size() > static_cast<size_t>(LineLen)) line.resize(LineLen);
    if (IsBlankText(line)) break;
    if (k == 0) valuesLine = in.Position();
    line = ToUpperLine(LeftAdjust(line));
    if (line[0] == '!') {
      if (commentLine == 0) commentLine = in.Position();
      continue;
    }
    if (commentLine != 0)
      WriteWarning(LineHead(in.Position()) + "read as the " + kPlaceNames[k] + " of " + PotLabel(i) +
                   ": the comment line " + std::to_string(commentLine) +
                   " of the block takes the place of a value line, as each of the four value lines does.");
    if (k >= 2) ++pd.BoundLines;
    const int nw = SplitWords(line, LineLen, words);
    if (k == 0) nValues = nw;
    if (nw > np)
      WriteWarning(LineHead(in.Position()) + "the " + (k == 0 ? "value" : kPlaceNames[k]) + " line of " + PotLabel(i) +
                   " holds " + std::to_string(nw) + " values; it takes " + std::to_string(np) +
                   " (NUMPAR) and ignores the other " + std::to_string(nw - np) + ".");
    for (int j = 0; j < np; ++j) {
      const std::string w = j < nw ? words[j] : std::string();
      switch (k) {
        case 0:
          pt.Par[i][j] = ReadValueWord(w, line);
          break;
        case 1:
          pt.ParOpt[i][j] = ReadFlagWord(w, line);
          if (pt.ParOpt[i][j] != 0 && pt.ParOpt[i][j] != 1)
            WriteWarning(LineHead(in.Position()) + "the flag " + w + " of parameter " + std::to_string(j + 1) + " of " +
                         PotLabel(i) +
                         " is neither 0 nor 1; only 1 marks a parameter for the fit, so it "
                         "stays fixed.");
          break;
        case 2:
          pt.ParLb[i][j] = ReadValueWord(w, line);
          break;
        default:
          pt.ParUb[i][j] = ReadValueWord(w, line);
          break;
      }
    }
  }
  // After four value lines the block ends; a further line of numbers is no part of it.
  if (k == 4 && in.Position() < in.LineCount()) {
    const std::string next = LeftAdjust(in.Line(in.Position()));
    if (!IsBlankText(next) && next[0] != '#' && next[0] != '*' && next[0] != '@' && next[0] != '!' && !EndsInput(next))
      WriteWarning(LineHead(in.Position() + 1) + "it follows the four value lines of " + PotLabel(i) +
                   ", which end the block; no reader takes it and it is ignored.");
  }

  WarnShortValueLine(i, valuesLine, nValues);

  // A fitted parameter may still receive its value from OPTVAL.
  // The LJ energy takes sigma squared.
  if (pd.iPotType == 3 && np >= 2 && pt.Par[i][1] < 0.0)
    WriteWarning(LineHead(valuesLine) + "the sigma " + LeftAdjust(FmtG(pt.Par[i][1], 12, 5)) + " of " + PotLabel(i) +
                 " is negative; the energy takes its square, so it acts as " + LeftAdjust(FmtG(-pt.Par[i][1], 12, 5)) +
                 ".");
  for (const DivisorParam& d : kDivisorParams) {
    if (pd.iPotType != d.iPotType) continue;
    const std::string what = "parameter " + std::to_string(d.k + 1) + " (" + d.name + ") of potential" + FmtI(i + 1, 3);
    const std::string divides = std::string(TrimRight(PotTypeName(pd.iPotType))) + " potential divides by it.";
    if (d.k >= np && d.leftOut)
      FatalError(" ERROR! NUMPAR=" + std::to_string(np) + " in line " + std::to_string(pd.InputLine) + " of " +
                 in.Path() + " leaves out " + what + ": it is 0, and the " + divides);
    if (d.k < np && pt.Par[i][d.k] == 0.0 && pt.ParOpt[i][d.k] != 1)
      FatalError(" ERROR! P" + what.substr(1) + " in line " + std::to_string(valuesLine) + " of " + in.Path() +
                 " is 0, and the " + divides);
  }

  if (print) WriteSummary(i);
}

bool PotentialCovers(int Za, int Zb) {
  const PotTable& pt = gEn.pot;
  for (int i = 0; i < pt.NPot && i < MaxPot; ++i) {
    const auto& z = pt.PotDef_[i].iPotAtoms;
    if (z[0] == -1) return true;  // REAX and EAM act on all atoms
    if ((z[0] == Za && z[1] == Zb) || (z[0] == Zb && z[1] == Za)) return true;
  }
  return false;
}

std::vector<std::pair<int, int>> UncoveredElementPairs(const int* iZ, int n) {
  std::vector<int> elems(iZ, iZ + std::max(n, 0));
  std::sort(elems.begin(), elems.end());
  elems.erase(std::unique(elems.begin(), elems.end()), elems.end());
  std::vector<int> count(elems.size(), 0);
  for (int i = 0; i < n; ++i) ++count[std::lower_bound(elems.begin(), elems.end(), iZ[i]) - elems.begin()];
  std::vector<std::pair<int, int>> pairs;
  for (size_t a = 0; a < elems.size(); ++a)
    for (size_t b = a; b < elems.size(); ++b)
      if (!(a == b && count[a] < 2) && !PotentialCovers(elems[a], elems[b])) pairs.emplace_back(elems[a], elems[b]);
  return pairs;
}

std::string PotentialWhere(int ip) {
  const PotDef& pd = gEn.pot.PotDef_[ip];
  std::string where = "potential " + std::to_string(ip + 1);
  if (pd.InputLine > 0) where += " (line " + std::to_string(pd.InputLine) + " of " + JobInput().Path() + ")";
  return where;
}

}  // namespace torvan
