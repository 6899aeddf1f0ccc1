// Analysis of saved minima: whole ANALYS jobs over LM files, with their
// reports, ".slm" and ".opt" files checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "control/fortformat.h"
#include "globalopt/analys.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace torvan {
namespace {

using testing_files::Lines;
using testing_files::ReadFile;
using testing_files::WriteFile;

// A job folder of the test's own.
class AnalysJob : public ::testing::Test {
 protected:
  fs::path Path(const std::string& f) const { return job_.path() / f; }
  std::string Read(const std::string& f) const { return job_.Read(f); }
  bool Exists(const std::string& f) const { return fs::exists(Path(f)); }
  void Write(const std::string& f, const std::string& text) const { WriteFile(Path(f), text); }
  // Runs NAME.inp with the given input; returns the exit status.
  int Run(const std::string& name, const std::string& input) const { return job_.Run(name, input); }

  // googletest builds a new fixture for each test, so tests do not see each other's files; the
  // runs within one test share the folder, which lets a later job read what an earlier one wrote.
  testing_files::JobDir job_;
};

// LM file pieces in the writers' layouts.
std::string Head(const std::string& title, const std::string& runId, const std::string& cycleLine) {
  return title + "\n RunID code:" + runId + "\n" + cycleLine;
}
std::string AbcCycleLine(int cycle, int found, int best, int maxLM) {
  // FFormat follows Fortran formats: without a closing $ the text ends in a newline, with one the
  // line stays open for the next piece.
  return FFormat("(' Cycle:',I11,'  Minima found:',I8,'  Best',I7,' minima are listed (of maximum requested',I7,')')",
                 {cycle, found, best, maxLM});
}
const std::string kAbcTitle = " Global optimization of geometry using ABC algorithm";
// AbcHead and SlmAbcHead share title and RunID, so comparing the whole ".slm" shows that both are
// carried over from the LM file.
const std::string kAbcRunId = "261215-101010-123456";
// Only the listed count varies; 77 cycles, 5 found and 10 requested are fixed. SlmAbcHead keeps 77
// and 5 but has 0 as the requested count.
std::string AbcHead(int best) { return Head(kAbcTitle, kAbcRunId, AbcCycleLine(77, 5, best, 10)); }
// The ".slm" header made from a file with AbcHead.
std::string SlmAbcHead(int nSelected) { return Head(kAbcTitle, kAbcRunId, AbcCycleLine(77, 5, nSelected, 0)); }

// The remainder of a record line; the energy field as text (F20.6 columns).
std::string EntryTail(const std::string& energy, const std::string& gnorm = FmtG(0.0, 15, 8)) {
  std::string e = energy;
  // Right-justifies the text in 20 columns, so "NaN" gets 17 blanks in front; 20 asterisks go in
  // as they are, and longer text is not cut.
  e.insert(0, e.size() < 20 ? 20 - e.size() : 0, ' ');
  return " OptFunction value:" + e + "       Vibrational frequencies, cm-1   Gnorm:" + gnorm + "\n";
}
std::string EntryTail(double E) { return EntryTail(FmtF(E, 20, 6)); }
// Leaves the line open: EntryTail completes it with the energy, the Gnorm and the newline.
std::string AbcOpen(int k, int cyc) { return FFormat("(' LMstructure',I6,'  Found at cyc:',I8,$)", {k, cyc}); }
// The label takes 10 columns and 5X follows, so x, y and z start at columns 15, 30 and 45 (from
// 0). Tests rely on this when they overwrite the y field with replace(30, 15, ...). The line is
// left open.
std::string AtomLine(const std::string& lbl, double x, double y, double z) {
  std::string l = lbl;
  l.resize(10, ' ');
  return l + FFormat("(5X,3F15.6,$)", {x, y, z});
}
// The coordinates end at column 60 and 20X follows, so the frequencies start at column 80, where
// FirstRecordFrequencies looks for them by default. This form ends its line, unlike the one
// without frequencies.
std::string AtomLine(const std::string& lbl, double x, double y, double z, const std::array<double, 3>& f) {
  return AtomLine(lbl, x, y, z) + FFormat("(20X,3F12.3)", {f[0], f[1], f[2]});
}
using Freq6 = std::array<double, 6>;
// An argon dimer on the x axis at +-a (centred, so the writers keep its
// coordinates), with its six frequencies, or none when f is null.
std::string DimerAtoms(double a, const Freq6* f) {
  // Without frequencies the atom lines need their newlines added; in both forms the last newline
  // makes the blank line that closes the record.
  if (!f) return AtomLine("Ar1", -a, 0, 0) + "\n" + AtomLine("Ar2", a, 0, 0) + "\n\n";
  return AtomLine("Ar1", -a, 0, 0, {(*f)[0], (*f)[1], (*f)[2]}) +
         AtomLine("Ar2", a, 0, 0, {(*f)[3], (*f)[4], (*f)[5]}) + "\n";
}
// The atoms lie at -a and a, so the expected diameter is 2a: a = 0.56 gives the 1.12 of the
// expected tables.
std::string AbcDimer(int k, int cyc, double E, double a, const Freq6* f) {
  return AbcOpen(k, cyc) + EntryTail(E) + DimerAtoms(a, f);
}
// An MMC-SA record has no cycle, and here no frequencies; the ".slm" expected from it has cycle 0
// and zero frequencies in their place.
std::string MmcDimer(int k, double E, double a) {
  return FFormat("(' LMstructure',I4,10X,' ',$)", {k}) + EntryTail(E) + DimerAtoms(a, nullptr);
}
// This closing table stays the same whatever records precede it; the expected results take their
// energies from the records, not from its -1.0.
const std::string kLMTable = "\n LM energies:      E          E over LM1\n    1           -1.000000         0.0000\n";
const std::string kSlmTableHead =
    "\n LM energies:      E                E-E1        E/NumAt   (E-E1)/Numat     Diameter,A   LowestFreqs,cm-1\n";
// A row of the ".slm" energy table from its values.
std::string SlmRow(int m, double E, double dE, double perAtom, double dPerAtom, double D, const Freq6& f) {
  // Here dE comes before the energy per atom, while ReportRow takes the energy per atom before dE.
  // SlmRow ends with a newline for the comparison of the whole file; ReportRow does not, since
  // HasLinesInOrder compares lines without their ends.
  return FFormat("(I5,F20.6,4F15.6,6F8.2)", {m, E, dE, perAtom, dPerAtom, D, f[0], f[1], f[2], f[3], f[4], f[5]});
}
// A row of the report table; without frequencies when f is null.
std::string ReportRow(int i, int k, double E, double perAtom, double dE, double dPerAtom, double D, const Freq6* f) {
  // i counts the selected minima; k is the place among the minima kept on reading, not the place
  // in the file. In the frequency rules case record 2 of three is discarded on reading, so record
  // 3 is printed with i = 1 and k = 2.
  if (!f) return FFormat("(2I8,F20.6,4F12.4,$)", {i, k, E, perAtom, dE, dPerAtom, D});
  return FFormat("(2I8,F20.6,4F12.4,6F8.2,$)",
                 {i, k, E, perAtom, dE, dPerAtom, D, (*f)[0], (*f)[1], (*f)[2], (*f)[3], (*f)[4], (*f)[5]});
}

// Also what the tables show for input records that hold no frequencies.
const Freq6 kZeroF{};
// All six lie between -1 and 10, so a dimer with them passes the frequency test.
const Freq6 kLowF = {-0.4, -0.2, 0.1, 0.2, 0.3, 0.5};

// Lines of `want` appear in `text` in this order (each a whole line).
::testing::AssertionResult HasLinesInOrder(const std::string& text, const std::vector<std::string>& want) {
  const auto lines = Lines(text);
  // Moves forward only, past the line just matched, so a line wanted twice must occur twice, and
  // other lines may stand between. An empty list succeeds, and an empty string asks for a blank
  // line.
  size_t at = 0;
  for (const auto& w : want) {
    while (at < lines.size() && lines[at] != w) ++at;
    if (at == lines.size()) return ::testing::AssertionFailure() << "missing or out of order: [" << w << "]\n" << text;
    ++at;
  }
  return ::testing::AssertionSuccess();
}

// One LM file for an ANALYS job, with what its report, ".slm" and monitor file must hold. The
// report and the monitor file are checked for chosen lines, the ".slm" in full.
struct LMCase {
  const char* name;
  std::string options;  // after FILE=x.lm in ANALYS=(...)
  std::string lm;
  std::vector<std::string> report;    // lines of the report, in this order
  std::vector<std::string> absent;    // texts the report must not hold
  std::string slm;                    // the whole ".slm" file
  // When left out, puts no condition on the monitor file.
  std::vector<std::string> opt = {};  // lines of the monitor file, in this order
};

// All cases but one use NOFINEOPT, so the minima keep the energies of the file and the expected
// rows can be worked out by hand: E = -0.75 for two atoms beside a first minimum of -1.0 gives
// -0.375 per atom, dE 0.25 and 0.125 per atom. The remaining case has no minimum left to optimise.
TEST_F(AnalysJob, HandWrittenLMFiles) {
  // The limits are -1 and 10. imag15 has a value below -1: its record is kept on reading and
  // dropped later as improper. f12 has one above 10: its record is discarded on reading and
  // counted in another report line. edge sits on both limits and passes.
  const Freq6 imag15 = {-1.5, -0.2, 0.1, 0.2, 0.3, 0.5};
  const Freq6 f12 = {-0.4, -0.2, 0.1, 0.2, 0.3, 12.0};
  const Freq6 edge = {-1.0, -0.2, 0.1, 0.2, 0.3, 10.0};
  // One atom has three frequencies; the table still prints six, the rest as 0.00, and shows -1 as
  // the diameter.
  const Freq6 oneAtomF = {-0.3, 0.2, 0.5, 0, 0, 0};
  // The same text as there(0) gives, written out, so this expected line does not pass through
  // FFormat.
  const std::string none =
      " There are        0  unique LM structures (different by energy and diameter) with proper "
      "frequencies";
  auto there = [](int n) {
    return FFormat("(A,I8,A,$)", {" There are ", n,
                                  "  unique LM structures (different by energy and diameter) with proper "
                                  "frequencies"});
  };
  // Expected when the input file holds no frequencies and none are computed. NOFREQ alone does not
  // bring this wording: in the NOFINEOPT,NOFREQ case the file has frequencies and the expected
  // line is that of there.
  auto unchecked = [](int n) {
    return FFormat("(A,I8,A,$)", {" There are ", n,
                                  "  unique LM structures (different by energy and diameter), frequencies not "
                                  "checked"});
  };
  // Expected as 0 even in cases where records were discarded on reading: this line counts minima
  // that were kept at first and then failed the test.
  auto improper = [](int n) {
    return FFormat("(A,I8,$)",
                   {" Structures with improper frequencies (imaginary or non-zero translation/rotation):", n});
  };
  const std::string inFile = " Number of LMs in input file:";
  // Ten differences, then SimInd and SimItems. SimItems equals the number of starred entries in
  // the row: the repeats have 11 with a +, while the pair 1 and 2 has an infinite dE,% and SimInd
  // without stars, which leaves 9 with a -.
  const std::string simHead =
      "    i    j     dE           dE,%       dDiam     dDiam,%   dmaxHisto   drmsHisto    dmaxHistoA  drmsHistoA   "
      "dmaxFreq    drmsFreq     SimInd  SimItems";
  // Eight starred zero columns of 12 characters each, shared by the rows of the similarity case;
  // which columns they cover depends on what stands before them in the row.
  std::string zeros8;
  for (int m = 0; m < 8; ++m) zeros8 += "    0.0000 *";
  // A record line with a NaN, an infinity or asterisks is passed over without a count, while such
  // a value in an atom line is counted as discarded. In the second case eight records thus give
  // three passed over, four discarded and record 8 left. NLM limits the minima kept, not the
  // records read: NLM=2 with record 1 discarded takes records 2 and 3. A finite number too wide
  // for its output field has a count of its own, such as 2.0E13, which needs 21 characters in
  // F20.6.
  const std::vector<LMCase> cases = {
      {"MMC-SA list with empty entries",
       "NOFINEOPT",
       Head(" Global optimization of geometry using MMC-SA algorithm", "261215-202020-654321",
            FFormat("(' Cycle:',I10,'   Best ',I4,'  minima found:')", {300, 10})) +
           MmcDimer(1, -1.0, 0.56) + MmcDimer(2, -0.75, 0.7) + MmcDimer(3, 999999.0, 0.0) + MmcDimer(4, 999999.0, 0.0) +
           kLMTable,
       {inFile + "      4", " LMs to be analyzed         :      4", " Frequencies are not found in LM file",
        improper(0), unchecked(2), ReportRow(1, 1, -1.0, -0.5, 0.0, 0.0, 1.12, &kZeroF),
        ReportRow(2, 2, -0.75, -0.375, 0.25, 0.125, 1.4, &kZeroF), " Histogram of LM absolute energies E(i), kcal/mol",
        " Nvals :         2", " Nbins :         1",
        " Histogram of LM relative energies per atom (E(i)-E(1))/Numat, kcal/mol", " Nvals :         2",
        " Nbins :         2"},
       {"discarded", "999999", "with proper frequencies"},
       Head(" Global optimization of geometry using MMC-SA algorithm", "261215-202020-654321",
            AbcCycleLine(0, 0, 2, 0)) +
           AbcDimer(1, 0, -1.0, 0.56, &kZeroF) + AbcDimer(2, 0, -0.75, 0.7, &kZeroF) + kSlmTableHead +
           SlmRow(1, -1.0, 0.0, -0.5, 0.0, 1.12, kZeroF) + SlmRow(2, -0.75, 0.25, -0.375, 0.125, 1.4, kZeroF)},

      {"values that are not finite, as the writers spell them",
       "NOFINEOPT",
       AbcHead(8) + AbcOpen(1, 1) + EntryTail("NaN") + DimerAtoms(0.5, &kLowF) +  // passed over
           AbcOpen(2, 2) + EntryTail("-2.000000", "       Infinity") + DimerAtoms(0.5, &kLowF) + AbcOpen(3, 3) +
           EntryTail(std::string(20, '*')) + DimerAtoms(0.5, &kLowF) + AbcOpen(4, 4) + EntryTail(-1.5) +
           AtomLine("Ar1", -0.5, 0, 0, {-0.4, -0.2, 0.1}) +  // discarded
           "Ar2                        NaN       0.000000       0.000000\n\n" + AbcOpen(5, 5) + EntryTail(-1.4) +
           AtomLine("Ar1", -0.5, 0, 0) + "\nAr2            -Infinity       0.0  0.0\n\n" + AbcOpen(6, 6) +
           EntryTail(-1.3) + AtomLine("Ar1", -0.5, 0, 0) + "                        -Inf\n" +
           AtomLine("Ar2", 0.5, 0, 0) + "\n\n" + AbcOpen(7, 7) + EntryTail(-1.2) + AtomLine("Ar1", -0.5, 0, 0) + "\n" +
           AtomLine("Ar2", 0.5, 0, 0) + std::string(20, ' ') + std::string(12, '*') + "\n\n" +
           AbcDimer(8, 8, -1.0, 0.6, &kLowF) + kLMTable,
       {inFile + "      8", " LMs to be analyzed         :      8", "",
        " LMs discarded due to NaN data encountered:       4", "", " Final number of LM to be analyzed:       1",
        improper(0), there(1), ReportRow(1, 1, -1.0, -0.5, 0.0, 0.0, 1.2, &kLowF)},
       {"improper frequencies:", "Frequencies are not found"},
       SlmAbcHead(1) + AbcDimer(1, 8, -1.0, 0.6, &kLowF) + kSlmTableHead + SlmRow(1, -1.0, 0.0, -0.5, 0.0, 1.2, kLowF)},

      {"frequency rules: -1.5 improper, 12 discarded on reading, -1 and 10 proper",
       "NOFINEOPT",
       AbcHead(3) + AbcDimer(1, 1, -1.0, 0.55, &imag15) + AbcDimer(2, 2, -0.9, 0.6, &f12) +
           AbcDimer(3, 3, -0.8, 0.65, &edge) + kLMTable,
       {" LMs discarded due to improper frequencies:       1", "", " Final number of LM to be analyzed:       2",
        improper(1), there(1), ReportRow(1, 2, -0.8, -0.4, 0.2, 0.1, 1.3, &edge)},
       {"NaN data"},
       SlmAbcHead(1) + AbcDimer(1, 3, -0.8, 0.65, &edge) + kSlmTableHead + SlmRow(1, -0.8, 0.2, -0.4, 0.1, 1.3, edge)},

      {"values beyond the fields of the .slm record: passed over with a count",
       "NOFINEOPT",
       AbcHead(3) + AbcDimer(1, 1, -1.0, 0.56, &kLowF) + AbcOpen(2, 2) + EntryTail("2.0E13") + DimerAtoms(0.6, &kLowF) +
           AbcOpen(3, 3) + EntryTail(-0.9) + AtomLine("Ar1", -0.5, 0, 0, {-0.4, -0.2, 0.1}) +
           AtomLine("Ar2", 0.5, 0, 0, {0.2, 0.3, 0.5}).replace(30, 15, "   4000000000.0") + "\n" + kLMTable,
       {inFile + "      3", "", " LMs discarded due to values too large for the fields of the LM file:       2", "",
        " Final number of LM to be analyzed:       1", improper(0), there(1),
        ReportRow(1, 1, -1.0, -0.5, 0.0, 0.0, 1.12, &kLowF)},
       {"NaN data"},
       SlmAbcHead(1) + AbcDimer(1, 1, -1.0, 0.56, &kLowF) + kSlmTableHead +
           SlmRow(1, -1.0, 0.0, -0.5, 0.0, 1.12, kLowF)},

      {"repeats: same energy and diameter (after an improper first), then diameters 1e-5 apart",
       "NOFINEOPT",
       AbcHead(4) + AbcDimer(1, 1, -1.0, 0.56, &imag15) + AbcOpen(2, 2) + EntryTail("-0.9999991") +
           DimerAtoms(0.560004, &kLowF) + AbcDimer(3, 3, -0.5, 0.6, &kLowF) + AbcDimer(4, 4, -0.5, 0.600005, &kLowF) +
           kLMTable,
       {improper(1), there(2), ReportRow(1, 3, -0.5, -0.25, 0.5, 0.25, 1.2, &kLowF),
        ReportRow(2, 4, -0.5, -0.25, 0.5, 0.25, 1.20001, &kLowF)},
       {"discarded"},
       SlmAbcHead(2) + AbcDimer(1, 3, -0.5, 0.6, &kLowF) + AbcDimer(2, 4, -0.5, 0.600005, &kLowF) + kSlmTableHead +
           SlmRow(1, -0.5, 0.5, -0.25, 0.25, 1.2, kLowF) + SlmRow(2, -0.5, 0.5, -0.25, 0.25, 1.20001, kLowF)},

      {"NLM=2 with the first record discarded reads records 2 and 3",
       "NLM=2,NOFINEOPT",
       AbcHead(4) + AbcOpen(1, 1) + EntryTail(-2.0) + AtomLine("Ar1", -0.5, 0, 0, {0, 0, 0}) +
           "Ar2                   0.500000            NaN       0.000000\n\n" + AbcDimer(2, 2, -1.0, 0.55, &kLowF) +
           AbcDimer(3, 3, -0.9, 0.6, &kLowF) + AbcDimer(4, 4, -0.8, 0.65, &kLowF) + kLMTable,
       {inFile + "      4", " LMs to be analyzed         :      2",
        " LMs discarded due to NaN data encountered:       1", "", " Final number of LM to be analyzed:       2",
        there(2)},
       {},
       SlmAbcHead(2) + AbcDimer(1, 2, -1.0, 0.55, &kLowF) + AbcDimer(2, 3, -0.9, 0.6, &kLowF) + kSlmTableHead +
           SlmRow(1, -1.0, 0.0, -0.5, 0.0, 1.1, kLowF) + SlmRow(2, -0.9, 0.1, -0.45, 0.05, 1.2, kLowF)},

      {"every record line with NaN: no minimum, no discard report",
       "",
       AbcHead(2) + AbcOpen(1, 1) + EntryTail("NaN") + DimerAtoms(0.5, &kLowF) + AbcOpen(2, 2) + EntryTail("NaN") +
           DimerAtoms(0.6, &kLowF) + kLMTable,
       {inFile + "      2", " Number of atoms in LMs     :      2", improper(0), none,
        " Histogram of LM absolute energies E(i), kcal/mol", " Nvals :         0", " Nbins :         0"},
       {"discarded", "Final number"},
       SlmAbcHead(0) + kSlmTableHead},

      {"NOFINEOPT and NOFREQ: no frequency columns but in the energy table",
       "NOFINEOPT,NOFREQ",
       AbcHead(2) + AbcDimer(1, 1, -1.0, 0.55, &kLowF) + AbcDimer(2, 2, -0.9, 0.6, &edge) + kLMTable,
       {improper(0), there(2), ReportRow(1, 1, -1.0, -0.5, 0.0, 0.0, 1.1, nullptr),
        ReportRow(2, 2, -0.9, -0.45, 0.1, 0.05, 1.2, nullptr)},
       {"Frequencies are not found"},
       SlmAbcHead(2) + AbcDimer(1, 1, -1.0, 0.55, nullptr) + AbcDimer(2, 2, -0.9, 0.6, nullptr) + kSlmTableHead +
           SlmRow(1, -1.0, 0.0, -0.5, 0.0, 1.1, kLowF) + SlmRow(2, -0.9, 0.1, -0.45, 0.05, 1.2, edge)},

      {"one atom: three frequencies tested, three printed as 0.00",
       "NOFINEOPT",
       AbcHead(2) + AbcOpen(1, 1) + EntryTail(-0.25) + AtomLine("Ar1", 0.5, 0, 0, {-0.3, 0.2, 0.5}) + "\n" +
           AbcOpen(2, 2) + EntryTail(-0.5) + AtomLine("Ar1", 0, 0, 0, {-0.1, 0.2, 12.0}) + "\n" + kLMTable,
       {" Number of atoms in LMs     :      1", " LMs discarded due to improper frequencies:       1", improper(0),
        there(1), ReportRow(1, 1, -0.25, -0.25, 0.0, 0.0, -1.0, &oneAtomF)},
       {},
       SlmAbcHead(1) + AbcOpen(1, 1) + EntryTail(-0.25) + AtomLine("Ar1", 0, 0, 0, {-0.3, 0.2, 0.5}) + "\n" +
           kSlmTableHead + SlmRow(1, -0.25, 0.0, -0.25, 0.0, -1.0, oneAtomF),
       {"", "", simHead, ""}},

      {"similarity table: identical pair, infinite and undefined percentages",
       "NOFINEOPT",
       AbcHead(5) + AbcDimer(1, 1, 0.5, 0.55, &kLowF) + AbcDimer(2, 2, -0.5, 0.55, &kLowF) +
           AbcDimer(3, 3, -0.5, 0.55, &kLowF) + AbcDimer(4, 4, 0.0, 0.6, &kLowF) + AbcDimer(5, 5, 0.0, 0.6, &kLowF) +
           kLMTable,
       {improper(0), there(3)},
       {},
       SlmAbcHead(3) + AbcDimer(1, 1, 0.5, 0.55, &kLowF) + AbcDimer(2, 2, -0.5, 0.55, &kLowF) +
           AbcDimer(3, 4, 0.0, 0.6, &kLowF) + kSlmTableHead + SlmRow(1, 0.5, 0.0, 0.25, 0.0, 1.1, kLowF) +
           SlmRow(2, -0.5, -1.0, -0.25, -0.5, 1.1, kLowF) + SlmRow(3, 0.0, -0.5, 0.0, -0.25, 1.2, kLowF),
       {simHead, "    1    2    1.0000 *  Infinity  " + zeros8 + "  Infinity     9 -",
        "    2    3" + zeros8 + "    0.0000 *    0.0000 *    0.0000 *  11 +",
        "    4    5    0.0000 *    0.0000 *" + zeros8 + "    0.0000 *  11 +", "", ""}},
  };

  for (const LMCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a job that writes no ".slm" could be compared with the file of the case
    // before.
    fs::remove(Path("x.lm.slm"));
    Write("x.lm", c.lm);
    // The comma goes in only together with options; without them the keyword is just (FILE=x.lm).
    ASSERT_EQ(Run("job", "#ANALYS=(FILE=x.lm" + (c.options.empty() ? "" : "," + c.options) + ")\n"), 0)
        << Read("console.txt") << Read("job.out");
    const std::string report = Read("job.out");
    // In the repeats case record 2 differs from record 1 by 9e-7 in energy and 8e-6 in diameter
    // and counts as its repeat, though record 1 is itself improper; records 3 and 4 differ by 1e-5
    // in diameter and both stay. dE still refers to the improper first minimum: -0.5 - (-1.0) =
    // 0.5.
    EXPECT_TRUE(HasLinesInOrder(report, c.report));
    for (const auto& a : c.absent) EXPECT_EQ(report.find(a), std::string::npos) << a << "\n" << report;
    // Equality of the whole file also shows that atoms are centred (the single atom at x = 0.5
    // comes out at 0), that the selected records are renumbered from 1, and that ABC records keep
    // the cycle they were found at.
    EXPECT_EQ(Read("x.lm.slm"), c.slm);
    EXPECT_TRUE(HasLinesInOrder(Read("x.lm.opt"), c.opt));
  }
}

// One job that must fail, with the report line that says why.
struct ErrorCase {
  const char* name;
  std::string task;     // the ANALYS keyword
  std::string lm;       // x.lm; not written when empty
  std::string message;  // a line of the report
};

// Each job must end with a non-zero status and its message as a whole report line; the cases of
// the table must also leave no ".slm". The second part uses a valid LM file and blocks the paths
// of the result files instead.
TEST_F(AnalysJob, BadInputStopsWithItsMessage) {
  const std::string dimer = AbcDimer(1, 1, -1.0, 0.55, &kLowF);
  // One atom more than the 1500 a structure holds, so the case tests the limit itself and not a
  // number far past it.
  std::string big = AbcHead(1) + AbcOpen(1, 0) + EntryTail(-1.0);
  for (int i = 0; i < 1501; ++i) big += AtomLine("Ar" + std::to_string(i + 1), 0.01 * i, 0, 0) + "\n";
  const std::string task = "#ANALYS=(FILE=x.lm)";
  const std::vector<ErrorCase> cases = {
      {"no record", task, " Global optimization of geometry using ABC algorithm\n\n",
       "*** ERROR! Can not find LMs in LM-file x.lm. "},
      {"a record the atom count does not find (three leading blanks)", task, AbcHead(1) + "  " + dimer,
       "*** ERROR! Can not find LM coordinates in LM-file x.lm for analysis. "},
      {"no atom lines", task, AbcHead(1) + AbcOpen(1, 1) + EntryTail(-1.0) + "\n" + dimer,
       "*** ERROR! Number of atoms is zero for some LMs in LM-file x.lm. "},
      {"fewer atom lines than the first record", task,
       AbcHead(2) + dimer + AbcOpen(2, 2) + EntryTail(-0.5) + AtomLine("Ar1", 0, 0, 0) + "\n\n",
       "*** ERROR! LM record 2 (line 8 of LM-file) has 1 atom lines, the first record has 2."},
      {"more atom lines than the first record", task,
       AbcHead(2) + dimer + AbcOpen(2, 2) + EntryTail(-0.5) + AtomLine("Ar1", -1, 0, 0) + "\n" +
           AtomLine("Ar2", 0, 0, 0) + "\n" + AtomLine("Ar3", 1, 0, 0) + "\n\n",
       "*** ERROR! LM record 2 (line 8 of LM-file) has 3 atom lines, the first record has 2."},
      {"records of other elements than the first (Ar2, then Kr2)", task,
       AbcHead(2) + dimer + AbcOpen(2, 2) + EntryTail(-0.5) + AtomLine("Kr1", -0.6, 0, 0) + "\n" +
           AtomLine("Kr2", 0.6, 0, 0) + "\n\n",
       "*** ERROR! LM record 2 (line 8 of LM-file) has Kr as atom 1 where record 1 has Ar: the records of an "
       "LM-file must list the same atoms in the same order."},
      {"more atoms than a structure holds", task, big,
       "*** ERROR! LM record 1 (line 4 of LM-file) has 1501 atom lines, more than the 1500 atoms a structure can "
       "hold."},
      {"missing file", "#ANALYS=(FILE=nofile.lm)", "",
       "*** ERROR! Can not open LM-file for analysis: nofile.lm (no such readable file)."},
      {"a folder in place of the file", "#ANALYS=(FILE=sub)", "",
       " ERROR! The LM file sub cannot be read (not a regular file)."},
      {"no FILE value", "#ANALYS=(NOFREQ)", "",
       "*** ERROR! No LM-file to analyze: the ANALYS keyword needs its file, ANALYS=(FILE=name)."},
      {"text in the energy field", task, AbcHead(1) + AbcOpen(1, 1) + EntryTail("-1.0abc") + DimerAtoms(0.5, &kLowF),
       "*** ERROR! Can not read the energy in line 4 of LM-file x.lm: \"-1.0abc\" is no number."},
      {"text in the cycle field", task,
       AbcHead(1) + " LMstructure     1  Found at cyc:     1x2" + EntryTail(-1.0) + DimerAtoms(0.5, &kLowF),
       "*** ERROR! Can not read the cycle in line 4 of LM-file x.lm: \"1x2\" is no number."},
      {"text in a coordinate", task,
       AbcHead(1) + AbcOpen(1, 1) + EntryTail(-1.0) + "Ar1            -0.5x     0.0    0.0\n" +
           AtomLine("Ar2", 0.5, 0, 0) + "\n\n",
       "*** ERROR! Can not read the label and coordinates x, y, z in line 5 of LM-file x.lm."},
      {"text in a frequency", task,
       AbcHead(1) + AbcOpen(1, 1) + EntryTail(-1.0) + AtomLine("Ar1", -0.5, 0, 0) + std::string(20, ' ') +
           "      0.1.2\n" + AtomLine("Ar2", 0.5, 0, 0) + "\n\n",
       "*** ERROR! Can not read a frequency in line 5 of LM-file x.lm: \"0.1.2\" is no number."},
  };
  // FILE=sub names this folder, which exists but is not a regular file.
  fs::create_directories(Path("sub"));
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the x.lm of the case before as well, since a case with an empty lm writes none.
    for (const char* f : {"x.lm", "x.lm.slm", "nofile.lm", "nofile.lm.slm"}) fs::remove(Path(f));
    if (!c.lm.empty()) Write("x.lm", c.lm);
    EXPECT_NE(Run("job", c.task + "\n"), 0);
    EXPECT_TRUE(HasLinesInOrder(Read("job.out"), {c.message}));
    // The job must stop before it writes the line with the calculation time.
    EXPECT_EQ(Read("job.out").find("Calculation time"), std::string::npos);
    EXPECT_FALSE(Exists("x.lm.slm") || Exists("nofile.lm.slm") || Exists("sub.slm"));
    EXPECT_FALSE(Exists("nofile.lm"));  // a missing file is not created
  }

