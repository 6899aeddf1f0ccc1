// Start-up: file names, run identity, banner, timers, and whole runs of the
// program for the start and the end of a job.
#include <gtest/gtest.h>

#include "test_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control/input.h"
#include "control/program.h"
#include "control/random.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/units.h"
#include "line_pattern.h"

namespace fs = std::filesystem;

namespace torvan {
namespace {

using testing_files::ReadFile;

using testing_files::Lines;

using testing_files::Pattern;
using testing_files::RunProgram;

// A fresh working directory per test.
using TempDir = testing_files::JobDir;

// The cases fix the rule: the new extension replaces everything from the last dot of the file
// name, whatever its length (job.input gives job.out), and is appended when there is no dot. A dot
// in a folder name does not count, so dir.v2/run keeps its folder whole, while a name that is only
// an extension is replaced entirely. Trailing blanks of both arguments are dropped.
TEST(ChangeExtension, BaseNameRule) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"h2o", ".inp", "h2o.inp"},
      {"h2o.inp", ".inp", "h2o.inp"},
      {"h2o.inp", ".out", "h2o.out"},
      {"h2o", ".out", "h2o.out"},
      {"job.input", ".out", "job.out"},
      {"job.inp", ".lm", "job.lm"},
      {"dir.v2/run", ".out", "dir.v2/run.out"},
      {"dir.v2/run.inp", ".gro", "dir.v2/run.gro"},
      {"", ".inp", ".inp"},
      {".inp", ".out", ".out"},
      {"Ar13   ", ".gpt  ", "Ar13.gpt"},
  };
  for (const auto& [name, ext, result] : cases) {
    SCOPED_TRACE(std::string(name) + " + " + ext);
    EXPECT_EQ(ChangeExtension(name, ext), result);
  }
  // Files named after a structure keep the whole name.
  EXPECT_EQ(StructureFileName("", "AU20.B3", ".opt"), "AU20.B3.opt");
  EXPECT_EQ(StructureFileName("", "Ar13   ", ".gpt"), "Ar13.gpt");
  EXPECT_EQ(StructureFileName(FolderOf("runs/a.b/h2o.inp"), "AU20.B3", ".opt"), "runs/a.b/AU20.B3.opt");
  // A bare file name has an empty folder, the same value the first two StructureFileName calls
  // pass to get a name without a path.
  EXPECT_EQ(FolderOf("h2o.inp"), "");
}

TEST(RunID, LayoutAndScaling) {
  // The ID joins the date without its century, the time without its fraction and six digits of the
  // draw: 0.123456 gives 123456.
  EXPECT_EQ(MakeRunID("20261214", "120850.123", 0.123456), "261214-120850-123456");
  // A draw below 1e-6 is scaled by 1e6 before its digits are taken.
  EXPECT_EQ(MakeRunID("20261214", "120850.123", 0.0000004), "261214-120850-400000");
  // A zero draw stays zero however it is scaled, and must still fill all six digits.
  EXPECT_EQ(MakeRunID("20260101", "000000.000", 0.0), "260101-000000-000000");
}

TEST(Timer, ModesAndIllegalNumber) {
  // Starting from -1 makes the zero expected after Restart proof that the call wrote to t.
  double t = -1.0;
  Timer(2, TimerAction::Restart, kJobReport, t);
  EXPECT_EQ(t, 0.0);
  Timer(2, TimerAction::Elapsed, kJobReport, t);
  EXPECT_GE(t, 0.0);
  EXPECT_LT(t, 60.0);
  // A timer number outside the range, above or below it, ends in a RunStop exception for Elapsed
  // and Restart alike.
  EXPECT_THROW(Timer(6, TimerAction::Elapsed, kJobReport, t), RunStop);
  EXPECT_THROW(Timer(0, TimerAction::Restart, kJobReport, t), RunStop);

  TempDir dir;
  ASSERT_TRUE(OpenUnit(7, (dir.path() / "r.out").string()));
  Timer(kRunTimer, TimerAction::PrintDate, kJobReport, t);
  // The unit is closed before the file is read back, so that text still buffered has reached the
  // disk.
  CloseUnit(7);
  const std::string text = ReadFile(dir.path() / "r.out");
  // Two empty lines, the date line with the time from column 63, an empty line.
  const Pattern layout(R"(\n\n Date:[ \d]\d/[ \d]\d/\d{4} {46}Time:[ \d]\d:[ \d]\d:[ \d]\d\.[ \d]\d\n\n)");
  // The 6 characters of " Date:", 10 of the date and 46 blanks put "Time:" in column 63.
  EXPECT_TRUE(layout.Matches(text)) << text;
}

