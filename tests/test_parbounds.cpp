// Bounds of the parameter vector and the parameter tables of the fits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "control/random.h"
#include "control/runstate.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/units.h"
#include "line_pattern.h"
#include "paropt/bounds.h"
#include "test_files.h"

namespace torvan {
namespace {

using testing_files::Pattern;
using testing_files::ReportFile;

// The bounds and the print switch are globals, so each test starts from a reset run state.
// Printing is switched on because the tables stay empty at iPrint 0, as the last block of
// TableForms checks.
class ParBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    gCtl.run.iPrint = 1;
  }
  // Drops the random source a test installed: the lambda in ClampAndDraw captures locals by
  // reference and must not outlive that test.
  void TearDown() override { SetRandomSource({}); }
  // Takes short lists and pads both vectors with zeros to MaxPar, so a parameter beyond the given
  // lists has the bounds [0, 0].
  static void SetBounds(const std::vector<double>& lb, const std::vector<double>& ub) {
    gCtl.par.XLB = lb;
    gCtl.par.XUB = ub;
    gCtl.par.XLB.resize(MaxPar, 0.0);
    gCtl.par.XUB.resize(MaxPar, 0.0);
  }
};

TEST_F(ParBounds, ClampAndDraw) {
  // Equal bounds, ordinary bounds, inverted bounds.
  SetBounds({2.0, 0.0, 5.0}, {2.0, 1.0, 3.0});
  std::vector<double> v = {7.0, -0.5, 4.0};
  // With the inverted bounds 5 and 3 the value 4 lies below the lower and above the upper one; the
  // upper one decides, giving 3.
  ClampToBounds(3, v.data());
  EXPECT_EQ(v, (std::vector<double>{2.0, 0.0, 3.0}));
  v = {1.5, 0.25, std::nan("")};
  ClampToBounds(3, v.data());
  EXPECT_EQ(v[0], 2.0);
  EXPECT_EQ(v[1], 0.25);
  EXPECT_TRUE(std::isnan(v[2]));  // passed through

  const std::vector<double> u = {0.9, 0.25, 0.5};
  size_t next = 0;
  SetRandomSource([&] { return u[next++]; });
  // Each value is lower + u * (upper - lower): 2 + 0.9 * 0 = 2, 0 + 0.25 * 1 = 0.25 and 5 + 0.5 *
  // (3 - 5) = 4. Equal bounds still use up a random number, hence three draws.
  RandomInBounds(3, v.data());
  EXPECT_EQ(next, 3u);
  EXPECT_EQ(v[0], 2.0);
  EXPECT_EQ(v[1], 0.25);
  EXPECT_EQ(v[2], 4.0);  // between the inverted bounds
}

TEST_F(ParBounds, TableForms) {
  // The third parameter has inverted bounds: both tests hold, the upper one wins.
  SetBounds({0.0, 0.0, 6.0, 0.0, 0.0, 0.0}, {4.0, 4.0, 4.0, 4.0, 4.0, 4.0});
  const std::vector<double> v = {1.0, -1.0, 5.0, 0.5, 2.0, 3.0}, scale(6, 0.5);
  {
    ReportFile rep;
    // Five parameters are the most that this table puts on one line; the sixth value of v is left
    // out, and neither bounds nor scales appear.
    PrintParameters(5, -1.25, v.data(), scale.data());
    EXPECT_EQ(rep.Text(), std::string("\n\n") + " X: " + "  1.0000    " + " -1.0000    " + "  5.0000    " +
                              " 0.50000    " + "  2.0000    " + "   F =" + "            -1.25000" + "\n");
  }
  {
    ReportFile rep;
    PrintParameters(6, -1.25, v.data(), scale.data());
    const auto lines = rep.Lines();
    // Three blank lines, six parameter rows, a blank line and the F line.
    ASSERT_EQ(lines.size(), 11u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(lines[k], "");
    const std::string gap(5, ' '), gap10(10, ' ');
    EXPECT_EQ(lines[3], " X(   1 ) =" + std::string("  1.0000    ") + gap + "XLB:" + "  0.0000    " + gap +
                            "XUB:" + "  4.0000    " + gap + "OK        " + gap10 + "X scale:" + "     0.500");
    EXPECT_EQ(lines[4], " X(   2 ) =" + std::string(" -1.0000    ") + gap + "XLB:" + "  0.0000    " + gap +
                            "XUB:" + "  4.0000    " + gap + "X < XLB ! " + gap10 + "X scale:" + "     0.500");
    EXPECT_EQ(lines[5], " X(   3 ) =" + std::string("  5.0000    ") + gap + "XLB:" + "  6.0000    " + gap +
                            "XUB:" + "  4.0000    " + gap + "X > XUB ! " + gap10 + "X scale:" + "     0.500");
    EXPECT_EQ(lines[9], "");
    EXPECT_EQ(lines[10], " F        = -1.2500    ");
  }
  {
    ReportFile rep;
    PrintFinalParameters(1, 0.0, v.data());
    EXPECT_EQ(rep.Text(), std::string("\n\n") + " X: " + "  1.0000    " + "   F =" + "             0.00000\n");
  }
  {
    gCtl.run.iPrint = 0;
    ReportFile rep;
    PrintParameters(6, 0.0, v.data(), scale.data());
    PrintFinalParameters(6, 0.0, v.data());
    EXPECT_EQ(rep.Text(), "");
  }
}

TEST_F(ParBounds, FinalTableHasTenValuesOnOneLineAndNoScaleColumn) {
  SetBounds(std::vector<double>(11, -1.0), std::vector<double>(11, 1.0));
  const std::vector<double> v(11, 0.5);
  {
    ReportFile rep;
    PrintFinalParameters(10, 2.0, v.data());
    const auto lines = rep.Lines();
    ASSERT_EQ(lines.size(), 3u);
    // The label " X: ", ten values of 12 characters, "   F =" and F in 20 characters.
    EXPECT_EQ(lines[2].size(), 4u + 10 * 12 + 6 + 20);
  }
  {
    ReportFile rep;
    PrintFinalParameters(11, 2.0, v.data());
    const auto lines = rep.Lines();
    ASSERT_EQ(lines.size(), 3u + 11 + 2);
    EXPECT_EQ(lines[13], " X(  11 ) =" + std::string(" 0.50000    ") + "     XLB:" + " -1.0000    " +
                             "     XUB:" + "  1.0000    " + "     " + "OK        ");
    EXPECT_EQ(lines[15], " F        =  2.0000    ");
  }
}

TEST_F(ParBounds, CycleTimeLines) {
  double t = 0.0;
  Timer(kRunTimer, TimerAction::Restart, kJobReport, t);
  // The cycle time is the clock minus tprev, so just over 60 s; the call then moves tprev up to
  // the current clock. The pattern's 1.00 min holds while less than about 0.3 s has passed since
  // the restart.
  double tprev = -60.0;  // a cycle that began a minute before the run clock
  ReportFile rep;
  PrintCycleTime(0, tprev);
  EXPECT_GE(tprev, 0.0);
  EXPECT_TRUE(Pattern("\n Calculation time: +[0-9.]+ sec   = +[0-9.]+ min   = +[0-9.]+ hrs  = +[0-9.]+ days"
                      " {17} Cycle time: +60\\.[0-9]{2} sec   = +1\\.00 min\n\n Date:.*Time:.*\n\n")
                  .Matches(rep.Text()))
      << rep.Text();
}

}  // namespace
}  // namespace torvan
