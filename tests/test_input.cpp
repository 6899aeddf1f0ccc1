// Job input loop, task-line keywords, OPTVAL, the parameter vector and the
// cluster-growth series.
#include <gtest/gtest.h>

#include <unistd.h>
#include "test_files.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "control/input.h"
#include "control/linefile.h"
#include "control/program.h"
#include "control/random.h"
#include "control/runstate.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/state.h"
#include "globalopt/globalopt.h"

namespace fs = std::filesystem;

namespace torvan {
namespace {

using testing_files::ReadFile;

using testing_files::Lines;

// Fresh run-wide state, a temporary directory and the report open on unit 7.
class InputTest : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test body. The directory name joins the test name and the
  // process id, so test processes running side by side do not share files, and remove_all first
  // clears what an aborted run with the same id left behind.
  void SetUp() override {
    ResetRunState();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / ("torvan_input_" + std::string(info->name()) + "_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ASSERT_TRUE(OpenUnit(7, (dir_ / "job.out").string()));
  }
  // The report and the job input are closed before their directory is removed. JobInput() outlives
  // the fixture object, so a file left open here would still be open when the next test starts.
  void TearDown() override {
    CloseAllUnits();
    JobInput().Close();
    fs::remove_all(dir_);
  }

  // Reads the text as the job input with the echo on; returns the report.
  std::string ReadInput(const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // Open reads the file. Binary mode keeps "\r\n" in the text exactly as the test gave it.
    std::ofstream(dir_ / "job.inp", std::ios::binary) << text;
    // EXPECT instead of ASSERT, because the ASSERT macros return without a value and can not be
    // used in a function that returns a string.
    EXPECT_TRUE(JobInput().Open((dir_ / "job.inp").string()));
    ReadJobInput(7);
    return Report();
  }
  // Unit 7 is still open for writing, so it is flushed before the file is read back. The result is
  // the whole report since SetUp; tests that want the newest part cut off the length measured
  // earlier.
  std::string Report() {
    Unit(7).flush();
    return ReadFile(dir_ / "job.out");
  }

  // The settings dump as a map.
  static std::map<std::string, std::string> Settings() {
    std::map<std::string, std::string> m;
    // The key ends at the first " = " and the value starts three characters later, so "NBEG = 4"
    // gives NBEG and 4. Lines without that separator are skipped, and a repeated key keeps its
    // last value. Values stay text, so comparisons depend on how the dump prints numbers.
    for (const auto& l : Lines(DumpSettings())) {
      const size_t eq = l.find(" = ");
      if (eq != std::string::npos) m[l.substr(0, eq)] = l.substr(eq + 3);
    }
    return m;
  }

  fs::path dir_;
};

// Each case: task lines read into fresh settings, and the settings expected.
struct SettingsCase {
  const char* input;
  // A subset of the dump: keys not listed here are not compared, so a case names just the settings
  // it is about.
  std::map<std::string, std::string> expect;
};

TEST_F(InputTest, KeywordTable) {
  // Some settings are stored as scaled integers: AMPLITUDE=2.5 becomes 2500000, MAXCYCINCR=0.5
  // becomes 500, and SCOUTMEMO=0.0125 is 12.5 thousandths, rounded to 13. Integer keywords given a
  // fraction or an exponent keep their default (BEE=2.5 leaves 50, MAXCYC=2.5e3 leaves 10000).
  // PRINTLEVEL is stored one lower with 2 as the top, so both 3 and 9 give 2.
  const std::vector<SettingsCase> cases = {
      {"#PAROPT=ABC MAXCYC=500\n", {{"iTask", "1"}, {"iParOptMethod", "4"}, {"MaxOptCyc", "500"}}},
      {"#PAROPT=TN\n", {{"iParOptMethod", "2"}}},
      {"#PAROPT\n", {{"iParOptMethod", "1"}}},
      {"#PAROPT GEOOPT=MC\n", {{"iTask", "2"}, {"iParOptMethod", "3"}, {"iGeoOptMethod", "3"}}},
      {"#GEOOPT=ABC\n", {{"iTask", "2"}, {"iGeoOptMethod", "2"}}},
      // The task read last wins; a global search chosen before a fit runs for its structures.
      {"#GEOOPT=MC\n#PAROPT\n", {{"iTask", "1"}, {"iGeoOptMethod", "3"}, {"iParOptMethod", "1"}}},
      {"#GEOOPT\n#PAROPT\n", {{"iTask", "1"}, {"iGeoOptMethod", "1"}, {"iParOptMethod", "1"}}},
      {"#PAROPT=TN\n#PAROPT=ABC\n", {{"iTask", "1"}, {"iParOptMethod", "4"}}},
      {"#GEOOPT=ABC\n#GEOOPT\n", {{"iTask", "2"}, {"iGeoOptMethod", "1"}}},
      {"#GROWTH=(NBEG=4)\n#PAROPT\n", {{"iTask", "1"}, {"iGeoOptMethod", "2"}, {"NBEG", "4"}}},
      {"#MAXCYC=2.5e3\n", {{"MaxOptCyc", "10000"}}},
      {"#SEED=(7)\n", {{"iSeed1", "7"}, {"iSeed2", "7"}}},
      {"#SEED=(3,4)\n#SEED\n", {{"iSeed1", "3"}, {"iSeed2", "3"}}},
      {"#SEED=(3,4)\n", {{"iSeed1", "3"}, {"iSeed2", "4"}}},
      // SEED=() reads as SEED alone; values after the second are not read.
      {"#SEED=()\n", {{"iSeed1", "-1"}, {"iSeed2", "-1"}}},
      {"#SEED=(5)\n#SEED=()\n", {{"iSeed1", "5"}, {"iSeed2", "5"}}},
      {"#SEED=(1,2,3)\n", {{"iSeed1", "1"}, {"iSeed2", "2"}}},
      {"#MAXCYC=(5,6) MAXGEOCYC=(7;8)\n", {{"MaxOptCyc", "5"}, {"MaxGeoCyc", "7"}}},
      {"#ABCO=(AMPLITUDE=2.5)\n", {{"iAmplitude", "2500000"}}},
      {"#ABCO=(AMPLITUDE=3)\n", {{"iAmplitude", "3000000"}}},
      {"#ABCO=(MAXCYC=200,BEE=20,SCOUTLIMIT=7,AMPL2=0.5,MAXLM=4,LMFREQ,PRINTIP,NSCOUTS=3)\n",
       {{"MaxAbcCyc", "200"},
        {"nBee", "20"},
        {"ScoutLimit", "7"},
        {"Ampl2", "0.5"},
        {"MaxLM", "4"},
        {"LMFreq", "1"},
        {"PrintIP", "1"},
        {"nScouts", "3"},
        {"MaxOptCyc", "10000"}}},
      {"#ABCO=(BEE=2.5,MAXLM=4.5)\n", {{"nBee", "50"}, {"MaxLM", "10"}}},
      {"#ABCO=(INIT=GAUSS,SCOUTMEMO=0.0125,CLUSTER=SPHER)\n",
       {{"iInitDistr", "1"}, {"iScoutMemo", "13"}, {"iClusterShape", "2"}}},
      {"#ABCO=(SCOUTMEMO=1,CLUSTER=ALL)\n", {{"iScoutMemo", "0"}, {"iClusterShape", "3"}}},
      {"#MMCOPT=(COOL=0.98,TEMP=250)\n", {{"CoolingRate", "0.97999999999999998"}, {"StartTemp", "250"}}},
      {"#MMCOPT=(COOL=1.5)\n", {{"CoolingRate", "-1"}}},
      {"#PARBOUNDARYFACTOR=5\n", {{"ParBoundaryFactor", "5"}}},
      {"#PARBOUNDARYFACTOR=0.5\n", {{"ParBoundaryFactor", "-1"}}},
      {"#PRINTLEVEL=1\n", {{"iPrintLevel", "0"}}},
      {"#PRINTLEVEL=3\n", {{"iPrintLevel", "2"}}},
      {"#PRINTLEVEL=9\n", {{"iPrintLevel", "2"}}},
      {"#MAXGEOCYC=321\n", {{"MaxGeoCyc", "321"}}},
      {"#ALLFREQ=NO\n", {{"iAllFreq", "-1"}}},
      {"#ALLFREQ=YES\n", {{"iAllFreq", "1"}}},
      {"#GROWTH=(NBEG=4,MAXCYCINCR=0.5)\n",
       {{"iTask", "3"}, {"iGeoOptMethod", "2"}, {"NBEG", "4"}, {"NEND", "10"}, {"iMaxCycIncr", "500"}}},
      {"#GROWTH=(NBEG=5,NEND=3,MAXCYCEXP=2)\n", {{"NBEG", "5"}, {"NEND", "3"}, {"iMaxCycExp", "2000"}}},
      {"#ANALYS=(FILE=Run1.lm,NLM=20,NOFREQ)\n",
       {{"iTask", "4"}, {"AnalysFile", "Run1.lm"}, {"NLM", "20"}, {"iFineOpt", "1"}, {"iFreq", "0"}}},
      {"#analys=(NOFINEOPT) ! comment\n", {{"iTask", "4"}, {"iFineOpt", "0"}, {"iFreq", "1"}}},
      {"#SERVER=(PROG=LAMMPS)\n", {{"iServer", "1"}}},
      {"#SERVER=(PROG=G09)\n", {{"iServer", "2"}}},
      {"#SERVER=(PROG=LAMMPS)\n#SERVER=(PROG=TORVAN)\n", {{"iServer", "0"}}},
      {"#REAX=(PROG=LAMMPS)\n", {{"iServer", "1"}}},
      {"#SERVER=(PROG=LAMMPS)\n#REAX=(PROG=VEXA)\n", {{"iServer", "0"}}},
      {"#maxcyc=12 seed=(1,2)\n", {{"MaxOptCyc", "12"}, {"iSeed1", "1"}, {"iSeed2", "2"}}},
      {"#MAXCYC=12 ! SEED=(1,2)\n", {{"MaxOptCyc", "12"}, {"iSeed1", "-1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Settings persist from one read to the next, so without this reset a case would inherit the
    // keywords of the case before it and its expected defaults would no longer hold.
    ResetRunState();
    ReadInput(c.input);
    const auto s = Settings();
    for (const auto& [key, value] : c.expect) {
      // Checked before at(), which would throw on a missing key. A missing key ends the whole
      // test, while a wrong value is recorded and the loop goes on.
      ASSERT_TRUE(s.count(key)) << key;
      EXPECT_EQ(s.at(key), value) << key;
    }
    // The next pass rewrites job.inp and opens it again, so the input is released first.
    JobInput().Close();
  }
}

// No input is read: the values are those ResetRunState leaves in SetUp. Cases in KeywordTable that
// expect a rejected value to change nothing rely on them, so a changed default has to be changed
// in both places.
TEST_F(InputTest, DefaultsBeforeAnyTaskLine) {
  const auto s = Settings();
  const std::map<std::string, std::string> defaults = {
      {"iTask", "1"},
      {"iParOptMethod", "1"},
      {"iGeoOptMethod", "1"},
      {"MaxOptCyc", "10000"},
      {"MaxGeoCyc", "100000"},
      {"iSeed1", "-1"},
      {"iSeed2", "-1"},
      {"iAllFreq", "0"},
      {"ParBoundaryFactor", "-1"},
      {"iPrint", "1"},
      {"iPrintLevel", "0"},
      {"nBee", "50"},
      {"ScoutLimit", "15"},
      {"iAmplitude", "6000000"},
      {"Ampl2", "1"},
      {"MaxLM", "10"},
      {"LMFreq", "0"},
      {"iInitDistr", "0"},
      {"iScoutMemo", "0"},
      {"iClusterShape", "0"},
      {"MaxAbcCyc", "1000"},
      {"PrintIP", "0"},
      {"nScouts", "10"},
      {"StartTemp", "100"},
      {"CoolingRate", "-1"},
      {"NBEG", "3"},
      {"NEND", "10"},
      {"iMaxCycIncr", "0"},
      {"iMaxCycExp", "1000"},
      {"NLM", "0"},
      {"iFineOpt", "1"},
      {"iFreq", "1"},
      {"iServer", "0"},
      {"nAbcInit", "0"},
      {"NOptVal", "0"},
  };
  for (const auto& [key, value] : defaults) {
    ASSERT_TRUE(s.count(key)) << key;
    EXPECT_EQ(s.at(key), value) << key;
  }
}

TEST_F(InputTest, EchoInTableOrderAndMethodLines) {
  // The keywords stand in a different order from the echo expected below, and one is in lower
  // case, so the echo has to follow the keyword table and print capitals. Sub-keywords of ABCO
  // follow their parent. The "1.0" line and the blank line are the value block that OPTVAL reads.
  const std::string report = ReadInput("#OPTVAL SEED=(1,2) maxcyc=5 ABCO=(BEE=7,MAXCYC=9) PAROPT=MC\n1.0\n\n");
  EXPECT_EQ(report,
            " Keyword found:  PAROPT=MC\n"
            "\n"
            " Potential parameter optimization by Metropolis Monte Carlo Simulated Annealing (MMC-SA) algorithm\n"
            "\n"
            " Keyword found:  MAXCYC=5\n"
            " Keyword found:  SEED=(1,2)\n"
            " Keyword found:  ABCO=(BEE=7,MAXCYC=9)\n"
            " Keyword found:  BEE=7\n"
            " Keyword found:  MAXCYC=9\n"
            " Keyword found:  OPTVAL\n");
  // MAXCYC occurs twice on the line. The one inside ABCO=(...) sets the bee colony limit to 9 and
  // the one outside sets the optimizer limit to 5; neither may overwrite the other.
  EXPECT_EQ(gCtl.abc.nBee, 7);
  EXPECT_EQ(gCtl.abc.MaxAbcCyc, 9);
  EXPECT_EQ(gCtl.run.MaxOptCyc, 5);
}

// A task line that chooses another task takes the method lines of the
// earlier choice out of the report: each line left names the task that runs.
TEST_F(InputTest, LaterTaskLineTakesTheEarlierMethodLinesOut) {
  const std::string report = ReadInput("#GEOOPT=ABC\n#PAROPT\n*LJ 18 18\n 1 1\n\n#GEOOPT MAXGEOCYC=(50,60)\n");
  const std::string head = report.substr(0, report.find(" Force fields/potentials applied:"));
  EXPECT_EQ(head,
            " Keyword found:  GEOOPT=ABC\n"
            " Keyword found:  PAROPT\n"
            "\n");
  const std::string path = (dir_ / "job.inp").string();
  // If the warning were absent, find would return npos and substr would throw, which also fails
  // the test.
  EXPECT_EQ(report.substr(report.find(" WARNING! Line 6")),
            " WARNING! Line 6 of " + path +
                " chooses the task GEOOPT, and line 2 chose PAROPT=SQP: the task keyword read last wins, so GEOOPT "
                "runs.\n"
                " Keyword found:  GEOOPT\n"
                "\n"
                " Local optimization of geometry by gradient algorithm\n"
                "\n"
                " Keyword found:  MAXGEOCYC=(50,60)\n"
                " WARNING! Line 6 of " +
                path + ": MAXGEOCYC takes 1 value, and MAXGEOCYC=(50,60) gives 2: 60 is not read.\n");
  // Parameter fits are announced as "optimization by ...", geometry tasks as "optimization of
  // geometry by ...", so this search finds a leftover PAROPT line without matching the GEOOPT line
  // that belongs there.
  EXPECT_EQ(report.find(" optimization by"), std::string::npos) << report;
  EXPECT_EQ(gCtl.run.iTask, RunTask::GeoOpt);
  EXPECT_EQ(gCtl.run.MaxGeoCyc, 50);
}

TEST_F(InputTest, NoEchoWhenTheReportSwitchIsOff) {
  // Written and opened by hand because ReadInput passes unit 7 for the echo. This read has iPrint
  // at 0 and gets unit 0, and the keywords must still take effect while the report stays empty.
  std::ofstream(dir_ / "job.inp") << "#MAXCYC=5 GEOOPT\n";
  ASSERT_TRUE(JobInput().Open((dir_ / "job.inp").string()));
  gCtl.run.iPrint = 0;
  ReadJobInput(0);
  EXPECT_EQ(Report(), "");
  EXPECT_EQ(gCtl.run.MaxOptCyc, 5);
  EXPECT_EQ(gCtl.run.iTask, RunTask::GeoOpt);
}

TEST_F(InputTest, WarningsByteForByte) {
  // The cooling interval is open at both ends, so 1 is refused just like 1.5. The factor 0.5 lies
  // below its lower limit of 1. The expected text is compared to the byte, including the missing
  // leading blank of the ParBoundaryFactor warning.
  const std::string report = ReadInput("#MMCOPT=(COOL=1.5)\n#MMCOPT=(COOL=1)\n#PARBOUNDARYFACTOR=0.5\n#GEOOPT\n");
  EXPECT_EQ(report,
            " Keyword found:  MMCOPT=(COOL=1.5)\n"
            " Keyword found:  COOL=1.5\n"
            "\n\n"
            " WARNING! CoolingRate should be in interval ]0,1[ -- Current value =   1.5000000    \n"
            " Default value of CoolingRate will be applied.\n"
            " Keyword found:  MMCOPT=(COOL=1)\n"
            " Keyword found:  COOL=1\n"
            "\n\n"
            " WARNING! CoolingRate should be in interval ]0,1[ -- Current value =   1.0000000    \n"
            " Default value of CoolingRate will be applied.\n"
            " Keyword found:  PARBOUNDARYFACTOR=0.5\n"
            "\n\n"
            "WARNING! ParBoundaryFactor should be in range [1.,1000.]. The user-provided value       0.5000 is "
            "replaced by -1 (boundaries will be intact) !\n"
            " Keyword found:  GEOOPT\n"
            "\n"
            " Local optimization of geometry by gradient algorithm\n"
            "\n");
  // -1 is the default from DefaultsBeforeAnyTaskLine, so a refused value leaves the setting as if
  // the keyword had not been given.
  EXPECT_EQ(gCtl.mmc.CoolingRate, -1.0);
  // The method lines of the global searches (GEOOPT=MC writes none), one job each.
  const std::pair<const char*, const char*> searches[] = {
      {"#GEOOPT=ABC\n",
       " Keyword found:  GEOOPT=ABC\n"
       "\n"
       " Global optimization of geometry by Artificial Bee Colony (ABC-GO) algorithm\n"
       "\n"},
      {"#GEOOPT=MC\n", " Keyword found:  GEOOPT=MC\n"}};
  for (const auto& [input, lines] : searches) {
    ResetRunState();
    JobInput().Close();
    // Unit 7 is not reopened between the jobs, so the report already holds earlier output. Its
    // length before the read marks where this job's lines begin.
    const size_t before = Report().size();
    EXPECT_EQ(ReadInput(input).substr(before), lines);
  }
}

TEST_F(InputTest, AbcInitKeepsTenNamesWithTheirCase) {
  std::string line = "#ABCINIT=(";
  // Builds Set1.lm to Set12.lm, two names more than are kept. The std::string around "Set" is
  // needed because two plain character pointers can not be added.
  for (int i = 1; i <= 12; ++i) line += (i > 1 ? "," : "") + std::string("Set") + std::to_string(i) + ".lm";
  ReadInput(line + ")\n");
  EXPECT_EQ(gCtl.abcInit.nAbcInit, 10);
  EXPECT_EQ(gCtl.abcInit.AbcInitFile[0], "Set1.lm");
  EXPECT_EQ(gCtl.abcInit.AbcInitFile[9], "Set10.lm");
  const std::string report = Report();
  // Names beyond the tenth are reported one by one instead of being dropped silently.
  EXPECT_NE(report.find("ignored: Set11.lm"), std::string::npos);
  EXPECT_NE(report.find("ignored: Set12.lm"), std::string::npos);
  // The dump counts from 1, so AbcInitFile[9] appears as AbcInitFile(10).
  EXPECT_EQ(Settings().at("AbcInitFile(10)"), "Set10.lm");
}

TEST_F(InputTest, InputLoopLineKinds) {
  // Blank lines, comments, "!" cuts, left adjustment, STOP in any case; a
  // task line #STOP does not end the input, nor does a comment "!stop".
  ReadInput(
      "\n"
      "   \n"
      "   #MAXCYC=11\n"
      "!stop\n"
      "! #MAXCYC=99\n"
      "#STOP MAXGEOCYC=12\n"
      "just text, ignored\n"
      "  Exit now\n"
      "#SEED=(5)\n");
  // Still 11, so the commented "#MAXCYC=99" was not read, and the reading had gone past the two
  // blank lines to reach this keyword.
  EXPECT_EQ(gCtl.run.MaxOptCyc, 11);
  // MAXGEOCYC stands behind #STOP on the same line, so 12 shows that the line was read as a task
  // line.
  EXPECT_EQ(gCtl.run.MaxGeoCyc, 12);
  // "  Exit now" ends the input despite its leading blanks and the word after it, so the SEED line
  // below is not reached and the default -1 remains.
  EXPECT_EQ(gCtl.run.iSeed1, -1);
}

TEST_F(InputTest, LowerCaseStopEndsTheInput) {
  ReadInput("#MAXCYC=11\nstop\n#MAXCYC=99\n");
  EXPECT_EQ(gCtl.run.MaxOptCyc, 11);
}

TEST_F(InputTest, LinesAreCutAtColumn255) {
  // MAXGEOCYC=12345 occupies columns 244-258 and is cut after "12".
  std::string line1 = "#MAXCYC=33";
  // Padding to 243 characters puts the keyword at column 244. "MAXGEOCYC=" fills columns 244 to
  // 253, which leaves columns 254 and 255 for "12"; "345" falls beyond the cut.
  line1 += std::string(243 - line1.size(), ' ') + "MAXGEOCYC=12345";
  ASSERT_EQ(line1.size(), 258u);
  // A keyword that ends exactly at column 255 is read whole.
  std::string line2 = "#";
  // One "#", 246 blanks and the 8 characters of "SEED=(4)" make 255, so the closing bracket is the
  // last character kept. A cut one column too early would lose it.
  line2 += std::string(255 - 1 - 8, ' ') + "SEED=(4)";
  ASSERT_EQ(line2.size(), 255u);
  ReadInput(line1 + "\n" + line2 + "\n");
  EXPECT_EQ(gCtl.run.MaxOptCyc, 33);
  EXPECT_EQ(gCtl.run.MaxGeoCyc, 12);
  EXPECT_EQ(gCtl.run.iSeed1, 4);
}

TEST_F(InputTest, CrLfLines) {
  // Covers a carriage return after a number, on an otherwise blank line, after a bracket and after
  // STOP. None of them may end up in a value or keep a line from being recognised.
  ReadInput("#MAXCYC=21\r\n\r\n#ANALYS=(FILE=Run1.lm)\r\nSTOP\r\n");
  EXPECT_EQ(gCtl.run.MaxOptCyc, 21);
  EXPECT_EQ(gCtl.analys.FileName, "Run1.lm");
}

TEST_F(InputTest, OptValBlocks) {
  ReadInput(
      "#OPTVAL\n"
      "X: 1.0 2.5e-1\n"
      "\n"
      "#MAXCYC=3 OPTVAL\n"
      "  1.0D-3 -4 +2.5E+1\n"
      "7.\n"
      "\n"
      "#SEED=(9)\n");
  // The two blocks add up in one list: two values from the first, four from the second, which runs
  // over two lines until its blank line. "1.0D-3" is a Fortran exponent and reads as 0.001. Values
  // are compared exactly, so they must convert to the same doubles as these literals.
  const double expect[] = {1.0, 0.25, 0.001, -4.0, 25.0, 7.0};
  ASSERT_EQ(gCtl.par.NOptVal, 6);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(gCtl.par.OptVal[i], expect[i]) << i;
  // The task line after the second block is read normally, so the blank line ends the block and
  // not the input.
  EXPECT_EQ(gCtl.run.iSeed1, 9);
  EXPECT_EQ(gCtl.run.MaxOptCyc, 3);
  EXPECT_EQ(Settings().at("OptVal(2)"), "0.25");
}

TEST_F(InputTest, OptValErrorsStopTheRun) {
  // The first "X:" is blanked, the second is a word that is not a number.
  EXPECT_THROW(ReadInput("#OPTVAL\nX: 1.0 x: 2.0\n"), RunStop);
  // The exception leaves ReadInput midway, so the input is closed here before the next text is
  // opened.
  JobInput().Close();
  std::string many;
  for (int i = 0; i < 51; ++i) many += " 1.0";
  EXPECT_THROW(ReadInput("#OPTVAL\n" + many + "\n"), RunStop);
  JobInput().Close();
  // "!" does not start a comment inside a value block: the rest of the line is still read as
  // values, and a word that is not a number stops the run.
  EXPECT_THROW(ReadInput("#OPTVAL\n1.0 ! two\n"), RunStop);
}

// Two potentials with 3 flagged parameters (ParOpt exactly 1 counts).
void FillPotentials() {
  // Flagged are the first and third parameter of potential 0 and the second of potential 1; the
  // flag 2 does not count. BuildParVector should therefore collect 1.5, 3.5 and 5.5. The rows must
  // be as long as NumPar says.
  PotTable& pt = gEn.pot;
  pt.NPot = 2;
  pt.PotDef_[0].NumPar = 3;
  pt.Par[0] = {1.5, 2.5, 3.5};
  pt.ParOpt[0] = {1, 0, 1};
  pt.ParLb[0] = {0.1, 0.2, 0.3};
  pt.ParUb[0] = {10, 20, 30};
  pt.PotDef_[1].NumPar = 2;
  pt.Par[1] = {4.5, 5.5};
  pt.ParOpt[1] = {2, 1};
  pt.ParLb[1] = {0.4, 0.5};
  pt.ParUb[1] = {40, 50};
}

TEST_F(InputTest, ParVectorInTableOrder) {
  FillPotentials();
  BuildParVector();
  const ParVector& p = gCtl.par;
  ASSERT_EQ(p.NOptPar, 3);
  EXPECT_EQ(p.X[0], 1.5);
  EXPECT_EQ(p.X[1], 3.5);
  EXPECT_EQ(p.X[2], 5.5);
  // Bounds come from the same table positions as the values: entry 1 is the third parameter of
  // potential 0 with lower bound 0.3, entry 2 the second of potential 1 with upper bound 50.
  EXPECT_EQ(p.XLB[1], 0.3);
  EXPECT_EQ(p.XUB[2], 50.0);
  EXPECT_EQ(Report(), "");
  // The reset has to empty the potential table too, otherwise the count would be 3 again. An empty
  // table gives an empty vector and no error.
  ResetRunState();
  BuildParVector();
  EXPECT_EQ(gCtl.par.NOptPar, 0);
}

TEST_F(InputTest, OptValMatchingCountReplacesTheStartValues) {
  FillPotentials();
  ReadInput("#OPTVAL\nX: 1.0 2.5e-1 2\n\n");
  // The keyword echo is already in the report; its length is kept so that the comparison sees just
  // what BuildParVector adds.
  const std::string echo = Report();
  BuildParVector();
  EXPECT_EQ(Report().substr(echo.size()),
            "\n\n    3 initial optimization parameter values are successfully read in from OptVal command. Current "
            "values:\n"
            " X:     1.00000       0.250000        2.00000    \n");
  EXPECT_EQ(gCtl.par.X[1], 0.25);
  // The values read from OPTVAL are cleared once they have been copied into the start vector.
  EXPECT_EQ(gCtl.par.OptVal[0], 0.0);
}

TEST_F(InputTest, OptValRowsOfTen) {
  PotTable& pt = gEn.pot;
  pt.NPot = 1;
  pt.PotDef_[0].NumPar = 12;
  pt.Par[0].assign(12, 0.0);
  pt.ParOpt[0].assign(12, 1);
  pt.ParLb[0].assign(12, 0.0);
  pt.ParUb[0].assign(12, 1.0);
  std::string block = "#OPTVAL\n";
  // The twelve numbers are entered as two lines of six, so the rows of ten in the report can not
  // simply repeat the layout of the input.
  for (int i = 1; i <= 12; ++i) block += std::to_string(i) + (i == 6 ? "\n" : " ");
  ReadInput(block + "\n\n");
  const std::string echo = Report();
  BuildParVector();
  const auto lines = Lines(Report().substr(echo.size()));
  // Two blank lines, the message, and two rows of values.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3].substr(0, 4), " X: ");
  // The " X: " prefix takes 4 characters and each of the ten numbers 15, which makes 154.
  EXPECT_EQ(lines[3].size(), 4u + 10 * 15);
  // The second row repeats the prefix and holds the remaining two values. They are shown as
  // entered although the upper bounds are 1.
  EXPECT_EQ(lines[4], " X:     11.0000        12.0000    ");
}

TEST_F(InputTest, OptValMismatchKeepsTheTableValues) {
  FillPotentials();
  // Four values for three flagged parameters. None of the four is used, not even the first three,
  // so the vector keeps 1.5, 3.5 and 5.5 from the table.
  ReadInput("#OPTVAL\n1 2 3 4\n\n");
  const std::string echo = Report();
  BuildParVector();
  EXPECT_EQ(Report().substr(echo.size()),
            " WARNING! Number of parameters in OptVal command (    4) does not equal to number of optimization "
            "parameters (    3); the start values of the potential blocks are used.\n");
  EXPECT_EQ(gCtl.par.X[0], 1.5);
  EXPECT_EQ(gCtl.par.X[2], 5.5);
}

// A stored structure of one argon atom, as the structure input leaves it.
void OneArgonAtom() {
  // The template for the growth series: its name, element and task are what the members are
  // expected to carry. The current structure is set to the same atom as well as the store.
  StructureStore& st = gCtl.store;
  st.s.resize(1);
  st.nstr = 1;
  st.s[0].StrName = "Ar1";
  st.s[0].StrNAt = 1;
  st.s[0].StrZ = {18};
  st.s[0].StrXyz = {5.0, 6.0, 7.0};
  st.s[0].StrQ = {0.0};
  st.s[0].StrFrag = {0};
  st.s[0].StrFix = {0, 0, 0};
  st.s[0].rec.Task = StrTask::POPT;
  gCtl.cur.Resize(1);
  gCtl.cur.iZ[0] = 18;
}

TEST_F(InputTest, GrowthSeriesShrinkingSizes) {
  OneArgonAtom();
  // NBEG above NEND counts downwards, giving members of 5, 4 and 3 atoms.
  ReadInput("#GROWTH=(NBEG=5,NEND=3)\n");
  int draws = 0;
  // Replaces the random numbers by 0.001, 0.002 and so on, so that a coordinate tells which draw
  // produced it.
  SetRandomSource([&] { return ++draws * 0.001; });
  BuildGrowthSeries();
  // The lambda refers to the local counter, so it is taken out before that variable goes out of
  // scope.
  SetRandomSource({});
  const StructureStore& st = gCtl.store;
  ASSERT_EQ(st.nstr, 3);
  const int sizes[] = {5, 4, 3};
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(st.s[s].StrNAt, sizes[s]);
    EXPECT_EQ(st.s[s].StrZ, std::vector<int>(sizes[s], 18));
    ASSERT_EQ(st.s[s].StrXyz.size(), 3u * sizes[s]);
    EXPECT_EQ(st.s[s].StrName, "Ar1");
    EXPECT_EQ(st.s[s].rec.Task, StrTask::POPT);
    EXPECT_EQ(st.s[s].StrFix.size(), 3u * sizes[s]);
  }
  // Coordinates drawn in order x, y, z, atom by atom, member by member.
  EXPECT_EQ(st.s[0].StrXyz[0], 1 * 0.001);
  // The expected values are written as products to repeat the arithmetic of the source bit for
  // bit. They equal the bare draws, so no scaling or shift is applied at this stage.
  EXPECT_EQ(st.s[0].StrXyz[2], 3 * 0.001);
  // The first member uses 5 x 3 = 15 draws, so the second starts with draw 16. Its 12 draws end at
  // 27, and the last coordinate of the third member is draw 36.
  EXPECT_EQ(st.s[1].StrXyz[0], 16 * 0.001);
  EXPECT_EQ(st.s[2].StrXyz[8], 36 * 0.001);
  // 3 x (5 + 4 + 3) = 36, so no number is drawn beyond the coordinates.
  EXPECT_EQ(draws, 36);
  EXPECT_EQ(gCtl.run.iOutMode, 0);
}

TEST_F(InputTest, GrowthSeriesLimits) {
  OneArgonAtom();
  ReadInput("#GROWTH=(NBEG=2,NEND=200)\n");
  EXPECT_THROW(BuildGrowthSeries(), RunStop);
  // Clears the stored atom and brings NBEG and NEND back to 3 and 10, so the second stop comes
  // from the empty store and not from the size 200.
  ResetRunState();
  EXPECT_THROW(BuildGrowthSeries(), RunStop);  // no structure to take the element from
}

}  // namespace
}  // namespace torvan