TEST(PhysConst, Values) {
  const PhysConst p = InitPhysConstants();
  // These are exact comparisons, so a change in the last digit of a constant fails. AngToBohr is
  // the reciprocal of BohrRadius, 1 / 0.52917721067, and the two must change together.
  EXPECT_EQ(p.Pi, 3.141592653589793);
  EXPECT_EQ(p.BohrRadius, 0.52917721067);
  EXPECT_EQ(p.AngToBohr, 1.8897261254578281);
  EXPECT_EQ(p.EvToKcal, 23.060549);
  int nBuild = 0;
  GetBuildNumber(nBuild);
  // The same number stands in the kBanner text below; a new build number has to be entered in both
  // places.
  EXPECT_EQ(nBuild, 4832);
}

TEST(CalculationTime, Layout) {
  TempDir dir;
  ASSERT_TRUE(OpenUnit(7, (dir.path() / "r.out").string()));
  // 180 s is 180 / 60 = 3.00 min and 180 / 3600 = 0.05 h; 180 / 86400 = 0.002 days rounds to 0.00.
  PrintCalculationTime(180.0);
  CloseUnit(7);
  const auto lines = Lines(ReadFile(dir.path() / "r.out"));
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0], " Calculation time:    180.00 sec   =     3.00 min   =   0.05 hrs  =  0.00 days");
}

TEST(Random, ReproducibleFromSeedsAndScriptable) {
  SeedRandom(11, 12);
  std::vector<double> a(5), b(5);
  for (auto& x : a) x = Random01();
  SeedRandom(11, 12);
  for (auto& x : b) x = Random01();
  EXPECT_EQ(a, b);
  for (double x : a) {
    EXPECT_GE(x, 0.0);
    EXPECT_LT(x, 1.0);
  }
  SeedRandom(11, -1);  // a negative second seed takes the first
  const double c = Random01();
  SeedRandom(11, 11);
  EXPECT_EQ(c, Random01());
  // Swapping the seeds must give another stream, so their order matters.
  SeedRandom(12, 11);
  EXPECT_NE(a[0], Random01());
  // A source set here replaces the generator for every draw until an empty function brings the
  // generator back.
  SetRandomSource([] { return 0.25; });
  EXPECT_EQ(Random01(), 0.25);
  SetRandomSource({});
  // Seeding again is needed before comparing with a[0], since the draws above have moved the
  // stream on.
  SeedRandom(11, 12);
  EXPECT_EQ(Random01(), a[0]);
}

// A guard that is active restores the stream and the cached Gaussian partner
// at scope exit, whatever the scope drew or seeded; an inactive one leaves
// the scope's draws in place.
TEST(Random, AGuardRestoresTheStreamAndTheGaussianPartner) {
  // The first Gaussian draw leaves its partner cached. After the scope, the next Gaussian shows
  // whether that partner survived, and the Random01 behind it whether the stream did.
  auto draws = [](bool scope, bool active) {
    SeedRandom(3, 4);
    std::vector<double> v{GaussianDeviate()};
    if (scope) {
      const RandomStreamGuard guard(active);
      SeedRandom(9, 9);
      Random01();
      GaussianDeviate();
    }
    v.push_back(GaussianDeviate());
    v.push_back(Random01());
    return v;
  };
  const std::vector<double> plain = draws(false, false);
  EXPECT_EQ(draws(true, true), plain);
  // Without an active guard the same scope does change the later draws, which shows that the
  // equality above is the guard's work.
  EXPECT_NE(draws(true, false), plain);
}

