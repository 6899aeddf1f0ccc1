// Writer of the ReaxFF parameter set: the sectioned layout (mode 1) and the
// standard force-field layout (mode 2).
#include <chrono>
#include <cmath>
#include <ctime>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "control/fortformat.h"
#include "control/state.h"
#include "control/text.h"
#include "energy/state.h"
#include "reaxff/reaxfiles.h"
#include "reaxff/state.h"

namespace torvan {
namespace {

// Turns the loaded force field in gReax.set back into text on a stream, in one of two layouts, and
// builds readable names for single parameter rows. Both layouts copy each record's items through
// the member-pointer arrays, so output order follows those arrays and the label tables run
// parallel to them. The sectioned path sends every table through one RpsWriter, which numbers the
// rows across the whole output and finds each row's flag and bounds in gReax.files and gEn.pot.
// The standard path writes only values, line by line in the order RpmReader expects them. The
// number formatters widen a field rather than let it overflow or touch its neighbour.
constexpr const char* kGenNames[kReaxGenItems] = {"! pboc1",
                                                  "! pboc2",
                                                  "! pcoa",
                                                  "! ptrip4",
                                                  "! ptrip3",
                                                  "! ck2",
                                                  "! povun6",
                                                  "! ptrip2",
                                                  "! povun7",
                                                  "! povun8",
                                                  "! ptrip1",
                                                  "! Lower Taper-radius (swa)",
                                                  "! Upper Taper-radius (swb)",
                                                  "! n.u.",
                                                  "! pval6",
                                                  "! plp1",
                                                  "! pval9",
                                                  "! pval10",
                                                  "! n.u.",
                                                  "! ppen2",
                                                  "! ppen3",
                                                  "! ppen4",
                                                  "! n.u.",
                                                  "! ptor2",
                                                  "! ptor3",
                                                  "! ptor4",
                                                  "! n.u.",
                                                  "! pcot2",
                                                  "! pvdw1",
                                                  "! bocutoff",
                                                  "! pcoa4",
                                                  "! povun4",
                                                  "! povun3",
                                                  "! pval8",
                                                  "! n.u.",
                                                  "! n.u.",
                                                  "! n.u.",
                                                  "! n.u.",
                                                  "! pcoa3"};
// Two places treat this item specially: the sectioned table may give it a sixth decimal, and the
// standard layout writes it multiplied by 100.
constexpr int kBocutoffItem = 29;  // 0-based item of bocutoff
// Label for general items past the 39 named ones. Like every label it starts with "! ", two
// characters that ReaxRowName cuts off.
constexpr const char* kGenExtraName = "! n.u.";

// Label k belongs to member k of kReaxAtomItem, so a change of order in one array needs the same
// change in the other. The same holds for the label tables below and their item arrays.
constexpr const char* kAtomNames[kReaxAtomItems] = {
    "! r0sigma", "! Val",    "! amass",         "! RvdW",   "! Dij",   "! gamma",  "! r0pi",   "! Vale",
    "! alfa",    "! gammaw", "! ValAngle",      "! povun5", "! n.u.",  "! chiEEM", "! etaEEM", "! n.u.",
    "! r0pipi",  "! plp2",   "! HeatIncrement", "! pboc4",  "! pboc3", "! pboc5",  "! n.u.",   "! n.u.",
    "! povun2",  "! pval3",  "! n.u.",          "! ValBoc", "! pval5", "! n.u.",   "! n.u.",   "! n.u."};
constexpr const char* kBondNames[kReaxBondItems] = {"! Des",  "! Dep",    "! Depp", "! pbe1", "! pbo5", "! corr13",
                                                    "! pbo6", "! povun1", "! pbe2", "! pbo3", "! pbo4", "! n.u.",
                                                    "! pbo1", "! pbo2",   "! ovc",  "! n.u."};
constexpr const char* kOffdNames[kReaxOffdItems] = {"! Dij", "! RvdW", "! alfa", "! r0s", "! r0p", "! r0pp"};
constexpr const char* kAngleNames[kReaxAngleItems] = {"! Theta00", "! pval1", "! pval2", "! pcoa1",
                                                      "! pval7",   "! ppen1", "! pval4"};
constexpr const char* kTorsNames[kReaxTorsItems] = {"! V1", "! V2", "! V3", "! ptor1", "! pcot1", "! n.u.", "! n.u."};
constexpr const char* kHBNames[kReaxHBItems] = {"! rhb", "! phb1", "! phb2", "! phb3"};

constexpr const char* kTableHeader = "! Item     X        Opt?    Xmin        Xmax     ParNo. OptNo. Item    Comment";

// A number in its field, or, when it does not fit (or, with blankBefore, fills
// the field so that it would touch the text before it), in plain decimals of
// the same precision after one blank: a parameter file holds no asterisks.
std::string FitF(double v, int w, int d, bool blankBefore = true) {
  std::string s = FmtF(v, w, d);
  // Asterisks mean the number overflowed its field. A first character other than a blank means the
  // field is full: 1234.5678 in F9.4 takes all nine places and would run into the text before it.
  if (s.find('*') == std::string::npos && (!blankBefore || s[0] == ' ')) return s;
  // Width 400 holds any finite double in plain decimals, as the largest has 309 digits before the
  // point. The example above becomes " 1234.5678", one column wider than its field.
  return " " + LeftAdjust(FmtF(v, 400, d));
}

std::string FitI(long long v, int w, bool blankBefore = true) {
  std::string s = FmtI(v, w);
  // With I3, 123 passes as it is when blankBefore is false and becomes " 123" otherwise; 1234
  // becomes " 1234" in both cases.
  if (s.find('*') == std::string::npos && (!blankBefore || s[0] == ' ')) return s;
  return " " + std::to_string(v);
}

// Decimals of a row's value: 5; the bond-order cut-off, 0.01 times the
// 4-decimal number of the standard file, takes a sixth when it has one.
int ValueDecimals(ReaxSection sect, int item, double v) {
  if (sect != ReaxSection::GenPar || item != kBocutoffItem) return 5;
  // Tests whether the sixth decimal is non-zero. A standard-file value of 0.1234 is held as
  // 0.001234, giving 1234 and remainder 4, so 6 decimals; 0.1000 gives 1000 and remainder 0, so 5.
  // Rounding comes first because the binary product is rarely a whole number.
  return std::fmod(std::round(std::abs(v) * 1e6), 10.0) != 0.0 ? 6 : 5;
}

std::string DateText() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t tt = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&tt, &tm);
  // Hundredths of the current second: 987 ms gives 98.
  const long long cs =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000 / 10;
  // tm_mon counts from 0 and tm_year from 1900, hence the two additions.
  return FFormat("(' Date: ',I2,'/',I2,'/',I4,3X,'Time: ',I2,':',I2,':',I2,'.',I2,$)",
                 {tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, cs});
}

