// Report of the limited-memory BFGS method for every class of IPRINT setting,
// checked line by line against the printing rules on Rosenbrock's function.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "control/units.h"
#include "localopt/lbfgs.h"
#include "localopt/state.h"

namespace torvan {
namespace {

namespace fs = std::filesystem;

double Rosenbrock(const double* x, double* g) {
  const double a = x[1] - x[0] * x[0], b = 1.0 - x[0];
  g[0] = -400.0 * x[0] * a - 2.0 * b;
  g[1] = 200.0 * a;
  return 100.0 * a * a + b * b;
}

// Runs the minimisation as the local optimiser does, with its line-search
// settings, reporting on a private unit; returns the report lines.
std::vector<std::string> PrintedRun(int p1, int p2, int& iters) {
  const int unit = 61;
  const fs::path dir = fs::temp_directory_path() / ("torvan_mustshow_" + std::to_string(::getpid()) + "_" +
                                                    std::to_string(p1) + "_" + std::to_string(p2));
  fs::create_directories(dir);
  const std::string path = (dir / "out.txt").string();
  OpenUnit(unit, path);
  gLoc.lsp = LineSearchParams{};
  gLoc.lsp.iPrintUnit = gLoc.lsp.iErrUnit = unit;
  gLoc.lsp.GTOL = 0.5;
  gLoc.lsp.StepMin = 1e-12;
  gLoc.lsp.StepMax = 1e12;
  const int iprint[2] = {p1, p2};
  std::vector<double> x = {-1.2, 1.0}, g(2), w(15 * 2 + 14), diag(2);
  int iflag = 0;
  for (int icall = 1; icall <= 10000; ++icall) {
    const double f = Rosenbrock(x.data(), g.data());
    LimitedMemoryBFGS(2, 5, x.data(), f, g.data(), false, diag.data(), iprint, 1e-6, 1e-12, w.data(), iflag);
    if (iflag <= 0) break;
  }
  EXPECT_EQ(iflag, 0);
  iters = LbfgsState().ITER;
  CloseUnit(unit);
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string s; std::getline(in, s);) lines.push_back(s);
  fs::remove_all(dir);
  gLoc.lsp = LineSearchParams{};
  return lines;
}

// One token per report line: "I<iter>" an iteration line, "X", "FX", "G" the
// vector titles, "v" a line of values, "H" the column header, "" an empty
// line, "C1"/"C2" the closing lines.
std::vector<std::string> Tokens(const std::vector<std::string>& lines) {
  // The trailing blanks of the last field are not written.
  static const std::regex iterLine(R"(^ *(\d+) +\d+    [ -]\d\.\d{3}D[+-]\d\d  [ -]\d\.\d{3}D[+-]\d\d  [ -]\d\.\d{3}D[+-]\d\d$)");
  static const std::regex values(R"(^(  [ -]\d\.\d{3}D[+-]\d\d)+$)");
  std::vector<std::string> t;
  for (const auto& s : lines) {
    std::smatch m;
    if (s.empty()) t.push_back("");
    else if (s == " VECTOR X= ") t.push_back("X");
    else if (s == " FINAL POINT X= ") t.push_back("FX");
    else if (s == " GRADIENT VECTOR G= ") t.push_back("G");
    else if (s == "     I     NFN    FUNC        GNORM       STEPLENGTH") t.push_back("H");
    else if (s == " THE MINIMIZATION TERMINATED WITHOUT DETECTING ERRORS.") t.push_back("C1");
    else if (s == " IFLAG = 0") t.push_back("C2");
    else if (std::regex_match(s, values)) t.push_back("v");
    else if (std::regex_match(s, m, iterLine)) t.push_back("I" + m[1].str());
    else t.push_back("?" + s);
  }
  return t;
}

// The printing rules, written out for a run of K iterations.
std::vector<std::string> Expected(int p1, int p2, int K) {
  std::vector<std::string> e;
  if (p1 < 0) return e;
  if (p2 >= 1) e.insert(e.end(), {"X", "v", "G", "v"});
  for (int it = 1; it <= K; ++it) {
    const bool fin = it == K;
    bool reported, line;
    if (p1 == 0) {
      reported = it == 1 || fin;
      line = true;
      if (fin && p2 > 1) e.insert(e.end(), {"", "H", ""});
    } else {
      reported = (it - 1) % p1 == 0 || fin;
      line = p2 > 1 && it > 1;
    }
    if (!reported) continue;
    if (line) e.push_back("I" + std::to_string(it));
    if (p2 == 2 || p2 == 3) e.insert(e.end(), {fin ? "FX" : "X", "v"});
    if (p2 == 3) e.insert(e.end(), {"G", "v"});
  }
  e.insert(e.end(), {"", "C1", "C2"});
  return e;
}

TEST(LbfgsPrinting, EveryIprintClassFollowsTheRules) {
  for (int p1 : {-1, 0, 1, 2, 3, 7})
    for (int p2 : {0, 1, 2, 3}) {
      SCOPED_TRACE("IPRINT = (" + std::to_string(p1) + ", " + std::to_string(p2) + ")");
      int K = 0;
      const auto lines = PrintedRun(p1, p2, K);
      ASSERT_GT(K, 8);
      EXPECT_EQ(Tokens(lines), Expected(p1, p2, K));
    }
}

TEST(LbfgsPrinting, IterationLineLayout) {
  // ITER in 6 columns, a blank, NFUN in 6 columns, 4 blanks, then F, GNORM
  // and STP in 10 columns of exponent form with a D exponent, 2 blanks apart.
  int K = 0;
  const auto lines = PrintedRun(0, 0, K);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].substr(0, 17), "     1      3    ");
  EXPECT_EQ(lines[0].size(), 17u + 3u * 10u + 2u * 2u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(lines[0].substr(17 + 12 * k + 6, 1), "D") << k;
  EXPECT_EQ(lines[1].substr(0, 6), std::string(6 - std::to_string(K).size(), ' ') + std::to_string(K));
  EXPECT_EQ(lines[1].substr(6, 1), " ");
}

}  // namespace
}  // namespace torvan