const char* const kBanner[] = {
    "          *************************************************************",
    "          *                                                           *",
    "          *                    T O R V A N  v.1.5                     *",
    "          *                                                           *",
    nullptr,  // title, centred
    "          *                                                           *",
    "          *                   (build number  4832)                    *",
    "          *                                                           *",
    "          *     Program for cluster structure optimization and        *",
    "          *                potential parameters search                *",
    "          *                                                           *",
};

// A failed ASSERT returns from this helper only, and the calling test carries on. The length check
// comes first because the loop indexes lines without testing the bound.
void ExpectBanner(const std::vector<std::string>& lines) {
  ASSERT_GT(lines.size(), 20u);
  for (size_t i = 0; i < std::size(kBanner); ++i)
    if (kBanner[i]) {
      EXPECT_EQ(lines[i], kBanner[i]) << "banner line " << i + 1;
    }
  // Every banner line is framed in 61 columns after 10 blanks.
  size_t i = 0;
  // The banner ends at the first empty line, so i is left as the number of banner lines and i - 1
  // is the closing row of stars.
  for (; i < lines.size() && !lines[i].empty(); ++i) {
    EXPECT_EQ(lines[i].size(), 71u) << lines[i];
    EXPECT_EQ(lines[i].substr(0, 11), "          *") << lines[i];
    EXPECT_EQ(lines[i].back(), '*') << lines[i];
  }
  // i is unsigned: without this check a short banner would wrap i - 3 to a huge index.
  ASSERT_GE(i, 4u);
  EXPECT_EQ(lines[i - 1], "          *************************************************************");
  EXPECT_EQ(lines[i - 2], "          *                                                           *");
  EXPECT_EQ(lines[i - 3], "          *                      Serial version                       *");
}

TEST(Job, BannerRunIdDateAndCalculationTime) {
  for (const char* arg : {"h2o", "h2o.inp"}) {
    SCOPED_TRACE(arg);
    // Each form of the argument gets its own directory, so the second run cannot pass on the
    // report of the first.
    TempDir dir;
    dir.Write("h2o.inp", "#GEOOPT\n");
    EXPECT_EQ(RunProgram(dir.path(), arg), 0) << ReadFile(dir.path() / "console.txt");
    ASSERT_TRUE(fs::exists(dir.path() / "h2o.out"));
    const std::string report = ReadFile(dir.path() / "h2o.out");
    const auto lines = Lines(report);
    ExpectBanner(lines);
    EXPECT_TRUE(Pattern(R"(\n\n\n Date:[ \d]\d/[ \d]\d/\d{4} {46}Time:)").Finds(report));
    // The 20 characters are three groups of six digits and two hyphens.
    EXPECT_TRUE(Pattern(R"(\n\n Unique 20-digit run ID:\d{6}-\d{6}-\d{6}\n\n)").Finds(report)) << report;
    EXPECT_TRUE(Pattern(R"(\n Calculation time: {3}[ \d]{3}\d\.\d\d sec   = [ \d]{4}\d\.\d\d min   = )"
                        R"([ \d]{2}\d\.\d\d hrs  =[ \d]{2}\d\.\d\d days\n\n\n Date:)")
                    .Finds(report))
        << report;
    // The calculation time is followed by the date line and an empty line.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.back(), "");
    EXPECT_EQ(lines[lines.size() - 2].substr(0, 6), " Date:");
  }
}

