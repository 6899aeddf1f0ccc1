// Structure discrepancy: keywords of the structure lines read from a job
// input, weights, the energy, frequency and Z-matrix terms, failing
// expressions, and the report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "control/input.h"
#include "control/linefile.h"
#include "control/optvec.h"
#include "control/process.h"
#include "control/runstate.h"
#include "control/state.h"
#include "control/units.h"
#include "control/zmatrix.h"
#include "energy/state.h"
#include "localopt/state.h"
#include "paropt/discrepancy.h"
#include "paropt/state.h"
#include "test_files.h"

namespace torvan {
namespace {

namespace fs = std::filesystem;
using testing_files::ConsoleCapture;
using testing_files::ReadFile;
using testing_files::WriteFile;

class Discrepancy : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    dir_ = fs::temp_directory_path() / ("torvan_discr_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    OpenUnit(6, (dir_ / "unit6.txt").string());
    OpenUnit(7, (dir_ / "job.out").string());
  }
  void TearDown() override {
    CloseUnit(6);
    CloseUnit(7);
    JobInput().Close();
    ResetRunState();
    fs::remove_all(dir_);
  }
  // Reads a job input given as text.
  void Read(const std::string& text) {
    WriteFile(dir_ / "job.inp", text);
    ASSERT_TRUE(JobInput().Open((dir_ / "job.inp").string()));
    ReadJobInput(0);
    JobInput().Close();
  }
  static DiscrepancyRecord Compute(int istr, double E, double GeoDiscr) {
    gCtl.cur.NAt = gCtl.store.s[istr].StrNAt;
    return StructureDiscrepancy(istr, E, GeoDiscr);
  }
  std::string Unit6() {
    Unit(6).flush();
    return ReadFile(dir_ / "unit6.txt");
  }
  std::string Report() {
    Unit(7).flush();
    return ReadFile(dir_ / "job.out");
  }
  fs::path dir_;
};

struct Expect {
  double E, GeoDiscr;
  double Ediscr, Fdiscr, Discrep, Wt, Wg, We;
};

TEST_F(Discrepancy, KeywordsOfTheStructureLines) {
  Read(
      "@S1 SP\nAr 0 0 0\n\n"
      "@S2 SP WEIGHT=2 EDISCREP=(E,-12.5)\nAr 0 0 0\n\n"
      "@S3 SP WEIGHT=(1,0,5) EDISCREP=(E,-12.5)\nAr 0 0 0\n\n"
      "@S4 SP SAVE=(E0=E,HALF=E0/2)\nAr 0 0 0\n\n"
      "@S5 SP EDISCREP=(E-E0,HALF)\nAr 0 0 0\n\n"
      "@S6 SP FDISCREP=(F7,1650)\nAr 0 0 0\n\n"
      // The last line wins for WEIGHT and EDISCREP.
      "@S7 SP WEIGHT=(3,0) EDISCREP=(1,2)\n@ WEIGHT=4 EDISCREP=(E,1)\nAr 0 0 0\n\n"
      // Nothing after a blank structure line is scanned.
      "@S8 SP EDISCREP=(E,0)\n@\n@ WEIGHT=10\nAr 0 0 0\n\n"
      // Within a line SAVE comes first, whatever the order written.
      "@S9 SP EDISCREP=((E-ZERO)) SAVE=(ZERO=E)\nAr 0 0 0\n\n");
  ASSERT_EQ(gCtl.store.nstr, 9);
  const std::vector<Expect> cases = {
      {-10.0, 0.25, 0.0, 0.0, 0.25, 1, 1, 1},
      {-10.0, 0.25, 6.25, 0.0, 13.0, 2, 1, 1},
      {-10.0, 0.25, 6.25, 0.0, 31.25, 1, 0, 5},
      {-10.0, 0.0, 0.0, 0.0, 0.0, 1, 1, 1},
      {-9.0, 0.0, 36.0, 0.0, 36.0, 1, 1, 1},  // (-9 - -10 - -5)^2
      {-1.0, 0.0, 0.0, 0.0, 0.0, 1, 1, 1},
      {3.0, 1.0, 4.0, 0.0, 16.0, 4, 0, 1},  // Wg = 0 from the first line
      {2.0, 0.0, 4.0, 0.0, 4.0, 1, 1, 1},
      {7.0, 0.0, 0.0, 0.0, 0.0, 1, 1, 1},  // E - ZERO with ZERO = E; one expression, E2 blank
  };
  ConsoleCapture cap;  // S9's missing second expression is reported
  for (int i = 0; i < static_cast<int>(cases.size()); ++i) {
    SCOPED_TRACE(gCtl.store.s[i].StrName);
    const Expect& c = cases[i];
    const DiscrepancyRecord d = Compute(i, c.E, c.GeoDiscr);
    EXPECT_DOUBLE_EQ(d.Ediscr, c.Ediscr);
    EXPECT_EQ(d.Fdiscr, c.Fdiscr);
    EXPECT_DOUBLE_EQ(d.Discrep, c.Discrep);
    EXPECT_EQ(d.Wt, c.Wt);
    EXPECT_EQ(d.Wg, c.Wg);
    EXPECT_EQ(d.We, c.We);
    EXPECT_EQ(d.Vdiscr, 0.0);
    EXPECT_EQ(d.GeoDiscr, c.GeoDiscr);
    // The record keeps the same ten values.
    EXPECT_EQ(gCtl.store.s[i].rec.Discrep, d.Discrep);
    EXPECT_EQ(gCtl.store.s[i].rec.We, d.We);
  }
  EXPECT_EQ(cap.Text(), " Error: expression being evaluated is empty\n");
  // Nothing is reported with iOutMode 0.
  EXPECT_EQ(Unit6(), "");
}

TEST_F(Discrepancy, FailingExpressionCountsAsZeroAndWarnsOnce) {
  Read("@BAD SP EDISCREP=(UNDEF,-1.5) SAVE=(Y=1/0)\nAr 0 0 0\n\n@GOOD SP EDISCREP=(E,-1)\nAr 0 0 0\n\n");
  gCtl.run.iPrint = 0;  // the warnings come whatever the report switch says
  ConsoleCapture cap;
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_EQ(Compute(0, -1.0, 0.0).Ediscr, 2.25);
    EXPECT_EQ(Compute(1, -1.0, 0.0).Ediscr, 0.0);
  }
  EXPECT_EQ(Report(),
            " WARNING! Structure BAD: SAVE assignment Y=1/0 fails (error code 10); Y keeps its previous value\n"
            " WARNING! Structure BAD: EDISCREP expression UNDEF fails (error code 4) and counts as 0.0\n");
  // The evaluator's own message comes at every evaluation.
  std::string one = " Error in expression 1/0\n Division by zero\n\n Error: symbol UNDEF not in symbol table\n\n";
  EXPECT_EQ(cap.Text(), one + one + one);
}