template <class Rec, size_t N>
std::vector<double> Gather(const Rec& r, const std::array<double Rec::*, N>& items) {
  // The result is 0-based in file order, so v[k] is item k + 1 of the entry.
  std::vector<double> v(N);
  for (size_t k = 0; k < N; ++k) v[k] = r.*items[k];
  return v;
}

// Mode 1: the tables of the sectioned layout, each row with the flag and the
// bounds of the loaded row of the same section, entry and item.
class RpsWriter {
 public:
  // Indexes the loaded rows by section, entry and item, so that a row keeps its flag and bounds
  // even if its running number changes on output. Rows before the first section line are left out.
  // If two rows share a key, the later one wins.
  explicit RpsWriter(std::ostream& os) : os_(os) {
    const ReaxParFiles& f = gReax.files;
    for (int p = 0; p < static_cast<int>(f.ParDesc.size()) && p < f.NReaxPar; ++p) {
      const ReaxParDesc& d = f.ParDesc[p];
      if (d.iSect != ReaxSection::None) loaded_[Key(d.iSect, d.iEntry, d.iItem)] = p;
    }
  }
  void WriteParamTable(ReaxSection sect, int entry, const std::vector<double>& v, const char* const* names, int nNames);
  int Rows() const { return parNo_; }

 private:
  // Used both for filling and for searching loaded_, so the two sides agree on how general rows
  // are numbered.
  static std::tuple<int, int, int> Key(ReaxSection s, int entry, int item) {
    // One general block, however many GENPAR lines the loaded file had.
    return {static_cast<int>(s), s == ReaxSection::GenPar ? 0 : entry, item};
  }
  std::ostream& os_;
  // Maps a key to the row's index p in ParDesc, which is also its index in the bound arrays.
  std::map<std::tuple<int, int, int>, int> loaded_;
  // Runs on over all tables of one output and is never reset: with 39 general rows and 2 atom
  // types of 32 rows each, the first bond row is number 104.
  int parNo_ = 0;
  int optNo_ = 0;
};