  // Result files whose path is taken by a folder.
  Write("x.lm", AbcHead(1) + dimer + kLMTable);
  for (const char* blocked : {"x.lm.opt", "x.lm.slm"}) {
    SCOPED_TRACE(blocked);
    // Either path may hold a folder from the pass before or a file written by a job, so both are
    // cleared and only the current one is blocked.
    fs::remove_all(Path("x.lm.opt"));
    fs::remove_all(Path("x.lm.slm"));
    fs::create_directories(Path(blocked));
    EXPECT_NE(Run("job", "#ANALYS=(FILE=x.lm,NOFINEOPT)\n"), 0);
    // Compared as std::string, since == on two const char* would compare addresses.
    const std::string what = std::string(blocked) == "x.lm.opt" ? "monitor file" : "file of selected LMs";
    EXPECT_TRUE(HasLinesInOrder(Read("job.out"),
                                {" ERROR! Cannot open the " + what + " " + blocked + " (not a regular file)."}));
  }
}

// Argon LJ13 in reduced units (epsilon = sigma = 1): a perturbed icosahedron.
const char* const kLJ13Atoms[13] = {"Ar    -0.01409   -0.02793    0.01207", "Ar    -0.03421   -0.57018   -0.93795",
                                    "Ar    -0.60841   -0.92661   -0.03700", "Ar    -0.93252   -0.03441   -0.60579",
                                    "Ar    -0.00604   -0.54690    0.89711", "Ar    -0.59519    0.93740    0.03582",
                                    "Ar     0.93338   -0.00827   -0.53495", "Ar    -0.03627    0.60172   -0.94404",
                                    "Ar     0.54459   -0.95779   -0.01532", "Ar    -0.90192   -0.02554    0.57957",
                                    "Ar     0.01111    0.56284    0.93103", "Ar     0.53807    0.89198   -0.02352",
                                    "Ar     0.94164   -0.00579    0.55818"};