// Z-matrix term from a Z-matrix as read; the optimised values are set by hand.
TEST_F(Discrepancy, ZMatrixVariablesWithDefaultAndGivenWeights) {
  Read(
      "@HOOH COORD=GZ FOPT\nH\nO 1 R1\nO 2 R2 1 A\nH 3 R1 2 A 1 D\nVARIABLES\nR1 0.96\nR2 1.45\nA 105.0\nD 60.0\n"
      "CONSTANTS\nC 1.0\n\n"
      "@H2O COORD=GZ FOPT VDISCREP=(-1,2)\nO\nH 1 R\nH 1 R 2 A\nVARIABLES\nR 0.96\nA 104.5\n\n"
      "@AR2 SP VDISCREP=(5,5)\nAr 0 0 0\nAr 0 0 3\n\n"
      "@H2OXY COORD=GZ FOPT\nO\nH 1 R\nH 0 XH YH 0.0\nVARIABLES\nR 0.96\nXH -0.24\nYH 0.93\n\n");
  ASSERT_EQ(gCtl.store.nstr, 4);
  const auto shift = [](int istr, const std::vector<std::pair<std::string, double>>& d) {
    LoadZMatrix(istr);
    ZMatrix& zm = gCtl.zmat;
    for (const auto& [name, dv] : d)
      for (int v = 0; v < zm.nvars; ++v)
        if (zm.VarName[v] == name) zm.VarVal[v] += dv;
  };
  // Lengths weigh 100, angles and dihedrals 1; R1 stands in two rows, A in two.
  shift(0, {{"R1", 0.01}, {"R2", 0.02}, {"A", 1.0}, {"D", 3.0}});
  EXPECT_NEAR(Compute(0, 0.0, 0.0).Vdiscr, 2 * 100 * 1e-4 + 100 * 4e-4 + 2 * 1.0 + 9.0, 1e-12);
  // Variable 1 (R, twice) keeps the default, variable 2 (the angle A) weighs 2.
  shift(1, {{"R", -0.01}, {"A", 2.0}});
  const DiscrepancyRecord d = Compute(1, 0.0, 0.5);
  EXPECT_NEAR(d.Vdiscr, 2 * 100 * 1e-4 + 2 * 4.0, 1e-12);
  EXPECT_NEAR(d.Discrep, d.Vdiscr + 0.5, 1e-12);
  // A Cartesian structure has no Z-matrix term.
  EXPECT_EQ(Compute(2, 0.0, 0.0).Vdiscr, 0.0);
  // Every value of a Cartesian row is a length.
  shift(3, {{"XH", 0.1}, {"YH", -0.1}});
  EXPECT_NEAR(Compute(3, 0.0, 0.0).Vdiscr, 100 * 0.01 + 100 * 0.01, 1e-12);
}