void RpsWriter::WriteParamTable(ReaxSection sect, int entry, const std::vector<double>& v, const char* const* names,
                                int nNames) {
  const PotTable& pt = gEn.pot;
  const int ip = pt.iExtPot;
  const double f = gCtl.run.ParBoundaryFactor;
  os_ << kTableHeader << '\n';
  for (int i = 0; i < static_cast<int>(v.size()); ++i) {
    ++parNo_;
    int iOpt = 0;
    double lb = 0.0, ub = 0.0;
    const auto it = loaded_.find(Key(sect, entry, i));
    // A row without a loaded counterpart, or any row while iExtPot is negative, is written as "="
    // with both bounds 0.
    if (it != loaded_.end() && ip >= 0) {
      const int p = it->second;
      iOpt = gReax.files.ParDesc[p].iOpt;
      if (p < static_cast<int>(pt.ParLb[ip].size())) lb = pt.ParLb[ip][p], ub = pt.ParUb[ip][p];
    }
    // A factor between 1 and 1000 replaces the stored bounds by a range around the present value,
    // but only where the bounds differ; equal bounds, including the 0 and 0 of an unmatched row,
    // stay as they are.
    if (f > 1.0 && f < 1000.0 && std::abs(lb - ub) >= 1e-8) {
      // Minimum and maximum are needed for negative values: v = -2 with f = 2 gives -1 and -4, so
      // lb must be -4 and ub -1.
      lb = std::min(v[i] / f, v[i] * f);
      ub = std::max(v[i] / f, v[i] * f);
    }
    const std::string flag = iOpt == 0 ? "=" : iOpt == 1 ? "$" : std::to_string(iOpt);
    // Only rows with iOpt of 1 or more use up an optimisation number; the others show 0, as OptNo
    // does in ReaxParDesc.
    const int shown = iOpt >= 1 ? ++optNo_ : 0;
    // The item number appears in the first column and again after the running numbers. Only
    // general rows can pass the end of their label table and take the extra label.
    os_ << FmtI(i + 1, 5) << FitF(v[i], 12, ValueDecimals(sect, i, v[i])) << "    " << flag << FitF(lb, 12, 5)
        << FitF(ub, 12, 5) << "   " << FitI(parNo_, 5) << FitI(shown, 5) << FitI(i + 1, 5) << "     "
        << (i < nNames ? names[i] : kGenExtraName) << '\n';
  }
  os_ << '\n';
}

// k is 0-based and shown from 1, so the first of 12 entries reads 1 of 12.
std::string EntryTail(int nItems, int k, int n) {
  return FmtI(nItems, 5) + "     " + " [ " + FitI(k + 1, 5) + " of " + FitI(n, 5) + " ]";
}

