// Structure input from fixture files: flags, keywords, atom lines, checks of
// periodic input and the error texts with their streams; the text-block
// geometry reader.
#include <gtest/gtest.h>

#include <unistd.h>
#include "test_files.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "control/input.h"
#include "control/linefile.h"
#include "control/runstate.h"
#include "control/state.h"
#include "control/structinput.h"
#include "control/textgeom.h"
#include "control/units.h"

namespace fs = std::filesystem;
using namespace torvan;

namespace {

using testing_files::ReadFile;

fs::path Fixture(const char* name) { return fs::path(TORVAN_TEST_DATA) / "structures" / name; }

// Reads a job input with the console captured and the job report (unit 7)
// on a file.
class StructInputTest : public ::testing::Test {
 protected:
  // Named from the process id and the test name, so tests running at the same time do not
  // overwrite each other's job.inp and report.txt.
  fs::path dir;
  // Both hold the texts of the latest reading only. A test that reads several inputs has to check
  // them before it reads the next one.
  std::string console, report;

  void SetUp() override {
    ResetRunState();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() / ("torvan_si_" + std::to_string(getpid()) + "_" + info->name());
    fs::create_directories(dir);
  }
  // The job input is global and outlives the fixture, so it is closed here rather than left open
  // for the next test.
  void TearDown() override { JobInput().Close(); }

  // Returns true if the reading ended in a RunStop and false if it ran to its end. Tests of good
  // input therefore expect false, and tests of errors expect true.
  bool ReadPath(const fs::path& p) {
    // Drops what an earlier reading stored, so that S(0) is the first structure of this input even
    // when one test reads many.
    ResetRunState();
    OpenUnit(7, (dir / "report.txt").string());
    EXPECT_TRUE(JobInput().Open(p.string()));
    std::stringstream out;
    // Only text written through std::cout is captured. The buffer belongs to the local stream out,
    // so the old one has to be back in place before this function returns. Catching RunStop lets
    // control reach that line after a stop too.
    std::streambuf* old = std::cout.rdbuf(out.rdbuf());
    bool stopped = false;
    try {
      ReadJobInput(0);
    } catch (const RunStop&) {
      stopped = true;
    }
    std::cout.rdbuf(old);
    // Closed before the report is read back, so that its text is complete on disk.
    CloseUnit(7);
    // Console and report pass through the same filter, so the expected texts in the tests leave
    // out the stop line.
    console = testing_files::WithoutStopLine(out.str());
    report = testing_files::WithoutStopLine(ReadFile(dir / "report.txt"));
    return stopped;
  }
  bool ReadText(const std::string& text) {
    const fs::path p = dir / "job.inp";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes
    // job.inp before ReadPath opens it.
    std::ofstream(p) << text;
    return ReadPath(p);
  }
  // The index counts from 0 while the messages count structures from 1, so S(0) is "Structure:
  // 1" in an error text. With at(), an index past the end throws instead of reading foreign
  // memory.
  static const StoredStructure& S(int i) { return gCtl.store.s.at(i); }
};

}  // namespace