// Argon is atomic number 18. With both parameters 1, energies come in units of the well depth, and
// the 13-atom icosahedron has its well-known -44.326801.
const std::string kLJPotential = "*LJ 18 18\n 1.0 1.0\n\n";

std::string LJ13Structure(const std::string& line) {
  // line is the heading of the structure, such as "@LJ13"; the last newline gives the blank line
  // after the atoms.
  std::string s = line + "\n";
  for (const char* a : kLJ13Atoms) s += std::string(a) + "\n";
  return s + "\n";
}

// The energies of the report table (column Ei) in order.
std::vector<double> TableEnergies(const std::string& report) {
  std::vector<double> e;
  bool in = false;
  for (const auto& l : Lines(report)) {
    if (l.rfind("       i  LM(initial)", 0) == 0) {
      in = true;
      continue;
    }
    if (!in) continue;
    // Rows start with two I8 columns and then the energy in F20.6, as in ReportRow, so the energy
    // fills columns 16 to 35. A line too short to hold it, such as a blank one, ends the table.
    if (l.size() < 36) break;
    e.push_back(std::stod(l.substr(16, 20)));
  }
  return e;
}

// Frequencies of the atom lines after the first " LMstructure" line, three
// F12.3 fields from column `col` (0-based): 80 in LM files, 89 in the
// monitor file.
std::vector<double> FirstRecordFrequencies(const std::string& text, size_t col = 80) {
  std::vector<double> f;
  const auto lines = Lines(text);
  size_t i = 0;
  while (i < lines.size() && lines[i].rfind(" LMstructure", 0) != 0) ++i;
  // The first ++i steps over the record line. Reading stops at the first line too short for three
  // fields, so a record without frequencies gives an empty vector, and so does a text without a
  // record.
  for (++i; i < lines.size() && lines[i].size() >= col + 36; ++i)
    for (int c = 0; c < 3; ++c) f.push_back(std::stod(lines[i].substr(col + 12 * c, 12)));
  return f;
}

