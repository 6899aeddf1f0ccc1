// Potential blocks: type words and their order, value lines, flags, bounds,
// default cut-offs, the report echo and the errors of ReadPotential.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "control/linefile.h"
#include "control/runstate.h"
#include "control/state.h"
#include "control/text.h"
#include "control/units.h"
#include "energy/potential.h"
#include "energy/state.h"

namespace torvan {
namespace {

namespace fs = std::filesystem;

class PotentialInput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) / ("pot_input_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    ResetRunState();
    report_ = (dir_ / "job.out").string();
    OpenUnit(7, report_);
  }
  void TearDown() override {
    CloseUnit(7);
    JobInput().Close();
    fs::remove_all(dir_);
  }

  // Reads every "*" line of the text as a potential block, as the input loop
  // does; returns the buffer left by the last ReadPotential.
  std::string Read(const std::string& text) {
    const std::string path = (dir_ / "job.inp").string();
    std::ofstream(path) << text;
    EXPECT_TRUE(JobInput().Open(path));
    std::string line, last;
    while (JobInput().ReadLine(line)) {
      if (!line.empty() && line[0] == '*') {
        ReadPotential(line);
        last = line;
      }
    }
    return last;
  }

  // Reads the block anew and checks the report: no WARNING when warning is
  // nullptr, else the warning with % for the job file's path (a whole line
  // with wholeLine).
  void ReadAndCheckWarning(const std::string& block, const char* warning, bool wholeLine = false) {
    ResetRunState();
    OpenUnit(7, report_);
    Read(block);
    const std::string rep = Report();
    if (!warning) {
      EXPECT_EQ(rep.find("WARNING"), std::string::npos) << rep;
      return;
    }
    std::string want = warning;
    if (want.find('%') != std::string::npos) want.replace(want.find('%'), 1, (dir_ / "job.inp").string());
    EXPECT_NE(rep.find(wholeLine ? want + "\n" : want), std::string::npos) << rep;
  }
  std::string Report() {
    CloseUnit(7);
    std::ifstream in(report_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  fs::path dir_;
  std::string report_;
};

TEST_F(PotentialInput, TypeWordsInTheirOrder) {
  struct Case {
    const char* line;
    int type;
    int numpar;
    int z1, z2;
  };
  const std::vector<Case> cases = {
      {"*gupta atoms=(29,29)", 1, 5, 29, 29},
      {"*   GP 29 29", 1, 5, 29, 29},
      {"*GP ATOMS=(29,29) NOTE=GPWP", 0, 0, 29, 29},  // holds GPWP: not a Gupta potential
      {"*GPWP 29 29", 16, 3, 29, 29},
      {"*SC 29 47", 2, 5, 29, 47},
      {"*SUTTON 29 29", 2, 5, 29, 29},
      {"*SCX 29 29", 0, 0, 29, 29},
      {"*LJ 18 18", 3, 2, 18, 18},
      {"*MSC 29 29", 8, 15, 29, 29},
      {"*GA 6 6", 12, 3, 6, 6},
      {"*PAP5 6 6", 13, 4, 6, 6},
      {"*PG 6 6", 10, 3, 6, 6},  // the nG test comes first: one Gaussian
      {"*PGP 6 6", 14, 3, 6, 6},
      {"*3G 6 6", 10, 9, 6, 6},
      {"*8G 6 6", 10, 24, 6, 6},
      {"*9G 6 6", 10, 3, 6, 6},
      {"*GNPP 29 29", 15, 3, 29, 29},
      {"*TORS ATOMS=(6,6,1,1)", 17, 18, 6, 6},
      {"*TORS 6 6 NUMPAR=4", 17, 4, 6, 6},
      {"*EAM", 6, 0, -1, -1},
      {"*XYZ 29 29", 0, 0, 29, 29},
  };
  // Read in groups of MaxPot blocks.
  for (size_t g = 0; g < cases.size(); g += MaxPot) {
    ResetRunState();
    const size_t end = std::min<size_t>(g + MaxPot, cases.size());
    std::string part;
    // One value line each: a Gupta r0 of 0 would stop the reading.
    for (size_t k = g; k < end; ++k) part += std::string(cases[k].line) + "\n 1.0 1.0 1.0 1.0 1.0\n\n";
    Read(part);
    ASSERT_EQ(gEn.pot.NPot, static_cast<int>(end - g));
    for (size_t k = g; k < end; ++k) {
      const PotDef& pd = gEn.pot.PotDef_[k - g];
      SCOPED_TRACE(cases[k].line);
      EXPECT_EQ(pd.iPotType, cases[k].type);
      EXPECT_EQ(pd.NumPar, cases[k].numpar);
      EXPECT_EQ(pd.iPotAtoms[0], cases[k].z1);
      EXPECT_EQ(pd.iPotAtoms[1], cases[k].z2);
    }
    if (g == 10) {
      EXPECT_EQ(gEn.pot.PotDef_[7].iPotAtoms[2], 1);  // TORS ATOMS=(6,6,1,1)
      EXPECT_EQ(gEn.pot.iExtPotKind, 6);
      EXPECT_EQ(gEn.pot.iExtPot, 9);
      EXPECT_EQ(gEn.pot.iPotTypeCur, 6);  // the type of the last matched word
    }
  }
  EXPECT_STREQ(PotTypeName(1), "GP  ");
  EXPECT_STREQ(PotTypeName(10), "nG  ");
  EXPECT_STREQ(PotTypeName(17), "TORS");
}

TEST_F(PotentialInput, CopperGuptaExampleAndEcho) {
  const std::string last = Read(
      "*GP ATOMS=(29,29) CUTOFF=6.0\n"
      "0.1 1.2 2.5 10.0 2.0\n"
      "1 1 0 1 1\n"
      "0.01 0.5 2.0 5.0 1.0\n"
      "1.0 3.0 3.0 20.0 5.0\n"
      "*LJ 18 18\n"
      "1.0 1.0\n"
      "\n");
  const PotTable& pt = gEn.pot;
  ASSERT_EQ(pt.NPot, 2);
  EXPECT_EQ(pt.Par[0][3], 10.0);
  EXPECT_EQ(pt.ParOpt[0][2], 0);
  EXPECT_EQ(pt.ParOpt[0][4], 1);
  EXPECT_EQ(pt.ParLb[0][0], 0.01);
  EXPECT_EQ(pt.ParUb[0][3], 20.0);
  EXPECT_EQ(pt.PotCut[0][0], 6.0);
  EXPECT_EQ(pt.PotCut[0][1], 7.0);
  EXPECT_TRUE(IsBlankText(last));  // the blank line that ended the LJ block
  const std::string rep = Report();
  EXPECT_EQ(rep.substr(0, rep.find("\n Lennard")),
            "\n Force fields/potentials applied:\n"
            "\n Gupta potential\n"
            " GP       29   29    0    0    5     6.000     7.000     3.834     4.834\n"
            " X  :      0.10000     1.20000     2.50000    10.00000     2.00000\n"
            " Opt:            1           1           0           1           1\n"
            " Xub:      1.00000     3.00000     3.00000    20.00000     5.00000\n"
            " Xlb:      0.01000     0.50000     2.00000     5.00000     1.00000\n");
  // The header is written once, before the first description.
  EXPECT_EQ(rep.find("Force fields", 10), std::string::npos);
  EXPECT_NE(rep.find("\n Lennard Jonnes potential\n LJ       18   18"), std::string::npos);
}

TEST_F(PotentialInput, ValueLinesFlagsAndDefaults) {
  Read(
      "*GP 29 29\n"
      "1 2.5 3\n"
      "! no flags\n"
      "0.5 .5 -1.2345678E-05 1.5D1 +2E-1\n"
      "\n"
      "*SC 29 29 SWITCH=(9.5,4.0)\n"
      "1 2 3 4 5\n"
      "1 0 1 0 1 7\n"
      "\n");
  const PotTable& pt = gEn.pot;
  const std::vector<double> want = {0.0001, 2.5, 0.0003, 0.0, 0.0};
  for (int j = 0; j < 5; ++j) EXPECT_DOUBLE_EQ(pt.Par[0][j], want[j]) << j;
  for (int j = 0; j < 5; ++j) EXPECT_EQ(pt.ParOpt[0][j], 0);
  const std::vector<double> lb = {0.5, 0.5, -1.2345678E-05, 15.0, 0.2};
  for (int j = 0; j < 5; ++j) EXPECT_DOUBLE_EQ(pt.ParLb[0][j], lb[j]) << j;
  for (int j = 0; j < 5; ++j) EXPECT_EQ(pt.ParUb[0][j], 0.0);
  // Cu-Cu defaults from the single-precision radius 1.278.
  const double S = 2.0 * static_cast<double>(1.278f);
  EXPECT_DOUBLE_EQ(pt.PotCut[0][0], 5.0 * S);
  EXPECT_NEAR(pt.PotCut[0][0], 12.78, 1e-5);
  EXPECT_DOUBLE_EQ(pt.PotCut[0][1], 5.0 * S + 1.0);
  EXPECT_DOUBLE_EQ(pt.PotCut[0][2], 1.5 * S);
  EXPECT_NEAR(pt.PotCut[0][2], 3.834, 1e-5);
  EXPECT_DOUBLE_EQ(pt.PotCut[0][3], 1.5 * S + 1.0);
  // SWITCH without CUTOFF: rCut and rCut2 defaulted, the given radii kept;
  // extra words of a line are not read.
  ASSERT_EQ(pt.NPot, 2);
  EXPECT_DOUBLE_EQ(pt.PotCut[1][0], 5.0 * S);
  EXPECT_EQ(pt.PotCut[1][1], 9.5);
  EXPECT_DOUBLE_EQ(pt.PotCut[1][2], 1.5 * S);
  EXPECT_EQ(pt.PotCut[1][3], 4.0);
  EXPECT_EQ(pt.Par[1][4], 0.0005);
  EXPECT_EQ(pt.ParOpt[1][4], 1);
  EXPECT_EQ(pt.ParOpt[1][5], 0);
}

// A value line with fewer values than the potential takes keeps its reading
// (the missing ones are 0) and is named; the flag and bound lines are not.
TEST_F(PotentialInput, ShortValueLinesAreNamed) {
  const struct {
    const char* block;
    const char* warning;  // nullptr: none
  } cases[] = {
      {"*GP 29 29\n1.0 1.2 2.5\n1 1\n\n",
       " WARNING! Line 2 of %: the value line of potential  1 (GP) holds 3 of its 5 values; the missing ones are 0."},
      {"*TORS 6 6\n1.0 0.0\n\n",
       " WARNING! Line 2 of %: the value line of potential  1 (TORS) holds 2 of its 18 values; the missing ones are "
       "0."},
      {"*2G 8 1\n! none yet\n\n", " WARNING! Line 2 of %: potential  1 (nG) has no value line; its 6 values are 0."},
      {"*GPWP 1 1\n\n", " WARNING! Line 1 of %: potential  1 (GPWP) has no value line; its 3 values are 0."},
      {"*TORS 6 6 NUMPAR=2\n1.0 0.0\n\n", nullptr},
      {"*MSC 47 47\n12.0 6.0 0.01 3.6 0.5\n\n", nullptr},  // parameters 6 to 15 are not used
      {"*3G 8 1\n1 1 1 1 1 1 1 1 1\n\n", nullptr},
      {"*LJ 18 18 NUMPAR=0\n\n", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    ReadAndCheckWarning(c.block, c.warning, true);
  }
  EXPECT_EQ(gEn.pot.Par[0][1], 0.0);
}

// Readings of a block that a user may not expect, each with its warning: a
// comment line takes the place of a value line, values beyond NUMPAR, the
// type words of the Gaussians, flags other than 0 and 1, unused atomic
// numbers, cut-offs that stand for the default and a line after the fourth.
TEST_F(PotentialInput, BlockReadingsAndTheirWarnings) {
  const PotTable& pt = gEn.pot;
  const struct {
    const char* name;
    std::string block;
    const char* warning;  // nullptr: none
    std::function<void()> reading;
  } cases[] = {
      {"a comment line in the place of the flags", "*LJ 18 18\n 1.0 3.4\n! bounds follow\n 0.5 3.0\n 2.0 4.0\n\n",
       " WARNING! Line 4 of %: read as the lower bounds of potential  1 (LJ): the comment line 3 of the block takes "
       "the place of a value line, as each of the four value lines does.",
       [&] {
         EXPECT_EQ(pt.ParOpt[0][0], 0);
         EXPECT_EQ(pt.ParLb[0][1], 3.0);
         EXPECT_EQ(pt.ParUb[0][1], 4.0);
         EXPECT_EQ(pt.PotDef_[0].BoundLines, 2);
       }},
      {"a comment line after the values", "*LJ 18 18\n 1.0 3.4\n! no flags\n\n", nullptr,
       [&] { EXPECT_EQ(pt.PotDef_[0].BoundLines, 0); }},
      {"values beyond NUMPAR", "*LJ 18 18\n 1.0 3.4 7.0 8.0\n\n",
       " WARNING! Line 2 of %: the value line of potential  1 (LJ) holds 4 values; it takes 2 (NUMPAR) and ignores "
       "the other 2.",
       [&] { EXPECT_EQ(pt.Par[0][1], 3.4); }},
      {"GNPP reads 3 parameters without NUMPAR", "*GNPP 29 29\n 1.0 2.0 3.0 4.0\n\n",
       " WARNING! Line 2 of %: the value line of potential  1 (GNPP) holds 4 values; it takes 3 (NUMPAR) and "
       "ignores the other 1.",
       [&] {
         EXPECT_EQ(pt.PotDef_[0].NumPar, 3);
         EXPECT_EQ(pt.Par[0][3], 0.0);
       }},
      {"GNPP with NUMPAR=4", "*GNPP 29 29 NUMPAR=4\n 1.0 2.0 3.0 4.0\n\n", nullptr,
       [&] { EXPECT_EQ(pt.Par[0][3], 4.0); }},
      {"the type word 1G", "*1G 18 18\n 1.0 1.0 0.3\n\n", nullptr, [&] { EXPECT_EQ(pt.PotDef_[0].NumPar, 3); }},
      {"the type word 2G", "*2G 18 18\n 1.0 1.0 0.3 -0.5 1.5 0.4\n\n", nullptr,
       [&] { EXPECT_EQ(pt.PotDef_[0].NumPar, 6); }},
      {"the type word 9G", "*9G 18 18\n 1.0 1.0 0.3\n\n",
       " WARNING! Line 1 of %: the type word 9G of potential  1 selects one Gaussian (as 1G; the words 2G ... 8G "
       "select 2 to 8 Gaussians).",
       [&] { EXPECT_EQ(pt.PotDef_[0].NumPar, 3); }},
      {"the type word XG", "*XG 18 18\n 1.0 1.0 0.3\n\n", " selects one Gaussian (as 1G;",
       [&] { EXPECT_EQ(pt.PotDef_[0].iPotType, 10); }},
      {"the type word PG", "*PG 6 6\n 1.0 1.0 0.3\n\n",
       " WARNING! Line 1 of %: the type word PG of potential  1 selects one Gaussian (as 1G; the words 2G ... 8G "
       "select 2 to 8 Gaussians, PGP the angular potential).",
       [&] { EXPECT_EQ(pt.PotDef_[0].iPotType, 10); }},
      {"the type word PGP", "*PGP 6 6\n 1.0 1.0 0.3\n\n", nullptr, [&] { EXPECT_EQ(pt.PotDef_[0].iPotType, 14); }},
      {"the type word G", "*G 18 18\n 1.0 1.0 0.3\n\n",
       " WARNING! Unknown potential type G in line 1 of %; the run stops at the first energy evaluation.",
       [&] { EXPECT_EQ(pt.PotDef_[0].iPotType, 0); }},
      {"a flag of -1", "*LJ 18 18\n 1.0 3.4\n -1 1\n\n",
       " WARNING! Line 3 of %: the flag -1 of parameter 1 of potential  1 (LJ) is neither 0 nor 1; only 1 marks a "
       "parameter for the fit, so it stays fixed.",
       [&] { EXPECT_EQ(pt.ParOpt[0][0], -1); }},
      {"four atomic numbers for a pair potential", "*LJ ATOMS=(18,18,18,18)\n 1.0 3.4\n\n",
       " WARNING! Line 1 of %: potential  1 (LJ) acts on the atoms of Z1 = 18 and Z2 = 18; the further 2 atomic "
       "number(s) of ATOMS are ignored.",
       [&] { EXPECT_EQ(pt.PotDef_[0].iPotAtoms[3], 18); }},
      {"the centres of a torsion", "*TORS ATOMS=(6,6,6,6) NUMPAR=2\n 1.0 0.0\n\n", nullptr, [] {}},
      {"a cut-off that stands for the default", "*LJ 18 18 CUTOFF=1e-7\n 1.0 3.4\n\n",
       " WARNING! Line 1 of %: the CUTOFF value 1E-7 of potential  1 (LJ) is at most 1e-6 Angstrom, which stands for "
       "the default; the default radius is used.",
       [&] { EXPECT_NEAR(pt.PotCut[0][0], 19.2, 1e-5); }},
      {"a line after the fourth value line", "*LJ 18 18\n 1.0 3.4\n 1 1\n 0.5 3.0\n 2.0 4.0\n 9.9 9.9\n\n",
       " WARNING! Line 6 of %: it follows the four value lines of potential  1 (LJ), which end the block; no reader "
       "takes it and it is ignored.",
       [&] { EXPECT_EQ(pt.ParUb[0][1], 4.0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadAndCheckWarning(c.block, c.warning);
    c.reading();
  }
}

// NUMPAR that leaves out a parameter the energy divides by stops the reading.
TEST_F(PotentialInput, NumparWithoutTheGuptaR0Stops) {
  EXPECT_THROW(Read("*GP 29 29 NUMPAR=2\n 0.0855 1.224\n\n"), RunStop);
}

TEST_F(PotentialInput, ValueWordWithAnExponentSignAlone) {
  // 1.5+3 is 1.5e3 as in a Fortran read; an exponent also makes digits alone
  // read as written, while plain digits stay ten-thousandths.
  Read("*GP 29 29\n1.5+3 -2-1 25 1.224 3.5-2\n\n");
  const std::vector<double> want = {1500.0, -0.2, 0.0025, 1.224, 0.035};
  for (int j = 0; j < 5; ++j) EXPECT_DOUBLE_EQ(gEn.pot.Par[0][j], want[j]) << j;
  EXPECT_THROW(Read("*GP 29 29\n1.5+ 1 1 1 1\n\n"), RunStop);
}

TEST_F(PotentialInput, QuietWithoutReportSwitch) {
  gCtl.run.iPrint = 0;
  Read("*LJ 18 18\n1 1\n\n");
  EXPECT_EQ(gEn.pot.NPot, 1);
  EXPECT_EQ(gEn.pot.iPotHeaderDone, 1);
  EXPECT_EQ(Report(), "");
}

TEST_F(PotentialInput, ErrorsStopTheRun) {
  // ATOMS with one value: the message goes to the report only.
  EXPECT_THROW(Read("*GP ATOMS=(29)\n\n"), RunStop);
  EXPECT_EQ(Report(),
            "\n Force fields/potentials applied:\n\n Gupta potential\n\n\n"
            " *** ERROR! Improper number of atoms in potential  1\n");

  for (const char* text : {"*GP ATOMS=(29,29,29,29,29)\n\n", "*GP 29 X\n\n", "*LJ 18 18\n1.0 ABC\n\n",
                           "*LJ 18 18\n1.0 1.0\n1 1.0\n\n", "*LJ 18 18\n1.0 1.0\n", "*LJ 18 18 NUMPAR=4000\n\n"}) {
    SCOPED_TRACE(text);
    ResetRunState();
    OpenUnit(7, report_);
    EXPECT_THROW(Read(text), RunStop);
  }

  // More than MaxPot potentials.
  ResetRunState();
  std::string many;
  for (int k = 0; k <= MaxPot; ++k) many += "*LJ 18 18\n 1.0 1.0\n\n";
  EXPECT_THROW(Read(many), RunStop);
  EXPECT_EQ(gEn.pot.NPot, MaxPot);
}

TEST_F(PotentialInput, ReaxBlockReachesTheParameterFile) {
  gEn.es.iServer = Server::BuiltIn;
  try {
    Read("*REAX ffield.rps\n");
  } catch (const RunStop&) {
  }
  EXPECT_EQ(gEn.pot.NPot, 1);
  EXPECT_EQ(gEn.pot.iExtPotKind, 4);
  EXPECT_EQ(gEn.pot.iExtPot, 0);
  EXPECT_EQ(gEn.pot.PotDef_[0].iPotType, 4);
  EXPECT_NE(Report().find("\n REAX force field by TORVAN/ReaxFF program\n"), std::string::npos);
}

}  // namespace
}  // namespace torvan