TEST_F(StructInputTest, FlagsKeywordsAndTheirOrder) {
  ASSERT_FALSE(ReadPath(Fixture("flags.inp"))) << console;
  // An ASSERT, because the lookups below go up to S(12).
  ASSERT_EQ(gCtl.store.nstr, 13);
  EXPECT_EQ(console, "");

  EXPECT_EQ(S(0).StrName, "AR13");
  EXPECT_EQ(S(0).rec.Task, StrTask::SP);
  EXPECT_EQ(S(0).StrNAt, 2);

  // Flags of the first structure line and keywords of the second end up in one record: FOPT sets
  // the task, and the later FOPT=(...) adds method and cycle limit to it.
  const StrRec& w12 = S(1).rec;  // FOPT FREQ, then FOPT=(CG,MAXCYC=500) CHARGE=(0.0,QEQ)
  EXPECT_EQ(w12.Task, StrTask::FOPT);
  EXPECT_EQ(w12.FreqFlag, 1);
  EXPECT_EQ(w12.OptMethod, LocalMethod::CG);
  EXPECT_EQ(w12.OptMaxCyc, 500);
  // A number as the first value of CHARGE gives mode 1 and is stored as MolCharge, while QEQ
  // selects model 1.
  EXPECT_EQ(w12.ChargeMode, 1);
  EXPECT_EQ(w12.ChargeModel, 1);
  EXPECT_EQ(w12.MolCharge, 0.0);
  // Each structure line has its own entry in StrCmd, and an entry without a line stays empty.
  EXPECT_EQ(w12.StrCmd[0], "  W12 FOPT FREQ");
  EXPECT_EQ(w12.StrCmd[1], "  FOPT=(CG,MAXCYC=500) CHARGE=(0.0,QEQ)");
  EXPECT_EQ(w12.StrCmd[2], "");
  EXPECT_EQ(S(1).StrNAt, 1);
  // Coordinates lie in one flat array, three per atom: axis k of atom i is at 3*i+k, both from 0.
  // Index 2 is thus z of the first atom.
  EXPECT_DOUBLE_EQ(S(1).StrXyz[2], 1.27);

  EXPECT_EQ(S(2).rec.Task, StrTask::SP);  // FREQ alone: single point with frequencies
  EXPECT_EQ(S(2).rec.FreqFlag, 1);

  // IRC adds its own settings and leaves the task at FOPT. The values below are those expected
  // when IRC has no value list. The cycle limit is compared with the run's MaxGeoCyc because the
  // structure gives none itself.
  const StrRec& s4 = S(3).rec;  // FOPT=(CG) then IRC
  EXPECT_EQ(s4.Task, StrTask::FOPT);
  EXPECT_EQ(s4.OptMethod, LocalMethod::CG);
  EXPECT_EQ(s4.IrcDir, 2);
  EXPECT_EQ(s4.IrcMaxCyc, 1000);
  EXPECT_EQ(s4.IrcMode, 1);
  EXPECT_DOUBLE_EQ(s4.IrcStep, 0.2);
  EXPECT_EQ(s4.IrcPrint, 0);
  EXPECT_EQ(s4.OptMaxCyc, gCtl.run.MaxGeoCyc);

  const StrRec& s5 = S(4).rec;
  EXPECT_EQ(s5.Task, StrTask::SPG);
  EXPECT_EQ(s5.IrcDir, 1);
  EXPECT_EQ(s5.IrcMaxCyc, 50);
  EXPECT_DOUBLE_EQ(s5.IrcStep, 0.05);
  EXPECT_EQ(s5.IrcMode, 2);
  EXPECT_EQ(s5.IrcPrint, 1);

  EXPECT_EQ(S(5).rec.DistortAmp, 500);
  EXPECT_EQ(S(6).rec.DistortAmp, 10000);
  // DISTORT without a value gives an amplitude of 100. The GZ inside POPT sets OptCoord and
  // COORD=GZ sets CoordType. These are separate fields, and optimising in GZ without a Z-matrix is
  // refused, as a later test shows.
  const StrRec& d3 = S(7).rec;  // DISTORT POPT=(GZ,NUMER,MAXCYC=7) COORD=GZ
  EXPECT_EQ(d3.DistortAmp, 100);
  EXPECT_EQ(d3.Task, StrTask::POPT);
  EXPECT_EQ(d3.OptCoord, Coord::ZMatrix);
  EXPECT_EQ(d3.CoordType, Coord::ZMatrix);
  EXPECT_EQ(S(7).StrNAt, 1);
  EXPECT_EQ(d3.Numer, 1);
  EXPECT_EQ(d3.OptMaxCyc, 7);

  EXPECT_EQ(S(8).rec.Task, StrTask::FOPT);  // "sp" in lower case on a second line
  // The name is taken off the line before flags and keywords are looked for. Otherwise a structure
  // called SP would change its task, and CELL1 would match CELL, since keywords match by the
  // beginning of a word.
  EXPECT_EQ(S(9).StrName, "SP");
  EXPECT_EQ(S(9).rec.Task, StrTask::FOPT);  // the name is no flag
  EXPECT_EQ(S(10).StrName, "CELL1");
  EXPECT_EQ(S(10).StrCell, (std::array<double, 6>{}));  // no CELL from the name
  EXPECT_EQ(S(10).rec.Task, StrTask::SPG);
  EXPECT_EQ(S(10).rec.DistortAmp, 100);  // DISTORTED after the name begins with DISTORT

  const StoredStructure& fr = S(11);
  EXPECT_EQ(fr.rec.CoordType, Coord::Fractional);
  EXPECT_EQ(fr.rec.OptCoord, Coord::Fractional);
  EXPECT_EQ(fr.rec.PBC, 3);
  // Three cell lengths fill entries 0 to 2 and leave the rest 0. The negative length is stored
  // with its sign.
  EXPECT_EQ(fr.StrCell, (std::array<double, 6>{-3.0, 4.0, 5.0, 0.0, 0.0, 0.0}));
  EXPECT_EQ(fr.StrSuperCell, (std::array<int, 3>{2, 1, 1}));
  EXPECT_EQ(fr.StrNAt, 2);
  EXPECT_EQ(fr.StrXyz[5], 0.5);

  EXPECT_EQ(S(12).rec.PBC, 2);
  // The same array also holds box bounds, as min and max pairs per axis: entry 1 is then an upper
  // x bound and no longer the second cell length.
  EXPECT_EQ(S(12).StrCell, (std::array<double, 6>{-5, 5, -6, 6, -7, 7}));
  EXPECT_EQ(S(12).rec.OptCoord, Coord::Cartesian);

  // Without SUPERCELL the counts are 1, the neutral value. A count of 0 would be refused.
  EXPECT_EQ(S(0).StrSuperCell, (std::array<int, 3>{1, 1, 1}));
}