TEST_F(Discrepancy, ReportOfOneStructure) {
  Read("@AR2.REF SP WEIGHT=(2,1,3) EDISCREP=(E,-0.9)\nAr 0 0 0\nAr 0 0 1.1\n\n");
  gCtl.store.s[0].rec.OptCyc = 12;
  gCtl.store.s[0].rec.OptGnorm = 1.5e-6;
  gCtl.run.iOutMode = 1;
  Compute(0, -1.0, 0.125);
  const std::string golden = fs::path(TORVAN_TEST_DATA) / "paropt" / "discrepancy_report.golden";
  EXPECT_EQ(Unit6(), ReadFile(golden));
}

// A dimer at the LJ minimum with frequencies: six of them, so F7 is 0, and
// its one stretch is sqrt(k/mu) with k = 36 2^(2/3) epsilon / sigma^2.
TEST_F(Discrepancy, FrequencySymbolsOfADimer) {
  const double r = std::pow(2.0, 1.0 / 6.0);
  Read(
      "*LJ 18 18\n 1.0 1.0\n\n@DIMER SP FREQ FDISCREP=(F7,1650) SAVE=(HIGH=FH,SUM=FS,MEAN=FA,LOW=F1)\nAr 0 0 0\nAr 0 "
      "0 " +
      std::to_string(r) + "\n\n");
  gCtl.run.iTask = RunTask::GeoOpt;
  gCtl.run.iPrint = 0;
  double F = 0.0;
  ProcessStructures(0, nullptr, F);
  ASSERT_EQ(gLoc.vib.Freq.size(), 6u);
  EXPECT_DOUBLE_EQ(F, 1e-4 * 1650.0 * 1650.0);
  EXPECT_DOUBLE_EQ(gCtl.store.s[0].rec.Fdiscr, 1e-4 * 1650.0 * 1650.0);
  const double k = 36.0 * std::pow(2.0, 2.0 / 3.0), mu = 39.948 / 2.0;
  double high = 0.0, sum = 0.0, mean = 0.0, low = 0.0;
  GetSymbol_R8("HIGH", high);
  GetSymbol_R8("SUM", sum);
  GetSymbol_R8("MEAN", mean);
  GetSymbol_R8("LOW", low);
  EXPECT_NEAR(high, 108.516 * std::sqrt(k / mu), 1e-3 * high);
  double s = 0.0;
  for (double f : gLoc.vib.Freq) s += f;
  EXPECT_EQ(sum, s);
  EXPECT_EQ(mean, s / 6.0);
  EXPECT_EQ(low, gLoc.vib.Freq[0]);
}

}  // namespace
}  // namespace torvan