// The section lines and tables of one kind of typed entry: the key, the type
// numbers, their symbols ("..." before the acceptor of a hydrogen bond).
template <class Rec, size_t N>
void SectionedEntries(std::ostream& os, RpsWriter& w, const ReaxParamSet& s, const std::vector<Rec>& recs,
                      const char* key, ReaxSection sect, int nTyp, const std::array<double Rec::*, N>& items,
                      const char* const* names) {
  const int n = static_cast<int>(recs.size());
  for (int k = 0; k < n; ++k) {
    // Type numbers are written as stored, so a torsion wildcard stays 0 and its symbol comes from
    // ReaxTypeSymbol as "X ".
    const std::array<int, 4> t = ReaxTypes(recs[k]);
    os << key;
    for (int j = 0; j < nTyp; ++j) os << FitI(t[j], 5);
    os << "  ( ";
    for (int j = 0; j < nTyp; ++j)
      os << (j == 0 ? "" : sect == ReaxSection::HBond && j == 2 ? " ... " : " - ") << FmtA(ReaxTypeSymbol(s, t[j]), 2);
    os << " )" << EntryTail(static_cast<int>(N), k, n) << '\n';
    // k must be the record's index in its section, because RpsWriter compares it with the iEntry
    // of the loaded rows.
    w.WriteParamTable(sect, k, Gather(recs[k], items), names, static_cast<int>(N));
  }
}

void WriteSectioned(std::ostream& os, int& NParOut, std::string_view Comment) {
  const ReaxParamSet& s = gReax.set;
  os << "*VEXAFORMAT REAXX PARAMETERS\n";
  os << "! RunID: " << FixedText(gCtl.files.RunID, 20) << " -- " << TrimRight(Comment) << ' ' << TrimRight(DateText())
     << '\n';
  // One writer serves all sections; a second one would start the row and optimisation numbers
  // again from 1.
  RpsWriter w(os);

  // This layout writes NReaxGen general rows, be it fewer or more than 39. With 41, rows 40 and 41
  // come from GenExtra[0] and GenExtra[1]; a row with no stored value stays 0.
  std::vector<double> gen(std::max(s.NReaxGen, 0), 0.0);
  for (int k = 0; k < s.NReaxGen; ++k) {
    if (k < kReaxGenItems)
      gen[k] = s.Gen.*kReaxGenItem[k];
    else if (k - kReaxGenItems < static_cast<int>(s.GenExtra.size()))
      gen[k] = s.GenExtra[k - kReaxGenItems];
  }
  os << "*GENPAR " << FitI(s.NReaxGen, 5) << " [ 1 of 1 ]\n";
  w.WriteParamTable(ReaxSection::GenPar, 0, gen, kGenNames, kReaxGenItems);

  const int na = static_cast<int>(s.Atom.size());
  for (int k = 0; k < na; ++k) {
    os << "*ATOM" << FitI(k + 1, 5) << "  ( " << FmtA(s.Atom[k].Symbol, 2) << " )" << EntryTail(kReaxAtomItems, k, na)
       << '\n';
    w.WriteParamTable(ReaxSection::Atom, k, Gather(s.Atom[k], kReaxAtomItem), kAtomNames, kReaxAtomItems);
  }
  // The sections follow in the order of the ReaxSection numbers, which also fixes the running row
  // numbers.
  SectionedEntries(os, w, s, s.Bond, "*BOND", ReaxSection::Bond, 2, kReaxBondItem, kBondNames);
  SectionedEntries(os, w, s, s.Offd, "*OFFDIAG", ReaxSection::Offd, 2, kReaxOffdItem, kOffdNames);
  SectionedEntries(os, w, s, s.Angle, "*ANGLE", ReaxSection::Angle, 3, kReaxAngleItem, kAngleNames);
  SectionedEntries(os, w, s, s.Tors, "*TORSION", ReaxSection::Tors, 4, kReaxTorsItem, kTorsNames);
  SectionedEntries(os, w, s, s.HB, "*HBOND", ReaxSection::HBond, 3, kReaxHBItem, kHBNames);
  NParOut = w.Rows();
}