TEST_F(StructInputTest, AtomLinesFragmentsFreezeFlagsAndCharges) {
  ASSERT_FALSE(ReadPath(Fixture("atoms.inp"))) << console;
  ASSERT_EQ(gCtl.store.nstr, 6);
  const StoredStructure& p1 = S(0);
  ASSERT_EQ(p1.StrNAt, 4);
  EXPECT_EQ(p1.StrZ, (std::vector<int>{8, 8, 6, 17}));
  EXPECT_EQ(p1.StrFrag, (std::vector<int>{1, 1, 0, 7}));
  // Three flags per atom, where 1 marks a frozen axis. The second atom has entries 3 to 5, here
  // 0,1,1: free along x, frozen along y and z.
  EXPECT_EQ(p1.StrFix, (std::vector<uint8_t>{1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0}));
  // Atoms without a charge on their line get 0, so the array keeps one entry per atom.
  EXPECT_EQ(p1.StrQ, (std::vector<double>{0.0, 0.0, 0.0, -0.25}));
  EXPECT_DOUBLE_EQ(p1.StrXyz[7], -2.25);
  EXPECT_DOUBLE_EQ(p1.StrXyz[8], 0.3);
  // The array still has its three entries for the one atom, all 0, rather than being empty.
  EXPECT_EQ(S(1).StrFix, (std::vector<uint8_t>{0, 0, 0}));  // FOPT freezes nothing

  const StrRec& q1 = S(2).rec;
  EXPECT_EQ(q1.ChargeMode, 3);
  EXPECT_EQ(q1.ChargeModel, 0);
  EXPECT_DOUBLE_EQ(q1.MolCharge, 1.0);
  EXPECT_EQ(S(2).StrFrag, (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(S(3).rec.ChargeMode, 1);
  EXPECT_EQ(S(3).rec.MolCharge, -1.0);
  EXPECT_EQ(S(3).StrZ, (std::vector<int>{8, 8}));
  // Mode 2 with model 2 is also what CHARGE=(ATOMS,ACKS2) gives in the test of sub-words below.
  EXPECT_EQ(S(4).rec.ChargeMode, 2);
  EXPECT_EQ(S(4).rec.ChargeModel, 2);
  EXPECT_DOUBLE_EQ(S(4).rec.MolCharge, 0.75);

  // An unknown label does not stop the run. The atom gets number 100, and the warning appears once
  // on the console and once in the report.
  EXPECT_EQ(S(5).StrZ, (std::vector<int>{100}));
  const std::string warn = " WARNING! Atom label QQ1 of structure U1 matches no element; atomic number 100 is used.\n";
  EXPECT_EQ(console, warn);
  EXPECT_EQ(report, warn);
  // The scratch current structure holds the last structure read.
  EXPECT_EQ(gCtl.cur.NAt, 1);
  EXPECT_EQ(gCtl.cur.AtomLbl[0], "QQ1");
}

TEST_F(StructInputTest, AllFreqSixCellValuesAndEndOfFile) {
  ASSERT_FALSE(ReadPath(Fixture("allfreq.inp")));
  EXPECT_EQ(S(0).rec.FreqFlag, 1);
  EXPECT_EQ(S(0).rec.Task, StrTask::SP);

  ASSERT_FALSE(ReadPath(Fixture("cell6.inp")));
  // All six values are stored, although the warning says that only the first three take effect.
  EXPECT_EQ(S(0).StrCell, (std::array<double, 6>{10, 10, 10, 90, 90, 90}));
  // On the console as ever, and in the job report too.
  EXPECT_EQ(console, "\n\n *** WARNING! Only 3 CELL parameters (a,b,c) are in effect. Structure:    1\n\n");
  // The warning for six values goes to both streams, unlike the error for a wrong count of CELL
  // values, which ErrorsAndTheirStreams expects on the console alone.
  EXPECT_EQ(report, console);

  // The end of the file right after the structure line: no atoms to compute.
  ASSERT_TRUE(ReadPath(Fixture("eof.inp")));
  EXPECT_EQ(console, " ERROR! Structure ENDFILE in line 1 of " + Fixture("eof.inp").string() +
                         " has no atoms: its atom lines (or its Z-matrix) follow its structure lines, up to a blank "
                         "line.\n");
}

// Sub-words of the structure keywords are matched by the beginning of a
// value, never inside it; a value that none begins is named.
TEST_F(StructInputTest, SubWordsAreMatchedByTheirBeginning) {
  // Builds only the end of a warning, from " no" onwards. The part before it names the job file,
  // whose path changes from run to run.
  const auto unread = [](const char* kind, const char* word) {
    return std::string(" no ") + kind + " keyword reads " + word + "; it is ignored.\n";
  };
  struct Case {
    std::string line;  // the structure line after the name
    std::function<void(const StrRec&)> check;
    std::vector<std::string> warnings;  // the ends of the report's warnings, in order
  };
  // XCGX contains CG but does not begin with it, so the method stays LBFGS. XYZGZ begins with XYZ,
  // so the GZ further on is not seen and no warning is due. A value that is not read does not
  // spoil the others: REVERSED still gives -1 after XFORWARD.
  const Case cases[] = {
      {"FOPT=(XCGX)", [](const StrRec& r) { EXPECT_EQ(r.OptMethod, LocalMethod::LBFGS); }, {unread("FOPT", "XCGX")}},
      {"FOPT=(XYZGZ)", [](const StrRec& r) { EXPECT_EQ(r.OptCoord, Coord::Cartesian); }, {}},
      {"FOPT=(CGRAD,NUMERICAL)",
       [](const StrRec& r) {
         // CGRAD begins with CG and NUMERICAL with NUMER, so both are read in spite of their
         // longer endings.
         EXPECT_EQ(r.OptMethod, LocalMethod::CG);
         EXPECT_EQ(r.Numer, 1);
       },
       {}},
      {"FREQ IRC=(XFORWARD,REVERSED)", [](const StrRec& r) { EXPECT_EQ(r.IrcDir, -1); }, {unread("IRC", "XFORWARD")}},
      {"CHARGE=(ATOMS,ACKS2)",
       [](const StrRec& r) {
         EXPECT_EQ(r.ChargeMode, 2);
         EXPECT_EQ(r.ChargeModel, 2);
       },
       {}},
      {"CHARGE=(0,XQEQ)", [](const StrRec& r) { EXPECT_EQ(r.ChargeModel, 0); }, {unread("CHARGE", "XQEQ")}},
      {"COORD=XYZ", [](const StrRec& r) { EXPECT_EQ(r.CoordType, Coord::Cartesian); }, {unread("COORD", "XYZ")}},
      // Flags are whole words (a tab separates words), FOPT also the beginning of one.
      {"SPX\tFREQ",
       [](const StrRec& r) {
         // FREQ alone gives SP as well, so the task does not tell whether SPX was read. The
         // expected warning does.
         EXPECT_EQ(r.Task, StrTask::SP);
         EXPECT_EQ(r.FreqFlag, 1);
       },
       {unread("structure-line", "SPX")}},
      // A second copy of a keyword with values is not read.
      {"FOPT FOPT=(CG)",
       [](const StrRec& r) { EXPECT_EQ(r.OptMethod, LocalMethod::LBFGS); },
       {unread("structure-line", "FOPT=(CG)")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_FALSE(ReadText("@ S " + c.line + "\nAr 0 0 0\n")) << console;
    c.check(S(0).rec);
    const std::vector<std::string> lines = testing_files::Lines(report);
    // The counts must agree before the warnings are compared one by one. This also catches a
    // warning too many.
    ASSERT_EQ(lines.size(), c.warnings.size()) << report;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].rfind(" WARNING! Line 1 of ", 0), 0u) << lines[i];
      // The +1 skips the colon, leaving the text from " no" on. If the phrase is absent, npos + 1
      // wraps round to 0, so the whole line is compared and the check fails without an exception.
      EXPECT_EQ(lines[i].substr(lines[i].find(": no ") + 1) + "\n", c.warnings[i]);
    }
  }
  // COORD takes its value in parentheses too.
  ASSERT_FALSE(ReadText("@ Z COORD=(GZ)\nO\nH 1 0.96\n\n")) << console;
  // The lines O and H 1 0.96 are read as a Z-matrix of two atoms, so the value in parentheses had
  // its effect.
  EXPECT_EQ(S(0).rec.CoordType, Coord::ZMatrix);
  EXPECT_EQ(S(0).StrNAt, 2);
}

// Structures whose geometry cannot serve their task stop the reading, naming
// the structure and its line.
TEST_F(StructInputTest, StructuresThatCannotBeComputedStop) {
  const std::string ar = "Ar 0 0 0\nAr 1.1 0 0\n\n";
  const std::string zm = "Ar\nAr 1 1.1\n\n";
  const std::string fr =
      " ERROR! FOPT=(FR) optimises fractional coordinates and cell lengths: it needs COORD=FR with CELL=(a,b,c). "
      "Structure:";
  const std::string gz = "=(GZ) optimises Z-matrix variables: it needs COORD=GZ with a Z-matrix. Structure:";
  const std::string mz =
      " ERROR! COORD=MZ reads no geometry and goes on from the Z-matrix of the structure before it: a COORD=GZ "
      "structure must come before it. Structure:";
  // The quoted current line is the last structure line, without its @. In the third MZ-related
  // input a Cartesian structure stands between the Z-matrix and COORD=MZ, which is enough to
  // refuse it. A Z-matrix holding just the dummy Xx counts as having no atoms.
  const struct {
    std::string input;
    std::string message;  // the console's text, the path of the job file written as %
  } cases[] = {
      {"@ A FOPT=(FR) PBC=3 BOX=(0,5,0,5,0,5)\n" + ar,
       fr + "    1\n Current line:   A FOPT=(FR) PBC=3 BOX=(0,5,0,5,0,5)"},
      {"@ A COORD=GZ\n@ FOPT=(FR)\n" + zm, fr + "    1\n Current line:   FOPT=(FR)"},
      {"@ A SP\n" + ar + "@ B POPT=(GZ)\n" + ar, " ERROR! POPT" + gz + "    2\n Current line:   B POPT=(GZ)"},
      {"@ M COORD=MZ SP\n", mz + "    1\n Current line:   M COORD=MZ SP"},
      {"@ Z COORD=GZ\n" + zm + "@ A SP\n" + ar + "@ M SP\n@ COORD=MZ\n", mz + "    3\n Current line:   COORD=MZ"},
      {"@ E SP\n\nAr 0 0 0\n",
       " ERROR! Structure E in line 1 of % has no atoms: its atom lines (or its Z-matrix) follow its structure lines, "
       "up to a blank line."},
      {"@ A SP\n" + ar + "@ D COORD=GZ\nXx\n\n",
       " ERROR! Structure D in line 5 of % has no atoms: its atom lines (or its Z-matrix) follow its structure lines, "
       "up to a blank line."},
      {"@ A SP\n" + ar + "@ B SP\n" + ar + "@ A FOPT\n" + ar,
       " ERROR! Structure name A in line 9 of % is the name of the structure in line 1 as well: each structure "
       "needs a name of its own (its report files are named after it)."},
      {"@ A SP WEIGHT=(1,0,-0.5)\n" + ar,
       " ERROR! WEIGHT value -0.5 (We, the energy weight) of structure A is below 0: weights are 0 or more (0 leaves "
       "the term out)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_TRUE(ReadText(c.input));
    std::string want = c.message;
    // The path depends on the process, so it is put in at run time. Messages without % quote the
    // structure line instead.
    if (want.find('%') != std::string::npos) want.replace(want.find('%'), 1, (dir / "job.inp").string());
    EXPECT_EQ(console, want + "\n");
  }
  // Structures that can: an MZ structure goes on from the Z-matrix structure
  // before it, over other MZ structures; weights of 0.
  EXPECT_FALSE(ReadText("@ Z COORD=GZ FOPT=(GZ)\n" + zm + "@ M COORD=MZ\n\n@ M2 COORD=MZ FOPT=(GZ) WEIGHT=(1,0,0)\n"))
      << console;
  // M takes the Z-matrix of Z, and M2 reaches it over M. That also makes FOPT=(GZ) valid for M2,
  // although it has no geometry lines of its own.
  EXPECT_EQ(gCtl.store.nstr, 3);
  EXPECT_EQ(S(2).rec.OptCoord, Coord::ZMatrix);
}

TEST_F(StructInputTest, ErrorsAndTheirStreams) {
  // Expected for PBC=3 without a box and also with only CELL=(10,10,10): for Cartesian
  // coordinates, cell lengths do not replace BOX.
  const std::string pbcNeedsBox =
      " ERROR! PBC=3 needs BOX=(xmin,xmax,ymin,ymax,zmin,zmax) with max > min on every periodic axis. Structure:    "
      "1\n";
  // The streams are kept apart because they differ by error: PBC=4 is reported in the report only,
  // wrong counts of CELL, SUPERCELL or BOX values on the console only, and the remaining errors on
  // both.
  struct Case {
    std::string input;
    std::string console;
    std::string report;
  };
  // CELL is refused with two values and with seven, whereas six pass with a warning in an earlier
  // test. BOX=(5,5,...) fails because max must be greater than min, not merely equal to it.
  const Case cases[] = {
      {"@ B1 PBC=4\nAr 0 0 0\n", "", "\n\n ERROR! PBC option can be set only as 0, 1, 2, 3. Structure:    1\n"},
      {"@ B2 CELL=(1,2)\n", "\n\n *** ERROR! 3 CELL parameters (a,b,c) should be provided. Structure:    1\n\n", ""},
      {"@ B2 CELL=(1,2,3,4,5,6,7)\n",
       "\n\n *** ERROR! 3 CELL parameters (a,b,c) should be provided. Structure:    1\n\n", ""},
      {"@ B3\n@ SUPERCELL=(2,2)\n",
       "\n\n *** ERROR! 3 SuperCell parameters (nx,ny,nz) should be provided. Structure    1\n\n", ""},
      {"@ B4 BOX=(0,1,0,1,0)\n",
       "\n\n *** ERROR! Six BOX parameters (xmin,xmax,ymin,ymax,zmin,zmax) should be provided. Structure    1\n\n", ""},
      {ReadFile(Fixture("toomany.inp")), "Too many structure command lines (@) in the input file!\n",
       "Too many structure command lines (@) in the input file!\n"},
      {"@ P PBC=3\nAr 0 0 0\n", pbcNeedsBox, pbcNeedsBox},
      {"@ P PBC=3 CELL=(10,10,10)\nAr 0 0 0\n", pbcNeedsBox, pbcNeedsBox},
      {"@ Z PBC=1 BOX=(5,5,0,1,0,1)\nAr 0 0 0\n",
       " ERROR! PBC=1 needs BOX=(xmin,xmax,ymin,ymax,zmin,zmax) with max > min on every periodic axis. Structure:    "
       "1\n",
       " ERROR! PBC=1 needs BOX=(xmin,xmax,ymin,ymax,zmin,zmax) with max > min on every periodic axis. Structure:    "
       "1\n"},
      {"@ F COORD=FR\nAr 0 0 0\n", " ERROR! COORD=FR needs CELL=(a,b,c) with non-zero cell lengths. Structure:    1\n",
       " ERROR! COORD=FR needs CELL=(a,b,c) with non-zero cell lengths. Structure:    1\n"},
      {"@ F COORD=FR CELL=(1,2,3) SUPERCELL=(2,0,1)\nAr 0 0 0\n",
       " ERROR! SUPERCELL=(nx,ny,nz) needs counts of 1 or more. Structure:    1\n",
       " ERROR! SUPERCELL=(nx,ny,nz) needs counts of 1 or more. Structure:    1\n"},
      {"@ G COORD=GZ PBC=1 BOX=(0,1,0,1,0,1)\nH\n\n",
       " ERROR! PBC can not be used with COORD=GZ or COORD=MZ (no box of its own). Structure:    1\n",
       " ERROR! PBC can not be used with COORD=GZ or COORD=MZ (no box of its own). Structure:    1\n"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(ReadText(c.input)) << c.input;
    EXPECT_EQ(console, c.console) << c.input;
    EXPECT_EQ(report, c.report) << c.input;
  }
  // A box is needed only along the periodic axes.
  EXPECT_FALSE(ReadText("@ OK PBC=2 BOX=(0,1,0,1,0,0)\nAr 0 0 0\n")) << console;
  // PBC=2 is periodic along x and y, so the empty z range 0,0 is accepted.
  EXPECT_EQ(S(0).rec.PBC, 2);
}

TEST_F(StructInputTest, StructureNamesAreFileNameStems) {
  // Names that begin with a dot, or hold path separators or characters special to a shell, are
  // refused, since report files are named after the structure.
  for (const char* name : {"../X", ".HIDDEN", "A|B", "A;RM", "A$(B)", "A/B", "A\\B", "A*"}) {
    EXPECT_TRUE(ReadText(std::string("@ ") + name + " SP\nAr 0 0 0\n")) << name;
    const std::string msg = std::string(" ERROR! Invalid structure name \"") + name +
                            "\": use letters, digits and _ . + - only, not starting with \".\".\n";
    EXPECT_EQ(console, msg);
    EXPECT_EQ(report, msg);
  }
  // A structure line without a name stops as well.
  EXPECT_TRUE(ReadText("@\nAr 0 0 0\n"));
  for (const char* name : {"W12", "AU20.B3", "C60+", "H2O-DIMER_2", "SP"}) {
    // Checked directly and then through the reader, so the rule and its use cannot drift apart. A
    // dot inside a name is allowed, and so is a name that equals a flag.
    EXPECT_TRUE(ValidStructureName(name)) << name;
    EXPECT_FALSE(ReadText(std::string("@ ") + name + "\nAr 0 0 0\n")) << console;
    EXPECT_EQ(S(0).StrName, name);
  }
}

TEST_F(StructInputTest, BadNumbersOnAtomLinesStop) {
  // Text in place of a number stops the reading wherever it stands: behind the coordinates, among
  // several later values, or as a coordinate.
  EXPECT_TRUE(ReadText("@ R POPT\nO 0 0 0 X\n"));
  EXPECT_TRUE(ReadText("@ R POPT\nO 0 0 0 1 1 Y 1\n"));
  EXPECT_TRUE(ReadText("@ R SP\nO 0 ZERO 0\n"));
  // The 21-digit integer is too long for READI, whose own error text must reach the console. The
  // check below sees this reading only, because each one replaces the console text.
  EXPECT_TRUE(ReadText("@ R SP\nO 0 0 0 123456789012345678901\n"));
  EXPECT_NE(console.find("ERROR 001 IN READI"), std::string::npos) << console;
}

// ---- Text-block geometry reader ----

TEST(ReadGeometryBlock, HeaderOccurrencesAndTableEnds) {
  LineFile f;
  ASSERT_TRUE(f.Open(Fixture("table.out").string()));
  std::vector<int> iZ, extra;
  std::vector<double> xyz;
  std::vector<std::string> lbl;
  int n = -1;
  // The third argument picks the header: 1 is the first, -1 the last and -2 the last but one. A
  // positive unit number searches from the start of the file, and a negative one from the current
  // position.
  ReadGeometryBlock(f, 30, 1, 1, 0, 1, 0, iZ, xyz, n, lbl, extra, "GEOMETRY");
  ASSERT_EQ(n, 2);
  EXPECT_EQ(iZ, (std::vector<int>{6, 1}));
  EXPECT_EQ(lbl, (std::vector<std::string>{"C", "H"}));
  EXPECT_EQ(xyz[3], 1.0);
  // Extra integers take four places per atom, and missing ones are 0. The first atom has none and
  // the second has 3 and 4, which therefore start at index 4.
  EXPECT_EQ(extra, (std::vector<int>{0, 0, 0, 0, 3, 4, 0, 0}));

  ReadGeometryBlock(f, 30, -1, 1, 0, 1, 0, iZ, xyz, n, lbl, extra, "GEOMETRY");
  ASSERT_EQ(n, 2);  // after the last header; the blank line ends the table
  EXPECT_EQ(iZ, (std::vector<int>{8, 17}));
  EXPECT_EQ(lbl[1], "CL2");
  // Only the four places of the first atom are compared.
  EXPECT_EQ(std::vector<int>(extra.begin(), extra.begin() + 4), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(xyz[3], -1.5);

  // The last but one header leads back to the table with carbon first, although the call before
  // had already read beyond it.
  ReadGeometryBlock(f, 30, -2, 1, 0, 1, 0, iZ, xyz, n, lbl, extra, "GEOMETRY");
  EXPECT_EQ(n, 2);
  EXPECT_EQ(iZ[0], 6);

  // Not rewound: the second header counted from the current position.
  ReadGeometryBlock(f, 30, 1, 1, 0, 1, 0, iZ, xyz, n, lbl, extra, "GEOMETRY");
  ReadGeometryBlock(f, -30, 1, 1, 0, 1, 0, iZ, xyz, n, lbl, extra, "GEOMETRY");
  ASSERT_EQ(n, 2);
  EXPECT_EQ(iZ[0], 8);

  std::string rest;
  // A header that is not found is no error: the count goes from 2 to 0, and the search has used up
  // the file.
  ReadGeometryBlock(f, 30, 1, 0, 0, 1, 0, iZ, xyz, n, lbl, extra, "NO SUCH HEADER");
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(f.ReadLine(rest));  // at the end of the file

  // The same two atoms are expected however the table ends.
  for (const char* name : {"table_eof.out", "table_end.out"}) {
    LineFile g;
    ASSERT_TRUE(g.Open(Fixture(name).string()));
    ReadGeometryBlock(g, 31, 1, 1, 0, 1, 0, iZ, xyz, n, lbl, extra, "GEOMETRY");
    EXPECT_EQ(n, 2) << name;
    EXPECT_EQ(iZ, (std::vector<int>{6, 1})) << name;
  }
  LineFile h;
  ASSERT_TRUE(h.Open(Fixture("table_cols.out").string()));
  ReadGeometryBlock(h, 32, 1, 0, 2, 3, 0, iZ, xyz, n, lbl, extra, "GEOMETRY");
  ASSERT_EQ(n, 2);
  EXPECT_EQ(iZ, (std::vector<int>{6, 1}));
  // The label is "1" while the atomic number is 6, so in this layout they come from different
  // words of the line.
  EXPECT_EQ(lbl[0], "1");
  EXPECT_EQ(xyz[3], 1.0);
  EXPECT_EQ(extra, (std::vector<int>{5, 0, 0, 0, 0, 0, 0, 0}));  // after the five words of mode 3
}