// The count of the report's " There are" line.
int SelectedCount(const std::string& report) {
  const size_t at = report.find("\n There are ");
  // The text searched for has 12 characters with its newline, and the count follows in I8. A
  // missing line gives -1, which no real count equals.
  return at == std::string::npos ? -1 : std::stoi(report.substr(at + 12, 8));
}

// The jobs are chained through files: the search writes abc.lm, its analysis abc.lm.slm, and the
// analysis of that selection abc.lm.slm.slm. The later NOFREQ and NOFINEOPT jobs take abc.lm again
// and so write abc.lm.slm anew; the first selection has to be read and analysed before them.
TEST_F(AnalysJob, AbcSearchThenAnalysisThenAnalysisOfTheSelection) {
  // Fixed seeds keep the search, and with it the minima expected below, from varying between runs.
  ASSERT_EQ(Run("abc", "#GEOOPT=ABC SEED=(1,2) ABCO=(MAXCYC=10,BEE=20)\n" + kLJPotential + LJ13Structure("@LJ13")), 0)
      << Read("console.txt");
  // A rough check that records were written: one record of 13 atoms alone takes 15 lines.
  const int nLM = static_cast<int>(Lines(Read("abc.lm")).size());
  ASSERT_GT(nLM, 20);

  ASSERT_EQ(Run("an", "#ANALYS=(FILE=abc.lm)\n" + kLJPotential), 0) << Read("console.txt") << Read("an.out");
  const std::string report = Read("an.out");
  EXPECT_TRUE(
      HasLinesInOrder(report, {" Number of LMs in input file:     10", " Number of atoms in LMs     :     13",
                               " Frequencies are not found in LM file",
                               " Additional high-accuracy optimization of initial LM structures will be performed",
                               " Non-equivalent LM structures (geometry will be written to file:abc.lm.slm):"}));
  // Every minimum re-optimised, cycle by cycle, to the convergence test.
  const std::string opt = Read("abc.lm.opt");
  // One pass for each of the ten minima that the report counts in the input file.
  for (int k = 1; k <= 10; ++k) {
    SCOPED_TRACE(k);
    const std::string head = FFormat("(A,I6)", {" Fine optimization of LM structure", k});
    const size_t at = opt.find(head);
    ASSERT_NE(at, std::string::npos) << opt;
    std::string result = FFormat("(' LMstructure',I6)", {k});
    // In the file the record line goes on after the number, so the newline from FFormat has to go
    // before the search. The number is right-justified in I6, so the text for 1 does not match the
    // line of 10.
    if (!result.empty() && result.back() == '\n') result.pop_back();
    // Searched from the heading onwards, since the result line follows the cycles of its own
    // optimisation.
    const size_t stop = opt.find(result, at);
    ASSERT_NE(stop, std::string::npos);
    // The block runs from the heading up to the result line: heading, column titles, the cycles,
    // the convergence line and a blank. The criterion is therefore on the last line but one.
    const auto block = Lines(opt.substr(at, stop - at));
    ASSERT_GE(block.size(), 4u);
    EXPECT_EQ(block[1],
              "  OptCyc          E                        Gnorm                    Grms                     Gmax");
    EXPECT_EQ(block[2].substr(0, 5), "    1");
    ASSERT_EQ(block.back(), "");
    const std::string& end = block[block.size() - 2];
    EXPECT_EQ(end.rfind(" (Gnorm & Grms & Gmax) criterion is satisfied.", 0), 0u) << end;
  }
  // The icosahedron first, its six zero modes and its lowest vibration.
  const std::vector<double> E1 = TableEnergies(report);
  ASSERT_FALSE(E1.empty());
  // 5e-7 is half a unit of the last printed decimal, so the energy has to agree in all six
  // decimals.
  EXPECT_NEAR(E1[0], -44.326801, 5e-7);
  const std::string slm = Read("abc.lm.slm");
  const std::vector<double> f = FirstRecordFrequencies(slm);
  // Three frequencies for each of 13 atoms; the first six belong to translation and rotation and
  // come out near zero.
  ASSERT_EQ(f.size(), 39u) << slm;
  for (int m = 0; m < 6; ++m) EXPECT_LT(std::fabs(f[m]), 1.0) << m;
  EXPECT_NEAR(f[6], 112.13, 0.01);
  EXPECT_EQ(Lines(slm)[0], " Global optimization of geometry using ABC algorithm");

  // The selection analysed again: the same minima with the same energies.
  ASSERT_EQ(Run("an2", "#ANALYS=(FILE=abc.lm.slm)\n" + kLJPotential), 0) << Read("console.txt");
  const std::vector<double> E2 = TableEnergies(Read("an2.out"));
  ASSERT_EQ(E2.size(), E1.size());
  // The second run starts from the coordinates as rounded in the file and optimises again, so the
  // energies are compared with a tolerance and not as text.
  for (size_t k = 0; k < E1.size(); ++k) EXPECT_NEAR(E2[k], E1[k], 1e-6) << k;
  EXPECT_EQ(Lines(Read("abc.lm.slm.slm"))[0], Lines(slm)[0]);

  // Re-optimised without frequencies: every distinct minimum is selected,
  // the report has no frequency columns, the file's table shows zeros.
  ASSERT_EQ(Run("an3", "#ANALYS=(FILE=abc.lm,NOFREQ)\n" + kLJPotential), 0) << Read("console.txt");
  const std::string r3 = Read("an3.out");
  // Without frequencies there are none to call improper, hence the 0.
  EXPECT_TRUE(HasLinesInOrder(r3, {FFormat("(A,I8,$)", {" Structures with improper frequencies (imaginary or non-zero "
                                                        "translation/rotation):",
                                                        0})}));
  EXPECT_NE(r3.find("  unique LM structures (different by energy and diameter), frequencies not checked\n"),
            std::string::npos)
      << r3;
  EXPECT_EQ(r3.find("with proper frequencies"), std::string::npos);
  // The count in the report must equal the number of rows in its table; the -1 of a missing line
  // would fail here.
  EXPECT_EQ(static_cast<int>(TableEnergies(r3).size()), SelectedCount(r3));
  EXPECT_GE(SelectedCount(r3), 1);
  const auto slm3 = Lines(Read("abc.lm.slm"));
  // Finds the first row of the energy table: its number is in I5 and blanks of the energy field
  // follow, so it starts with four blanks, a 1 and a blank, unlike the record and atom lines.
  const auto row =
      std::find_if(slm3.begin(), slm3.end(), [](const std::string& l) { return l.rfind("    1 ", 0) == 0; });
  ASSERT_NE(row, slm3.end());
  // The last 48 characters are the six F8.2 frequency columns.
  EXPECT_EQ(row->substr(row->size() - 48), "    0.00    0.00    0.00    0.00    0.00    0.00");

  // The minima as the search left them, whose file holds no frequencies:
  // nothing tested them either.
  ASSERT_EQ(Run("an4", "#ANALYS=(FILE=abc.lm,NOFINEOPT)\n" + kLJPotential), 0) << Read("console.txt");
  const std::string r4 = Read("an4.out");
  // The expected count is taken from the same report, so this checks the wording. If the line is
  // missing, the -1 makes a text that the report does not hold, and the check fails.
  EXPECT_TRUE(HasLinesInOrder(r4, {" Frequencies are not found in LM file",
                                   FFormat("(A,I8,A,$)", {" There are ", SelectedCount(r4),
                                                          "  unique LM structures (different by energy and diameter), "
                                                          "frequencies not checked"})}))
      << r4;
}

