// Cluster growth: the series of clusters, the limit of ABC cycles along it,
// the head of each member in the job report, and the growth table of the
// ABC geometry searches (file and job report).
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "control/fortformat.h"
#include "control/linefile.h"
#include "control/random.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/text.h"
#include "control/units.h"
#include "energy/elements.h"
#include "globalopt/globalopt.h"
#include "globalopt/searchutil.h"

namespace torvan {

// Turns the structure read into a series of one-element clusters and reports on them as they are
// optimised. BuildGrowthSeries replaces the stored structures by one member per size from NBEG to
// NEND, so it has to run before the rest. For a member, StartGrowthMember sets the cycle limit and
// the file label, and AppendGrowthTableRow adds its line to the growth table once its record holds
// the results. PrintGrowthTable repeats the table with second differences, which need the energies
// of the neighbours on both sides. Both tables get their rows from WriteGrowthRow, which prints
// nothing when iPrint is 0 or below.
void BuildGrowthSeries() {
  const int nbeg = gCtl.growth.NBEG, nend = gCtl.growth.NEND;
  // Both ends count and the series may run downwards: NBEG 5 and NEND 3 give nstr 3, step -1 and
  // the sizes 5, 4, 3.
  const int nstr = std::abs(nend - nbeg) + 1;
  const int step = nend < nbeg ? -1 : 1;
  if (nstr > MaxStr)
    FatalError(" ERROR! A cluster growth series holds at most " + std::to_string(MaxStr) +
               " structures; GROWTH asks for " + std::to_string(nstr) + ".");
  if (std::max(nbeg, nend) > MaxAt)
    FatalError(" ERROR! A growth cluster holds at most " + std::to_string(MaxAt) + " atoms; GROWTH asks for " +
               std::to_string(std::max(nbeg, nend)) + ".");
  StructureStore& store = gCtl.store;
  // -1 means that no element was found. The current geometry is asked first, then the last stored
  // structure. The number is copied out because the members built below overwrite the structure it
  // came from.
  int Z1 = -1;
  if (gCtl.cur.NAt > 0 && !gCtl.cur.iZ.empty())
    Z1 = gCtl.cur.iZ[0];
  else if (store.nstr > 0 && !store.s[store.nstr - 1].StrZ.empty())
    Z1 = store.s[store.nstr - 1].StrZ[0];
  if (Z1 < 0 || store.s.empty())
    FatalError(" ERROR! GROWTH needs a structure whose first atom gives the element of the clusters.");
  // The clusters are of that one element, whatever the geometry read: the
  // atoms of other elements are named as left out.
  const std::vector<int> atoms =
      gCtl.cur.NAt > 0 ? std::vector<int>(gCtl.cur.iZ.begin(),
                                          gCtl.cur.iZ.begin() + std::min<size_t>(gCtl.cur.NAt, gCtl.cur.iZ.size()))
                       : store.s[std::max(store.nstr, 1) - 1].StrZ;
  std::vector<std::string> others, symbols{ElementSymbol(Z1)};
  for (size_t a = 0; a < atoms.size(); ++a) {
    if (atoms[a] == Z1) continue;
    const std::string sym = ElementSymbol(atoms[a]);
    others.push_back(std::to_string(a + 1) + " (" + sym + ")");
    if (std::find(symbols.begin(), symbols.end(), sym) == symbols.end()) symbols.push_back(sym);
  }
  if (!others.empty()) {
    constexpr size_t kNamed = 10;  // atoms listed by number
    // With 12 foreign atoms, more is 2: the first 10 stay in the list and "2 more" becomes its
    // last item.
    const size_t more = others.size() > kNamed ? others.size() - kNamed : 0;
    others.resize(others.size() - more);
    if (more > 0) others.push_back(std::to_string(more) + " more");
    // "a, b and c"
    auto list = [](const std::vector<std::string>& items) {
      std::string t;
      for (size_t k = 0; k < items.size(); ++k) t += (k == 0 ? "" : k + 1 == items.size() ? " and " : ", ") + items[k];
      return t;
    };
    const int s = std::max(store.nstr, 1) - 1;
    WriteWarning(
        " WARNING! A growth series grows clusters of one element, that of the first atom of its structure: "
        "structure " +
        store.Name(s) + " (line " + std::to_string(store.s[s].InputLine) + " of " + JobInput().Path() + ") holds " +
        list(symbols) + ", so the clusters are of " + symbols[0] + " and its atom" + (others.size() > 1 ? "s " : " ") +
        list(others) + (others.size() > 1 ? " are" : " is") + " left out.");
  }
  // One structure is grown: of several, the last gives the element and the
  // first the name and options; the others are not computed.
  if (store.nstr > 1) {
    auto named = [&](int s) {
      return store.Name(s) + " (line " + std::to_string(store.s[s].InputLine) + " of " + JobInput().Path() + ")";
    };
    WriteWarning(" WARNING! A growth series grows one structure, and the job holds " + std::to_string(store.nstr) +
                 ": the clusters take the element of the last, " + named(store.nstr - 1) +
                 ", and the name and options of the first, " + named(0) + "; no other structure is computed.");
  }

  // Changed only after the warnings, which need the old count and the structures as read. The
  // stores are enlarged when too short but not cut, so nstr and not their size tells how many
  // members count. Resizing before the loop keeps the references taken inside it valid.
  store.nstr = nstr;
  if (static_cast<int>(store.s.size()) < nstr) store.s.resize(nstr);
  if (static_cast<int>(gCtl.zstore.size()) < nstr) gCtl.zstore.resize(nstr);
  gCtl.run.iOutMode = 0;
  for (int s = 0; s < nstr; ++s) {
    StoredStructure& st = store.s[s];
    const int n = nbeg + s * step;
    // The current atom count follows the member being built and stays at that of the last one,
    // NEND.
    gCtl.cur.NAt = n;
    st.StrNAt = n;
    st.StrZ.assign(n, Z1);
    st.StrXyz.resize(3 * static_cast<size_t>(n));
    for (int a = 0; a < n; ++a)
      for (int k = 0; k < 3; ++k) st.StrXyz[3 * a + k] = Random01();
    // Later members copy the record, name and cells of member 0, which the first pass has left in
    // place. Charges, fragments and fixed flags belong to single atoms, so they start at zero
    // instead of being copied.
    if (s >= 1) {
      const StoredStructure& first = store.s[0];
      st.rec = first.rec;
      st.StrName = first.StrName;
      st.StrCell = first.StrCell;
      st.StrSuperCell = first.StrSuperCell;
      st.StrQ.assign(n, 0.0);
      st.StrFrag.assign(n, 0);
      st.StrFix.assign(3 * static_cast<size_t>(n), 0);
    } else {
      // Member 0 keeps the values read for its first n atoms; resize adds zeros only for atoms
      // beyond those.
      st.StrQ.resize(n, 0.0);
      st.StrFrag.resize(n, 0);
      st.StrFix.resize(3 * static_cast<size_t>(n), 0);
    }
  }
}

// The limit is worked out from baseAbcCyc, saved at member 0, because MaxAbcCyc itself is
// overwritten for each member and the increments would otherwise pile up. The caller therefore has
// to start with istr 0 and pass the same variable each time.
std::string StartGrowthMember(int istr, int& baseAbcCyc) {
  if (istr == 0) baseAbcCyc = gCtl.abc.MaxAbcCyc;
  const double I = gCtl.growth.iMaxCycIncr * 0.001;
  const double P = gCtl.growth.iMaxCycExp * 0.001;
  // Settings are in thousandths: 2000 and 1500 mean I = 2.0 and P = 1.5, so istr 4 adds 2 * 4^1.5
  // = 16 cycles to the base. Member 0 is set apart because pow(0, 0) is 1 and a negative exponent
  // gives infinity.
  const double term = istr == 0 ? 0.0 : I * std::pow(static_cast<double>(istr), P);
  const double cycles = baseAbcCyc + std::round(term);
  // The negated range test also catches a NaN, and it stands before the cast because converting a
  // double outside the range of int is undefined.
  if (!(cycles >= INT_MIN && cycles <= INT_MAX))
    FatalError(" ERROR! The ABC cycle limit of growth member " + std::to_string(istr + 1) +
               " from MAXCYCINCR and MAXCYCEXP is beyond the range of integers.");
  gCtl.abc.MaxAbcCyc = static_cast<int>(cycles);
  const std::string label = GrowthMemberLabel(istr);
  gCtl.FileLabel = label;
  if (gCtl.run.iPrint > 0) {
    std::ostream& u = Unit(kJobReport);
    u << "\n\n **************************************\n";
    FWrite(u, "(A,I5)", {" Optimization of growing cluster: ", istr + 1});
    FWrite(u, "(A,I5)", {" Number of atoms                : ", gCtl.store.s[istr].StrNAt});
    FWrite(u, "(A,I5)", {" Max number of opt cycles       : ", gCtl.abc.MaxAbcCyc});
    FWrite(u, "(A,A10)", {" Structure name                 : ", FixedText(label, 10)});
    u << " **************************************\n\n\n";
  }
  return label;
}

// The unit is opened at member 0 and stays open until member nstr-1, so members must come in
// order; a series of one opens and closes it in the same call.
void AppendGrowthTableRow(int istr, int nstr) {
  if (istr == 0) {
    OpenResultFile(kGrowthTable, ChangeExtension(gCtl.files.InName, ".gro"), "growth table file");
    std::ostream& u = Unit(kGrowthTable);
    FWrite(u, "(A,A20)", {" Results of optimization of growing clusters. RunID: ", FixedText(gCtl.files.RunID, 20)});
    u << "    i  Atoms  N**(-1/3)           E        Gnorm LOcyc GOcyc   NimFreq        "
      << "Ea=-E/N           dE             dEa\n";
  }
  // Without the second difference, since the next member has no energy yet.
  WriteGrowthRow(0, kGrowthTable, istr);
  if (istr == nstr - 1) CloseUnit(kGrowthTable);
}

void PrintGrowthTable(int iunit) {
  FWrite(Unit(iunit), "(//,' Results of optimization of growing clusters: ',//,A)",
         {"    i  Atoms  N**(-1/3)           E        Gnorm LOcyc GOcyc   NimFreq        Ea=-E/N           dE"
          "             dEa    d2E=E(n+1)+E(n-1)-2E"});
  for (int i = 0; i < gCtl.store.nstr; ++i) PrintGrowthRow(i, iunit);
}

void WriteGrowthRow(int iWithD2E, int iunit, int i) {
  if (gCtl.run.iPrint <= 0) return;
  const StructureStore& store = gCtl.store;
  const int nstr = std::min<int>(store.nstr, static_cast<int>(store.s.size()));
  if (i < 0 || i >= nstr) return;
  const StoredStructure& cur = store.s[i];
  // The first row is its own predecessor, which makes its dE and dEa 0. In a downward series the
  // predecessor is the larger cluster.
  const StoredStructure& prev = store.s[i > 0 ? i - 1 : i];
  const StrRec& r = cur.rec;
  const double E = r.OptEnergy;
  const double dE = E - prev.rec.OptEnergy;
  const double dEa = r.Ea - prev.rec.Ea;
  const double nInv3 = std::pow(static_cast<double>(cur.StrNAt), -1.0 / 3.0);
  std::vector<FArg> args = {i + 1,     cur.StrNAt,      nInv3,           E,    r.OptGnorm, r.OptCyc, r.GOcyc,
                            r.NimFreq, r.IrcNimFreqFwd, r.IrcNimFreqRev, r.Ea, dE,         dEa};
  if (iWithD2E == 1) {
    double d2E = 0.0;
    // Energies -10, -21, -30 give the middle member (-30 + 21) + 21 - 10 = 2. The two end members
    // lack a neighbour and show 0.
    if (i > 0 && i < nstr - 1) d2E = (store.s[i + 1].rec.OptEnergy - E) - E + prev.rec.OptEnergy;
    args.emplace_back(d2E);
  }
  // The format has room for four closing F15.4 values; without d2E the output ends after the
  // third.
  FWrite(Unit(iunit), "(2I5,F13.7,F15.4,F10.5,2I5,3X,3I3,4F15.4)", args);
}

void PrintGrowthRow(int istr, int iunit) { WriteGrowthRow(1, iunit, istr); }

}  // namespace torvan
