/*
 * Formats the text of the structure report (unit 6) and the job report (unit 7) from the shared
 * records gCtl, gEn and gReax. OpenStructureReport opens unit 6, and the writers of heads,
 * charges, coordinates, scans and energies then append to it in the order the driver calls them.
 * Several of these read gCtl.cur, so the structure they describe must still be the current one.
 * The closing warnings work differently: they read flags and counters that the run has left in the
 * stored StrRec records, turn them into lists through StructureList, and go to the job report
 * through WriteClosingWarnings.
 */
#include "control/reports.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <utility>

#include "control/coords.h"
#include "control/fortformat.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/text.h"
#include "control/units.h"
#include "energy/elements.h"
#include "energy/potential.h"
#include "energy/potfamily.h"
#include "energy/state.h"
#include "globalopt/searchutil.h"
#include "reaxff/state.h"

namespace torvan {
namespace {

// The fixed width of four keeps the potential columns aligned whatever the length of the type
// name; in the A6 field of the structure head two blanks come before it.
std::string PotName4(int iPotType) { return FixedText(PotTypeName(iPotType), 4); }

}  // namespace

// CheckStructureOutputs in runfiles.cpp lists the same extensions by task and method before the
// run writes anything. A new mode or extension here needs its counterpart there, or the report
// would be written without having been checked against the other files of the run.
std::string StructureReportName(int istr, int iOutMode) {
  // Modes 1, 2 and 4 are the ones in use; any other positive mode writes
  // the ".opt" report rather than a scratch file.
  const char* ext = ".opt";
  if (iOutMode == 1)
    ext = ".beg";
  else if (iOutMode == 2)
    ext = ".end";
  return StructureFileName(gCtl.files.Folder, gCtl.store.s[istr].StrName, ext);
}

void OpenStructureReport(int istr, int iOutMode) {
  // OpenUnit closes the report that is still open on unit 6, if any.
  OpenResultFile(kStructureReport, StructureReportName(istr, iOutMode), "structure report file");
  PrintBanner(kStructureReport);
}

// X must hold at least m values. The potentials come from the shared table gEn.pot and are the
// same for every structure; the commands belong to structure istr.
void WriteStructureHead(int istr, int m, const double* X) {
  std::ostream& u = Unit(kStructureReport);
  const StoredStructure& st = gCtl.store.s[istr];
  FWrite(u, "(//A,I5,A)", {" Structure", istr + 1, ".  Structure processing commands:"});
  for (const std::string& cmd : st.rec.StrCmd) {
    const std::string t(TrimRight(cmd));
    // The first blank command ends the list, so a command stored after a blank entry is not shown.
    if (t.empty()) break;
    u << ShownText(t) << '\n';
  }
  u << "\n\n";
  const PotTable& pt = gEn.pot;
  for (int i = 0; i < pt.NPot; ++i)
    FWrite(u, "(A,A6,A,I6)",
           {" Potential type: ", PotName4(pt.PotDef_[i].iPotType), "  Potential parameters:", pt.PotDef_[i].NumPar});
  FWrite(u, "(A,I4,A)", {" Parameters under optimization (", m, " ):"});
  std::vector<FArg> xs;
  for (int k = 0; k < m; ++k) xs.emplace_back(X[k]);
  // By the Fortran rule the format starts over on a new line once its ten fields are used up: 23
  // parameters give lines of 10, 10 and 3 values, each led by ' X: '.
  FWrite(u, "(' X: ',10F12.5)", std::span<const FArg>(xs));
  u << "\n\n\n";
}

// Compares the charge set for the molecule with the sum over its atoms. The atom count comes from
// gCtl.cur and the charges from the stored structure, so istr must be the structure that is
// loaded.
void WriteChargeLine(int istr) {
  std::ostream& u = Unit(kStructureReport);
  const StoredStructure& st = gCtl.store.s[istr];
  const double q = st.rec.MolCharge;
  double sum = 0.0;
  // The smaller of the two counts keeps the loop inside StrQ when fewer charges than atoms are
  // stored; the atoms without an entry then add nothing to the sum.
  const int n = std::min<int>(gCtl.cur.NAt, static_cast<int>(st.StrQ.size()));
  for (int i = 0; i < n; ++i) sum += st.StrQ[i];
  // The $ in the format holds back the line end, so that the warning below can follow on the same
  // line; the newline at the end of the function closes the line in both cases.
  FWrite(u, "(A,F10.6$)", {" Molecular charge is set to:", q});
  // The tolerance lets rounding pass: ten charges of 0.1 sum to 1 within about 1e-16 and give no
  // warning, while a sum of 0.99 against a charge of 1 does.
  if (std::abs(q - sum) > 1e-6) {
    FWrite(u, "(7X,A,F10.6$)", {"WARNING! Molecular charge is not equal to the sum of atom charges:", sum});
    // WarnAlso::None is enough here because the structure report already carries the message on
    // its charge line.
    WriteWarning(FFormat("(A,F10.6)", {" WARNING! Molecular charge of structure " + LeftAdjust(st.StrName) +
                                           " is not equal to the sum of atom charges:",
                                       sum}),
                 WarnAlso::None);
  }
  u << '\n';
}

// Prints gCtl.cur.Xyz as it stands, so it has to run before a distortion changes the coordinates.
void WriteStartCoords() {
  const CurStructure& cs = gCtl.cur;
  Unit(kStructureReport) << " [startcartcoord] Starting coordinates:" << std::string(40, ' ')
                         << "Fragment      Optimizable         Charges (from input file)\n";
  WriteCoordsFrag(kStructureReport, 5, cs.NAt, cs.iZ.data(), cs.Xyz.data(), 0, " ");
}

// The coordinates are again those of gCtl.cur, so the call belongs after the distortion has been
// applied; the amplitude is merely printed, not used.
void WriteDistortion(double amplitude) {
  const CurStructure& cs = gCtl.cur;
  FWrite(Unit(kStructureReport), "(/A,F10.4)",
         {" Random distortion of initial geometry is requested with distortion amplitude", amplitude});
  WriteCoords(kStructureReport, 4, cs.NAt, cs.iZ.data(), cs.Xyz.data(), 1,
              " [distcartcoord] New (distorted) starting coordinates:");
}

void WriteNoVarsWarning() {
  WriteWarning("\n WARNING! Structure has no optimization variables. Single Point calculations will be performed.",
               WarnAlso::StructureReport);
}

void WriteCoincidenceWarning(int istr, int i, int j, bool finite) {
  const std::string msg = " WARNING! Atoms " + std::to_string(i + 1) + " and " + std::to_string(j + 1) +
                          " of structure " + LeftAdjust(gCtl.store.s[istr].StrName) + " are at the same point" +
                          (finite ? "." : ": its energies are not numbers.");
  WriteWarning(msg, WarnAlso::StructureReport);
}

std::string UncoveredPairText(int Za, int Zb, const std::string& of) {
  return " WARNING! No potential covers the element pair " + ElementSymbol(Za) + "-" + ElementSymbol(Zb) + " (" +
         std::to_string(Za) + "," + std::to_string(Zb) + ") of " + of + ": these atoms add nothing to the energy.";
}

void WriteUncoveredPairWarning(int istr, int Za, int Zb) {
  WriteWarning(UncoveredPairText(Za, Zb, "structure " + LeftAdjust(gCtl.store.s[istr].StrName)),
               WarnAlso::StructureReport);
}

namespace {

// The entries entry(i, record) of the stored structures, ", " between them,
// and their count; an empty entry leaves its structure out.
template <class Entry>
std::string StructureList(Entry entry, int& n) {
  // Entries "A", "" and "C" give the list "A, C" and n = 2: the separator depends on the count so
  // far, so a skipped structure leaves no stray comma. Setting n to zero first lets a caller reuse
  // one counter for several lists, and callers test n to decide whether to print.
  const StructureStore& store = gCtl.store;
  std::string list;
  n = 0;
  for (int i = 0; i < store.nstr && i < static_cast<int>(store.s.size()); ++i) {
    const std::string e = entry(i, store.s[i].rec);
    if (!e.empty()) list += (n++ ? ", " : "") + e;
  }
  return list;
}

// The name of stored structure i in the closing lists: the members of a
// growth series share the name of the structure read, so each goes by the
// label of its size, as its files do.
std::string ListedName(int i) {
  const StructureStore& store = gCtl.store;
  // The range test comes before GrowthMemberLabel, so an index outside the store goes to
  // store.Name instead.
  if (gCtl.run.iTask != RunTask::Growth || i < 0 || i >= static_cast<int>(store.s.size())) return store.Name(i);
  return LeftAdjust(GrowthMemberLabel(i));
}

// The names of the stored structures that pick selects.
template <class Pick>
std::string StructureNames(Pick pick, int& n) {
  return StructureList([&](int i, const StrRec& r) { return pick(r) ? ListedName(i) : std::string(); }, n);
}

}  // namespace

// Writes up to four separate warnings. The first applies to every task; the other three are
// specific to a parameter fit, where trial parameters may fail although the final result is good.
void WriteNaNResultsWarning() {
  const StructureStore& store = gCtl.store;
  if (!UnitIsOpen(kJobReport)) return;
  const bool fit = gCtl.run.iTask == RunTask::ParOpt;
  int n = 0;
  const std::string names = StructureNames([](const StrRec& r) { return r.NaNResult; }, n);
  if (n > 0)
    FWrite(Unit(kJobReport), "(/,A,I5,2A,/)",
           {std::string(" WARNING! Energies, gradients, coordinates, frequencies or discrepancies that are not numbers "
                        "are among the ") +
                (fit ? "final " : "") + "results of",
            n, " structure(s): ", names});
  int nEarlier = 0;
  // A structure already named for its final results is left out here, so the two lists share no
  // structure and the closing words "their final results are numbers" hold for this one.
  const std::string earlier = StructureNames([](const StrRec& r) { return r.NaNEarlier && !r.NaNResult; }, nEarlier);
  if (fit && nEarlier > 0)
    FWrite(Unit(kJobReport), "(/,A,I5,3A,/)",
           {" WARNING! Results that are not numbers came up only in intermediate passes of the fit (trial "
            "parameters, line searches, difference steps) for",
            nEarlier, " structure(s): ", earlier, "; their final results are numbers."});
  // This counter and the next count passes and parameter sets, not structures, which is why they
  // come without a list of names.
  if (fit && store.nNaNPasses > 0)
    FWrite(Unit(kJobReport), "(/,A,I8,A,/)",
           {" WARNING! The fit objective F (the sum of the discrepancies) was a failed evaluation (9.99999E+104 or "
            "more: an energy or discrepancy not a number or beyond it) in",
            store.nNaNPasses, " pass(es) over the structures."});
  if (fit && store.nNaNParamSets > 0)
    FWrite(Unit(kJobReport), "(/,A,I8,A,/)",
           {" WARNING! The fit asked for", store.nNaNParamSets,
            " parameter set(s) with values that are not numbers: they were not evaluated and counted as failed."});
}

namespace {

// The optimisations of a structure that ended above their start energy.
std::string RiseText(const StrRec& r) {
  // RiseEnd and RiseStart hold a single pair of energies, so with several rises the text gives the
  // number and the energies of the last one. Callers must make sure that nRiseOpt is at least 1,
  // since zero would fall into the plural wording.
  const std::string ends = "at " + LeftAdjust(FmtG(r.RiseEnd, 15, 8));
  const std::string start = LeftAdjust(FmtG(r.RiseStart, 15, 8));
  if (r.nRiseOpt == 1) return "ended " + ends + ", above its start energy " + start;
  return std::to_string(r.nRiseOpt) + " ended above their start energies, the last " + ends + " from " + start;
}

// The text stops just before the count, which the callers print next: "... local optimization of",
// n, " structure(s) ended ...".
std::string ClosingHead() {
  return std::string(" WARNING! ") + (gCtl.run.iTask == RunTask::ParOpt ? "In the final pass of the fit the" : "The") +
         " local optimization of";
}

}  // namespace

// Writes two lists that do not overlap: structures that missed the gradient test, with a rise
// noted in the same entry, and structures that met the test but ended above their start energy.
void WriteShortOptWarning() {
  if (!UnitIsOpen(kJobReport)) return;
  int n = 0;
  const std::string list = StructureList(
      [](int i, const StrRec& r) {
        if (r.nShortOpt < 1) return std::string();
        // An entry reads "name (Gnorm value, cause)". The number of optimizations is added from
        // two upwards, and the text of a rise when there was one.
        std::string e = ListedName(i) + " (Gnorm " + LeftAdjust(FmtG(r.ShortGnorm, 12, 5)) + ", " + r.ShortCause;
        if (r.nShortOpt > 1) e += ", " + std::to_string(r.nShortOpt) + " optimizations";
        if (r.nRiseOpt > 0) e += ", " + RiseText(r);
        return e + ")";
      },
      n);
  if (n > 0)
    FWrite(Unit(kJobReport), "(/,A,I5,3A,/)",
           {ClosingHead(), n, " structure(s) ended short of its gradient test: ", list,
            ". Their energies and geometries are not minima to the accuracy of the test."});
  // The rises of optimisations that met the test.
  const std::string rises = StructureList(
      [](int i, const StrRec& r) {
        // A structure with nShortOpt above 0 has its rise in the first list already; with
        // nShortOpt = 2 and nRiseOpt = 1 it is skipped here.
        return r.nRiseOpt < 1 || r.nShortOpt > 0 ? std::string() : ListedName(i) + " (" + RiseText(r) + ")";
      },
      n);
  if (n > 0)
    FWrite(Unit(kJobReport), "(/,A,I5,3A,/)",
           {ClosingHead(), n, " structure(s) ended above its start energy: ", rises,
            ". An optimisation that climbs follows no one energy surface: its energy depends on the order of its "
            "points (as with ACKS2 charges)."});
}

void WriteIrcWarnings() {
  if (!UnitIsOpen(kJobReport)) return;
  // Builds the entry function for one text field of StrRec, so the three IRC lists differ just in
  // the member pointer passed. An empty text leaves the structure out. The inner lambda captures
  // the pointer by value because it outlives the call that made it.
  auto entries = [](std::string StrRec::*text) {
    return [text](int i, const StrRec& r) {
      return (r.*text).empty() ? std::string() : ListedName(i) + " (" + r.*text + ")";
    };
  };
  int n = 0;
  std::string list = StructureList(entries(&StrRec::IrcImEnds), n);
  if (n > 0)
    FWrite(Unit(kJobReport), "(/,A,I5,3A,/)",
           {" WARNING! The IRC paths of", n,
            " structure(s) ended at points with imaginary frequencies, not at minima: ", list,
            ". A path stops at its first point with Gnorm below 0.01 (the first lies STEP to 2 STEP from the "
            "saddle); a larger IRC STEP or an optimisation of the end goes on down."});
  list = StructureList(entries(&StrRec::IrcCutEnds), n);
  if (n > 0) {
    // The causes are merged over the stored structures, so each piece of advice appears at most
    // once however many paths were cut. With neither flag set, advice stays empty and the last A
    // field prints nothing.
    bool pointLimit = false, zeroStep = false;
    for (const StoredStructure& st : gCtl.store.s) {
      pointLimit = pointLimit || st.rec.IrcPointLimit;
      zeroStep = zeroStep || st.rec.IrcZeroStep;
    }
    std::string advice;
    if (pointLimit) advice = " A path at its point limit goes on down with a larger IRC MAXCYC (default 1000).";
    if (zeroStep)
      advice +=
          " A zero step (a line step below 1e-6, which a STEP of a few 1e-6 or energies that are not numbers "
          "give) leaves the path where it stopped: give a larger IRC STEP.";
    FWrite(Unit(kJobReport), "(/,A,I5,4A,/)",
           {" WARNING! The IRC paths of", n,
            " structure(s) were ended by a limit, not by their stop rule (a point with Gnorm below 0.01): ", list,
            ". Their ends are not minima to the accuracy of the rule.", advice});
  }
  list = StructureList(entries(&StrRec::IrcNotDown), n);
  if (n > 0)
    FWrite(Unit(kJobReport), "(/,A,I5,3A,/)",
           {" WARNING! IRC did not follow an imaginary mode of", n, " structure(s): ", list,
            ". IRC follows the path down from a saddle point along one of its imaginary modes."});
}

// The flag is set before anything is written and also when the job report is not open, so the
// first call uses up the warnings; it must come while unit 7 is open and after the results are
// final. The flag lives in gCtl.store, which ResetRunState puts back for a new run.
void WriteClosingWarnings() {
  // Once: a run that ends itself writes them before its last table.
  if (std::exchange(gCtl.store.closingWarned, true)) return;
  WriteNaNResultsWarning();
  WriteShortOptWarning();
  WriteIrcWarnings();
  if (!gCtl.store.fitLimitWarning.empty() && UnitIsOpen(kJobReport))
    FWrite(Unit(kJobReport), "(/,A,/)", {gCtl.store.fitLimitWarning});
}

void WriteScanPointLine(int p, int i1, int i2, int i3) {
  FWrite(Unit(kStructureReport), "(A,I5,A,3I3)", {" SCAN point ", p, "  --  isc,jsc,ksc:", i1, i2, i3});
}

// The scanned variables are printed with 1-based numbers, and the points are numbered from 1 in
// the order of rows, so rows must already be in scan order.
void WriteScanTable(int nscan, const int* scanVar, const std::vector<ScanRow>& rows) {
  std::ostream& u = Unit(kStructureReport);
  FWrite(u, "(//A,I4,A)", {" SCAN Results (", static_cast<int>(rows.size()), "  points):"});
  std::string line = " GZ variables(constants) have been scanned:";
  for (int k = 0; k < nscan; ++k) line += FmtI(scanVar[k] + 1, 5);
  u << '\n' << line << '\n';
  // The heads follow the row format below: four integers of width 4, then eleven values of width
  // 12. A column added to ScanRow has to be added in both places.
  u << "  No  i1  i2  i3      Var1        Var2        Var3       Energy       Gnorm        Erep      Eattr"
       "       Epair        Egauss        EgaussA    rho\n";
  int p = 0;
  for (const ScanRow& r : rows) {
    ++p;
    FWrite(u, "(4I4,11F12.5)",
           {p, r.i1, r.i2, r.i3, r.Var[0], r.Var[1], r.Var[2], r.E, r.Gnorm, r.Erep, r.Eattr, r.Epair, r.Egauss,
            r.EgaussA, r.rho});
  }
  u << "\n\n\n";
}

// The same time in four units: t = 5400 prints 90.00 min, 1.50 hrs and 0.06 days.
void WriteCalcTime(int iunit, double t) {
  FWrite(Unit(iunit), "(A,F10.2,A,F8.2,A,F6.2,A,F6.2,A)",
         {" Calculation time:", t, " sec   = ", t / 60.0, " min   = ", t / 3600.0, " hrs  =", t / 86400.0, " days"});
}

// Writes to whatever file is open on unit 6 and does not open one itself, so the caller must have
// opened the global result file before.
void WriteGlobalResultHead(int /*istr*/) {
  std::ostream& u = Unit(kStructureReport);
  PrintBanner(kStructureReport);
  u << "\n\n Final Local optimization after Global search by ABC method\n";
  // A RunID from MakeRunID is 20 characters long (6 + 1 + 6 + 1 + 6) and so fills the field
  // exactly.
  FWrite(u, "(A,A20)", {" GO RunID         : ", FixedText(gCtl.files.RunID, 20)});
  FWrite(u, "(A,I6)", {" GO cycles        :", gCtl.store.rec().GOcyc});
  u << " Potential type(s):\n";
  const PotTable& pt = gEn.pot;
  for (int i = 0; i < pt.NPot; ++i) {
    const PotDef& pd = pt.PotDef_[i];
    std::string line = FmtI(i + 1, 2) + "  " + PotName4(pd.iPotType);
    const PotTypeInfo* t = FindPotType(pd.iPotType);
    // A ReaxFF potential is identified by the name of its parameter file; other types, including
    // one that FindPotType does not know, print their atom pair and parameter values.
    if (t && t->kind == PotKind::Reax) {
      line += "   " + FixedText(gReax.files.ReaxRpsName, 255);
    } else {
      line += FmtI(pd.iPotAtoms[0], 3) + FmtI(pd.iPotAtoms[1], 3) + "   ";
      const std::vector<double>& par = pt.Par[i];
      // Both bounds are needed: NumPar is the declared number of parameters, and the size of the
      // vector protects the read if fewer are stored.
      for (int j = 0; j < pd.NumPar && j < static_cast<int>(par.size()); ++j) line += FmtF(par[j], 12, 5);
    }
    u << line << '\n';
  }
  u << '\n';
}

// Ea is printed as passed; the division named in the label "-E/N" is left to the caller.
void WriteGlobalResultEnergies(double E, double Ea, double Gnorm) {
  std::ostream& u = Unit(kStructureReport);
  FWrite(u, "(A,F15.6)", {" Structure energy        E           :", E});
  FWrite(u, "(A,F15.6)", {" Atomization energy     -E/N         :", Ea});
  FWrite(u, "(A,F15.6)", {" Optimized Gnorm                     :", Gnorm});
}

void WriteSummaryHeader() {
  Unit(kJobReport) << "\n Structure     Atoms OptCyc        Energy    Gnorm   Wg*GeoDiscr    Wg     We*Ediscr    We"
                      "     Wv*Vdiscr    Wv     Wf*Fdiscr    Wf   Wt*StrDiscr    Wt   NimFreq istr  FileName\n";
}

// The atom count is taken from gCtl.cur and the rest from the stored record, so the row must be
// written while structure istr is still loaded.
void WriteSummaryRow(int istr, int iCall, double E, double Gnorm) {
  const StoredStructure& st = gCtl.store.s[istr];
  const StrRec& r = st.rec;
  const std::string name = LeftAdjust(st.StrName);
  // A nonzero count of imaginary frequencies at the structure itself or at either IRC end puts a
  // star in the row.
  const int nim = r.NimFreq + r.IrcNimFreqFwd + r.IrcNimFreqRev;
  // The five F14.3,F6.2 pairs are a discrepancy followed by its weight. The first four are
  // multiplied here: Wg = 2 and GeoDiscr = 0.5 print 1.000 and 2.00. The fifth prints Discrep as
  // stored. The name appears twice, cut to ten characters for the column and in full at the end of
  // the line.
  FWrite(Unit(kJobReport), "(I3,1X,A10,2I6,F15.4,F9.4,5(F14.3,F6.2),2X,3I2,1X,A1,1X,I4,2X,A)",
         {istr + 1,
          FixedText(name, 10),
          gCtl.cur.NAt,
          iCall,
          E,
          Gnorm,
          r.Wg * r.GeoDiscr,
          r.Wg,
          r.We * r.Ediscr,
          r.We,
          r.Wv * r.Vdiscr,
          r.Wv,
          r.Wf * r.Fdiscr,
          r.Wf,
          r.Discrep,
          r.Wt,
          r.NimFreq,
          r.IrcNimFreqFwd,
          r.IrcNimFreqRev,
          nim > 0 ? "*" : " ",
          istr + 1,
          name});
}

void WriteTotalDiscrepancy(int nstr, double F) {
  FWrite(Unit(kJobReport), "(/A,I5,A,F15.6//)", {" Total discrepancy for ", nstr, " structures:", F});
}

// The message has to reach both reports before StopRun, which does not return.
void SupercellTooLarge(int natoms) {
  for (int iu : {kJobReport, kStructureReport}) {
    FWrite(Unit(iu), "(//1X,A,I7,A,I7,A)",
           {"ERROR! Number of atoms in a box (", natoms, " ) is greater than MaxAt (", MaxAt, " )!"});
    Unit(iu) << " Set SuperCell option to lesser values or recompile program with larger MaxAt\n";
  }
  StopRun(1, "supercell too large");
}

}  // namespace torvan