// Re-optimised minima: a structure of the input (periodic box, frozen atoms)
// does not reach the energies; a dimer's stretch counts among its six lowest
// frequencies; a minimum whose energy is not finite is discarded.
TEST_F(AnalysJob, ReoptimisedMinimaOnTheirOwnStructure) {
  // Record 1 is the perturbed icosahedron; the result must be the energy of the optimised free
  // cluster, not the -44 stored here.
  std::string lm = AbcHead(3) + AbcOpen(1, 4) + EntryTail(-44.0);
  for (int i = 0; i < 13; ++i) {
    double x, y, z;
    // The + 2 skips the element symbol "Ar".
    std::sscanf(kLJ13Atoms[i] + 2, "%lf %lf %lf", &x, &y, &z);
    lm += AtomLine("Ar" + std::to_string(i + 1), x, y, z) + "\n";
  }
  lm += "\n" + AbcOpen(2, 5) + EntryTail(-40.0);
  // Atoms 1 and 2 share the origin; at distance 0 the Lennard-Jones energy is not finite, which
  // makes this the one minimum discarded.
  for (int i = 0; i < 13; ++i) lm += AtomLine("Ar" + std::to_string(i + 1), i < 2 ? 0.0 : 0.3 * i, 0, 0) + "\n";
  lm += "\n" + kLMTable;
  Write("x.lm", lm);
  // Periodic images in a cube of edge 2.5 would add to the energy, so the -44.326801 below shows
  // that this box was not applied to the minimum.
  std::string box = "@BOX POPT PBC=3 BOX=(-1.25,1.25,-1.25,1.25,-1.25,1.25)\n";
  for (const char* a : kLJ13Atoms) box += std::string(a) + " 1 0 0 0\n";
  ASSERT_EQ(Run("job", "#ANALYS=(FILE=x.lm)\n" + kLJPotential + box + "\n"), 0)
      << Read("console.txt") << Read("job.out");
  const std::string report = Read("job.out");
  EXPECT_TRUE(HasLinesInOrder(
      report,
      {" Additional high-accuracy optimization of initial LM structures will be performed", "",
       " LMs discarded due to NaN data encountered:       1", "", " Final number of LM to be analyzed:       1"}));
  const std::vector<double> E = TableEnergies(report);
  ASSERT_EQ(E.size(), 1u);
  EXPECT_NEAR(E[0], -44.326801, 5e-7);

  // An argon dimer so weakly bound that its stretch is about 12 cm-1.
  Write("d.lm", AbcHead(1) + AbcDimer(1, 1, -0.004, 0.57, nullptr) + kLMTable);
  // The small well depth of 0.00427 puts the stretch near 12, above the limit of 10. A linear
  // molecule has five rigid motions, not six, so the stretch is the sixth frequency and fails the
  // test: one improper structure, none selected.
  ASSERT_EQ(Run("d", "#ANALYS=(FILE=d.lm)\n*LJ 18 18\n 0.00427 1.0\n\n"), 0) << Read("console.txt");
  const std::string rd = Read("d.out");
  EXPECT_TRUE(HasLinesInOrder(rd, {FFormat("(A,I8,$)", {" Structures with improper frequencies (imaginary or non-zero "
                                                        "translation/rotation):",
                                                        1}),
                                   FFormat("(A,I8,A,$)", {" There are ", 0,
                                                          "  unique LM structures (different by energy "
                                                          "and diameter) with proper frequencies"})}));
  // In the monitor file the frequencies stand nine columns further right. Two atoms give six
  // values, and the last is the stretch.
  const std::vector<double> fd = FirstRecordFrequencies(Read("d.lm.opt"), 89);
  ASSERT_EQ(fd.size(), 6u);
  EXPECT_NEAR(fd[5], 12.0, 0.1);
}