// One line of the standard layout: the lead text, then the values as F9.4.
void ValueLine(std::ostream& os, const std::string& lead, const std::vector<double>& v, size_t from, size_t to) {
  os << lead;
  // The range excludes index to. RpmReader splits these lines at blanks, so the blank that FitF
  // keeps before each number is what separates them. Digits beyond the fourth decimal are rounded
  // away here.
  for (size_t k = from; k < to; ++k) os << FitF(v[k], 9, 4);
  os << '\n';
}

// The count starts the line, so it may fill all three columns. For 1000 the text is " 1000";
// RpmReader::Count finds a digit in column 3 and reads on to the end of the number.
void CountLine(std::ostream& os, int n, const char* text) { os << FitI(n, 3, false) << "         " << text << '\n'; }

// The type numbers that lead a line of the standard layout, I3 each.
std::string TypeLead(const std::array<int, 4>& t, int nTyp) {
  std::string s = FitI(t[0], 3, false);
  // Types 12 and 100 give " 12 100"; plain I3 fields would give " 12100", which reads back as one
  // number.
  for (int j = 1; j < nTyp; ++j) s += FitI(t[j], 3);
  return s;
}

// Count line and one line per entry: the type numbers, then the items.
template <class Rec, size_t N>
void StandardEntries(std::ostream& os, const std::vector<Rec>& recs, int nTyp,
                     const std::array<double Rec::*, N>& items, const char* countText) {
  CountLine(os, static_cast<int>(recs.size()), countText);
  for (const Rec& r : recs) ValueLine(os, TypeLead(ReaxTypes(r), nTyp), Gather(r, items), 0, N);
}

void WriteStandard(std::ostream& os, std::string_view Comment) {
  const ReaxParamSet& s = gReax.set;
  os << TrimRight(DateText()) << " Comment:" << TrimRight(Comment) << " RunID:" << FixedText(gCtl.files.RunID, 20)
     << '\n';
  // All 39 named values are written here even if the loaded file had fewer, so a set with NReaxGen
  // 34 gets 39 general lines in this layout but 34 rows in the sectioned one.
  const int ngen = kReaxGenItems + static_cast<int>(s.GenExtra.size());
  CountLine(os, ngen, "! Number of general parameters");
  for (int k = 0; k < ngen; ++k) {
    double v = k < kReaxGenItems ? s.Gen.*kReaxGenItem[k] : s.GenExtra[k - kReaxGenItems];
    const char* name = k < kReaxGenItems ? kGenNames[k] : kGenExtraName;
    // RpmReader divides this item by 100 after reading, so 0.001 is written as 0.1000.
    if (k == kBocutoffItem) v *= 100.0, name = "! bocutoff*100.d0";
    os << FitF(v, 10, 4, false) << ' ' << name << '\n';
  }

  CountLine(os, static_cast<int>(s.Atom.size()), "! Nr of atoms; cov.r; valency;a.m;Rvdw;Evdw;gammaEEM;cov.r2;#");
  // Three header lines, as RpmReader skips exactly three after the atom count; one more or less
  // would shift every following line.
  os << "            alfa;gammavdW;valency;Eunder;Eover;chiEEM;etaEEM;n.u.\n"
     << "            cov r3;Elp;Heat inc.;n.u.;n.u.;n.u.;n.u.\n"
     << "            ov/un;val1;n.u.;val3,vval4\n";
  for (const ReaxAtom& a : s.Atom) {
    const std::vector<double> v = Gather(a, kReaxAtomItem);
    // A blank symbol would let the first number be read as the symbol.
    ValueLine(os, " " + (TrimRight(a.Symbol).empty() ? std::string("X ") : FmtA(a.Symbol, 2)), v, 0, 8);
    // Items 9 to 32 follow on three lines of eight, indented by the width of the blank and symbol
    // that lead the first line.
    for (size_t l = 1; l < 4; ++l) ValueLine(os, "   ", v, 8 * l, 8 * l + 8);
  }

  CountLine(os, static_cast<int>(s.Bond.size()), "! Nr of bonds; Edis1;LPpen;n.u.;pbe1;pbo5;13corr;pbo6");
  // The bonds have a single header line and the sections after them none, again matching the
  // reader.
  os << "            pbe2;pbo3;pbo4;n.u.;pbo1;pbo2;ovcorr\n";
  for (const ReaxBond& r : s.Bond) {
    const std::vector<double> v = Gather(r, kReaxBondItem);
    ValueLine(os, TypeLead(ReaxTypes(r), 2), v, 0, 8);
    // The second line repeats no type numbers; six blanks stand in for the two I3 fields, and
    // items 9 to 16 follow.
    ValueLine(os, "      ", v, 8, 16);
  }
  StandardEntries(os, s.Offd, 2, kReaxOffdItem, "! Nr of off-diagonal terms; Ediss;Ro;gamma;rsigma;rpi;rpi2");
  StandardEntries(os, s.Angle, 3, kReaxAngleItem, "! Nr of angles;at1;at2;at3;Thetao,o;ka;kb;pv1;pv2");
  StandardEntries(os, s.Tors, 4, kReaxTorsItem, "! Nr of torsions;at1;at2;at3;at4;;V1;V2;V3;V2(BO);vconj;n.u;n");
  StandardEntries(os, s.HB, 3, kReaxHBItem, "! Nr of hydrogen bonds;at1;at2;at3;Rhb;Dehb;vhb1");
}

}  // namespace