TEST(Job, MissingInputIsAnErrorAndCreatesNothing) {
  TempDir dir;
  EXPECT_EQ(RunProgram(dir.path(), "h2o"), 1);
  const std::string console = ReadFile(dir.path() / "console.txt");
  EXPECT_NE(console.find("ERROR!"), std::string::npos) << console;
  EXPECT_NE(console.find("h2o.inp"), std::string::npos) << console;
  // The console capture is the one file expected here; once it is removed, an empty directory
  // proves that no report was created.
  fs::remove(dir.path() / "console.txt");
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // Without an argument: a usage line, a non-zero exit and no file.
  EXPECT_EQ(RunProgram(dir.path(), ""), 1);
  const std::string usage = ReadFile(dir.path() / "console.txt");
  // Searching backwards from position 0 can match only there, so this tests that the usage line
  // opens the output.
  EXPECT_EQ(usage.rfind(" Usage: torvan JOB", 0), 0u) << usage;
  EXPECT_EQ(usage.find("not found"), std::string::npos);
  fs::remove(dir.path() / "console.txt");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(Job, CrLfInputAndStop) {
  TempDir dir;
  dir.Write("job.inp", "#GEOOPT MAXCYC=77\r\n\r\n! comment\r\nstop\r\n#PAROPT\r\n");
  // Exit code 0 also shows that reading ended at the lower-case stop: a #PAROPT task without
  // parameters exits with 1, as the next test checks.
  EXPECT_EQ(RunProgram(dir.path(), "job"), 0) << ReadFile(dir.path() / "console.txt");
  const std::string report = ReadFile(dir.path() / "job.out");
  EXPECT_NE(report.find(" Keyword found:  MAXCYC=77\n"), std::string::npos);
  EXPECT_EQ(report.find("PAROPT"), std::string::npos);
  EXPECT_EQ(report.find('\r'), std::string::npos);
}

TEST(Job, ParOptWithoutParametersStops) {
  TempDir dir;
  dir.Write("fit.inp", "#PAROPT\n");
  EXPECT_EQ(RunProgram(dir.path(), "fit"), 1);
  const std::string console = ReadFile(dir.path() / "console.txt");
  EXPECT_NE(console.find("\n\n *** No parameters specified for optimization! \n"), std::string::npos) << console;
  const std::string report = ReadFile(dir.path() / "fit.out");
  EXPECT_NE(report.find("\n\n Potential parameters to be optimized:    0\n"), std::string::npos) << report;
  // The stop comes after the parameter count is written but before the reference structures and
  // the closing time, so neither appears in the report.
  EXPECT_EQ(report.find("Calculation time"), std::string::npos);
  EXPECT_EQ(report.find("Reference structures"), std::string::npos);

  // An input without any task line runs the same default task.
  dir.Write("empty.inp", "");
  EXPECT_EQ(RunProgram(dir.path(), "empty"), 1);
  EXPECT_NE(ReadFile(dir.path() / "console.txt").find("*** No parameters specified for optimization!"),
            std::string::npos);
}

TEST(Job, GeoOptAndAnalysDispatch) {
  TempDir dir;
  dir.Write("geo.inp", "#GEOOPT\n");
  // A job without structures is no error: it reports a count of 0 and exits normally.
  EXPECT_EQ(RunProgram(dir.path(), "geo"), 0) << ReadFile(dir.path() / "console.txt");
  EXPECT_NE(ReadFile(dir.path() / "geo.out").find("\n Structures to be optimized:     0\n\n"), std::string::npos);

  // ANALYS keeps the case of its file name; a file it cannot analyse stops
  // the run before the calculation time.
  dir.Write("an.inp", "#ANALYS=(FILE=Missing_Run1.lm,NOFREQ) ! no such file\n");
  EXPECT_EQ(RunProgram(dir.path(), "an"), 1);
  const std::string report = ReadFile(dir.path() / "an.out");
  // The echoed keyword ends at its bracket, so the trailing "!" comment is cut off before the line
  // is echoed.
  EXPECT_NE(report.find(" Keyword found:  ANALYS=(FILE=Missing_Run1.lm,NOFREQ)\n"), std::string::npos) << report;
  EXPECT_NE(report.find(" Keyword found:  FILE=Missing_Run1.lm\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("Calculation time"), std::string::npos) << report;
  EXPECT_NE(ReadFile(dir.path() / "console.txt").find("ERROR"), std::string::npos);
}

}  // namespace
}  // namespace torvan