// A re-optimised minimum with a coordinate of 4e9, beyond the F15.6 field of
// its record, is counted and left out of the .slm, which the next ANALYS then
// reads whole.
TEST_F(AnalysJob, AMinimumBeyondTheFieldsOfItsRecordIsPassedOverWithACount) {
  // Record 1 starts at the minimum of the pair: 2 x 0.561231 = 1.122462, which is 2^(1/6) sigma.
  // In record 2 the y of atom 1 reads as 4e9; the atoms are then too far apart to pull on each
  // other, so the optimisation does not bring them back. With six decimals 4e9 needs 17
  // characters, more than the 15 of the field.
  Write("t.lm", AbcHead(2) + AbcDimer(1, 0, -1.0, 0.561231, nullptr) + AbcOpen(2, 3) + EntryTail(-0.5) +
                    AtomLine("Ar1", 0, 0, 0).replace(30, 15, "   4000000000.0") + "\n" + AtomLine("Ar2", 0, 0.7, 0) +
                    "\n\n" + kLMTable);
  ASSERT_EQ(Run("job", "#ANALYS=(FILE=t.lm,NOFREQ)\n" + kLJPotential), 0) << Read("console.txt");
  EXPECT_TRUE(
      HasLinesInOrder(Read("job.out"), {" LMs to be analyzed         :      2", "",
                                        " LMs discarded due to values too large for the fields of the LM file:       1",
                                        "", " Final number of LM to be analyzed:       1"}));
  const std::string slm = Read("t.lm.slm");
  // A Fortran field prints asterisks for a number too wide for it, so one asterisk would mean that
  // such a value was written after all.
  EXPECT_EQ(slm.find('*'), std::string::npos) << slm;
  EXPECT_TRUE(HasLinesInOrder(Read("t.lm.opt"),
                              {" LMstructure     2 is discarded: its values do not fit the fields of the LM file"}));
  ASSERT_EQ(Run("again", "#ANALYS=(FILE=t.lm.slm,NOFREQ)\n" + kLJPotential), 0) << Read("console.txt");
  const std::string again = Read("again.out");
  EXPECT_TRUE(HasLinesInOrder(again, {" Number of LMs in input file:      1", " LMs to be analyzed         :      1"}));
  EXPECT_EQ(again.find("discarded"), std::string::npos) << again;
}