// Gives a row a name such as "pbe1 of *BOND 1 2 (C - H)", with the symbols looked up in the given
// set.
std::string ReaxRowName(const ReaxParamSet& set, const ReaxParDesc& d) {
  struct Section {
    const char* key;
    const char* const* names;
    int nNames;
  };
  // Indexed by the ReaxSection number, so the order must follow that enum; the empty first element
  // stands for None.
  static const Section kKeys[] = {{"", nullptr, 0},
                                  {"*GENPAR", kGenNames, kReaxGenItems},
                                  {"*ATOM", kAtomNames, kReaxAtomItems},
                                  {"*BOND", kBondNames, kReaxBondItems},
                                  {"*OFFDIAG", kOffdNames, kReaxOffdItems},
                                  {"*ANGLE", kAngleNames, kReaxAngleItems},
                                  {"*TORSION", kTorsNames, kReaxTorsItems},
                                  {"*HBOND", kHBNames, kReaxHBItems}};
  const int sect = static_cast<int>(d.iSect);
  if (sect <= 0 || sect >= static_cast<int>(std::size(kKeys))) return "a row before the first section line";
  const Section& s = kKeys[sect];
  const std::string item = std::string(d.iItem >= 0 && d.iItem < s.nNames ? s.names[d.iItem] : kGenExtraName).substr(2);
  std::string entry = s.key;
  if (d.iSect == ReaxSection::Atom) {
    // For an atom row iTyp[1] is an atomic number, not a second type number, so it goes through
    // ReaxSymbolOfZ.
    entry += " " + std::to_string(d.iTyp[0]) + " (" + std::string(TrimRight(ReaxSymbolOfZ(d.iTyp[1]))) + ")";
  } else if (d.nTyp > 0) {
    std::string symbols;
    // The limit of 4 keeps the index inside iTyp whatever nTyp says. General rows have nTyp 0 and
    // get the bare section key.
    for (int j = 0; j < d.nTyp && j < 4; ++j) {
      entry += " " + std::to_string(d.iTyp[j]);
      symbols += (j == 0 ? "" : " - ") + std::string(TrimRight(ReaxTypeSymbol(set, d.iTyp[j])));
    }
    entry += " (" + symbols + ")";
  }
  return item + " of " + entry;
}

// NParOut is the number of rows written in mode 1 and stays 0 otherwise. A mode other than 1 or 2
// writes nothing.
void WriteReaxParams(std::ostream& os, int Mode, int& NParOut, std::string_view Comment) {
  NParOut = 0;
  if (Mode == 1)
    WriteSectioned(os, NParOut, Comment);
  else if (Mode == 2)
    WriteStandard(os, Comment);
}

}  // namespace torvan