// With every minimum discarded on reading, the atoms are those of no record:
// no warning names their element pairs.
TEST_F(AnalysJob, NoElementPairIsNamedWhenEveryMinimumIsDiscarded) {
  // The NaN is in an atom line, so the record is counted as discarded; in the record line it would
  // be passed over without a count.
  Write("n.lm", AbcHead(1) + AbcOpen(1, 1) + EntryTail(-1.0) + AtomLine("Ar1", -0.5, 0, 0) +
                    "\nAr2                        NaN       0.000000       0.000000\n\n" + kLMTable);
  // The job still ends with status 0: a list with no minimum left is not an error.
  ASSERT_EQ(Run("job", "#ANALYS=(FILE=n.lm)\n" + kLJPotential), 0) << Read("console.txt");
  const std::string report = Read("job.out");
  EXPECT_TRUE(HasLinesInOrder(report, {" LMs discarded due to NaN data encountered:       1"}));
  EXPECT_EQ(report.find("WARNING!"), std::string::npos) << report;
}

// The check works on text, so it has to catch the spellings of FmtF and FmtG, lower case, short
// forms, signs and the asterisks of an overflow, but not labels such as Na12 and In7, which start
// like NaN and Inf.
TEST(HoldsNonFinite, SpellingsOfTheWritersAndLinesThatOnlyLookLikeThem) {
  // FmtF(-HUGE_VAL, 32, 3) behind an atom line puts "-Infinity" into the first frequency field:
  // its width 32 is the 20 blanks of 20X and the 12 columns of F12.3.
  const struct {
    std::string line;
    bool nonFinite;
  } cases[] = {
      {AbcOpen(1, 0) + EntryTail(-1.0), false},
      {AbcOpen(1, 0) + EntryTail(FmtF(std::nan(""), 20, 6)), true},
      {AbcOpen(1, 0) + EntryTail("-1.0", FmtG(HUGE_VAL, 15, 8)), true},
      {AbcOpen(1, 0) + EntryTail(FmtF(-HUGE_VAL, 20, 6)), true},
      {" LMstructure     1  Found at cyc:       0 OptFunction value:****", true},
      {AtomLine("Ar1", 1e30, 0, 0), true},                        // asterisks of an overflowing field
      {AtomLine("Ar1", 0, 0, 0) + FmtF(-HUGE_VAL, 32, 3), true},  // "-Infinity"
      {"Ar1   0.0  0.0  -Inf", true},
      {"Ar1   0.0  nan  0.0", true},
      {"Ar1   0.0  +infinity  0.0", true},
      {AtomLine("Na12", 1, 2, 3), false},
      {AtomLine("In7", 1, 2, 3), false},
      {AtomLine("Nb1", -1, 0, 0, {-0.5, 0.0, 112.131}), false},
  };
  for (const auto& c : cases) {
    // Record lines from EntryTail end in a newline, while atom lines without frequencies do not;
    // for those find gives npos and substr keeps the whole line.
    const std::string line = c.line.substr(0, c.line.find('\n'));  // as read, without its line end
    EXPECT_EQ(HoldsNonFinite(line), c.nonFinite) << line;
  }
}

}  // namespace
}  // namespace torvan
