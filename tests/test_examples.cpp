// The jobs of examples/, each run in a folder of its own as a user runs it,
// their key results checked against the table "Expected results" of
// examples/README.md (the one place of the expected values).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace torvan {
namespace {

namespace fs = std::filesystem;

using testing_files::Lines;
using testing_files::NumberAfter;
using testing_files::ReadFile;

const fs::path kExamples = fs::path(TORVAN_SOURCE_DIR) / "examples";
const std::string kCho = "/usr/share/lammps/potentials/ffield.reax.cho";

std::vector<std::string> Words(const std::string& l) {
  std::istringstream ss(l);
  std::vector<std::string> w;
  for (std::string t; ss >> t;) w.push_back(t);
  return w;
}

std::string Trim(const std::string& s) {
  const size_t a = s.find_first_not_of(" `");
  const size_t b = s.find_last_not_of(" `");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::vector<double> Numbers(const std::string& cell) {
  std::vector<double> v;
  std::stringstream ss(cell);
  for (std::string t; std::getline(ss, t, ',');) v.push_back(std::stod(t));
  return v;
}

// One row of the table: the expected values and their tolerances (one
// tolerance for all, or one per value).
struct Expected {
  std::vector<double> value, tol;
};

// The rows of the table for one example folder, in their order.
std::vector<Expected> ExpectedOf(const std::string& folder) {
  std::vector<Expected> rows;
  for (const std::string& l : Lines(ReadFile(kExamples / "README.md"))) {
    if (l.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    std::stringstream ss(l.substr(1));
    for (std::string c; std::getline(ss, c, '|');) cells.push_back(c);
    if (cells.size() < 4 || Trim(cells[0]) != folder) continue;
    Expected e{Numbers(cells[2]), Numbers(cells[3])};
    if (e.tol.size() == 1) e.tol.assign(e.value.size(), e.tol[0]);
    EXPECT_EQ(e.tol.size(), e.value.size()) << l;
    rows.push_back(e);
  }
  EXPECT_FALSE(rows.empty()) << "no row for " << folder << " in examples/README.md";
  return rows;
}

// Checks the found values against row `row` of the folder's table.
void ExpectResults(const std::string& folder, size_t row, const std::vector<double>& found) {
  const std::vector<Expected> rows = ExpectedOf(folder);
  ASSERT_LT(row, rows.size()) << folder;
  const Expected& e = rows[row];
  ASSERT_EQ(found.size(), e.value.size()) << folder << " row " << row;
  for (size_t i = 0; i < found.size(); ++i)
    EXPECT_NEAR(found[i], e.value[i], e.tol[i]) << folder << " row " << row << " value " << i;
}

// A scratch folder holding copies of example folders (their input files
// only, never results of runs in place), side by side as in examples/.
class Examples {
 public:
  Examples() : root_(job_.path()) {}
  void Copy(const std::string& folder) const {
    fs::create_directories(root_ / folder);
    for (const auto& f : fs::directory_iterator(kExamples / folder)) {
      const std::string ext = f.path().extension().string();
      if (ext == ".inp" || ext == ".sh" || ext == ".in0") fs::copy_file(f.path(), root_ / folder / f.path().filename());
    }
  }
  // Runs a command inside the folder (with TORVAN naming the program and the
  // given PATH prefix); returns its exit status, the console in console.txt.
  int Sh(const std::string& folder, const std::string& command, const std::string& pathFirst = "") const {
    std::string cmd = "cd '" + (root_ / folder).string() + "' && export TORVAN='" + TORVAN_BINARY + "' && ";
    if (!pathFirst.empty()) cmd += "export PATH='" + pathFirst + "':\"$PATH\" && ";
    cmd += command + " >> console.txt 2>&1";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  int Run(const std::string& folder, const std::string& job, const std::string& pathFirst = "") const {
    return Sh(folder, "\"$TORVAN\" " + job, pathFirst);
  }
  std::string Read(const std::string& folder, const std::string& file) const { return ReadFile(root_ / folder / file); }
  std::string Console(const std::string& folder) const { return Read(folder, "console.txt"); }
  fs::path Dir(const std::string& folder) const { return root_ / folder; }

 private:
  testing_files::JobDir job_;
  fs::path root_;
};

// Energy of a structure's last summary row (index, name, atoms, cycles, E, ...).
double SummaryEnergy(const std::string& report, const std::string& name) {
  double E = NAN;
  for (const std::string& l : Lines(report)) {
    const std::vector<std::string> w = Words(l);
    if (w.size() > 5 && w[1] == name && w[0].find_first_not_of("0123456789") == std::string::npos) E = std::stod(w[4]);
  }
  EXPECT_FALSE(std::isnan(E)) << "no summary row of " << name;
  return E;
}

// Energy of entry k (0-based) of an LM file.
double LmEnergy(const std::string& lm, size_t k) {
  const std::string key = "OptFunction value:";
  size_t seen = 0;
  for (const std::string& l : Lines(lm))
    if (l.find(key) != std::string::npos && seen++ == k) return NumberAfter(l, key);
  ADD_FAILURE() << "LM file without entry " << k;
  return NAN;
}

bool HaveLmp() { return std::system("command -v lmp > /dev/null 2>&1") == 0; }

#define NEED_CHO() \
  if (!fs::exists(kCho)) GTEST_SKIP() << kCho << " not found (install lammps-data)"

// Jobs whose key results are the energies of their structures' summary rows.
struct SummaryCase {
  const char* folder;
  const char* job;
  std::vector<std::string> structures;
  bool lammps = false;  // runs LAMMPS through tools/lmp_serial.exe
  bool cho = false;     // needs a copy of ffield.reax.cho
};

void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.folder; }

class SummaryExample : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryExample, GivesItsEnergies) {
  const SummaryCase& c = GetParam();
  if (c.lammps && !HaveLmp()) GTEST_SKIP() << "lmp not found (tools/setup.sh installs LAMMPS)";
  if (c.cho && !fs::exists(kCho)) GTEST_SKIP() << kCho << " not found (install lammps-data)";
  Examples ex;
  ex.Copy(c.folder);
  if (c.cho) fs::copy_file(kCho, ex.Dir(c.folder) / "ffield.reax.cho");
  ASSERT_EQ(ex.Run(c.folder, c.job, c.lammps ? std::string(TORVAN_SOURCE_DIR) + "/tools" : ""), 0)
      << ex.Console(c.folder);
  const std::string out = ex.Read(c.folder, std::string(c.job) + ".out");
  std::vector<double> E;
  for (const std::string& s : c.structures) E.push_back(SummaryEnergy(out, s));
  ExpectResults(c.folder, 0, E);
}

INSTANTIATE_TEST_SUITE_P(Example, SummaryExample,
                         ::testing::Values(SummaryCase{"lj13", "lj13", {"LJ13"}},
                                           SummaryCase{"cu_gupta", "cu_gupta", {"CU6SP", "CU6OPT"}},
                                           SummaryCase{"cu_eam", "cu2", {"CU2SP", "CU2OPT"}, true},
                                           SummaryCase{"reaxff", "methanol", {"CH3OHSP", "CH3OHOPT"}, false, true}),
                         [](const ::testing::TestParamInfo<SummaryCase>& i) { return std::string(i.param.folder); });

TEST(Example, Zscan) {
  Examples ex;
  ex.Copy("zscan");
  ASSERT_EQ(ex.Run("zscan", "zscan"), 0) << ex.Console("zscan");
  double E = NAN;
  for (const std::string& l : Lines(ex.Read("zscan", "H2O.opt"))) {
    const std::vector<std::string> w = Words(l);
    if (w.size() > 7 && w[0] == "1" && w[1] == "0" && w[2] == "0" && w[3] == "0") E = std::stod(w[7]);
  }
  ExpectResults("zscan", 0, {E});
}

// The optimised cell length (the last cell block of CU4.opt) and the energy
// per atom (minus the atomization energy of the closing table).
TEST(Example, CuFcc) {
  Examples ex;
  ex.Copy("cu_fcc");
  ASSERT_EQ(ex.Run("cu_fcc", "cu_fcc"), 0) << ex.Console("cu_fcc");
  double a = NAN, Ea = NAN;
  for (const std::string& l : Lines(ex.Read("cu_fcc", "CU4.opt"))) {
    if (l.rfind(" Unit cell,  A :", 0) == 0) a = NumberAfter(l, ":");
    if (l.rfind(" Atomization energy", 0) == 0) Ea = NumberAfter(l, ":");
  }
  ExpectResults("cu_fcc", 0, {a, -Ea});
}

TEST(Example, Irc) {
  Examples ex;
  ex.Copy("irc");
  ASSERT_EQ(ex.Run("irc", "saddles"), 0) << ex.Console("irc");
  std::vector<double> ends;
  for (const char* s : {"LJ4", "LJ5", "LJ3"})
    for (const std::string& l : Lines(ex.Read("irc", std::string(s) + ".opt")))
      if (l.find(" direction: Final energy=") != std::string::npos)
        ends.push_back(std::stod(l.substr(l.find('=') + 1)));
  ExpectResults("irc", 0, ends);
}

TEST(Example, ParoptSqp) {
  Examples ex;
  ex.Copy("paropt_sqp");
  ASSERT_EQ(ex.Run("paropt_sqp", "ljfit"), 0) << ex.Console("paropt_sqp");
  // The last line " X:  eps  sigma  F = ..." holds the fitted set.
  std::vector<double> X;
  for (const std::string& l : Lines(ex.Read("paropt_sqp", "ljfit.out")))
    if (l.rfind(" X:", 0) == 0 && l.find("F =") != std::string::npos) {
      const std::vector<std::string> w = Words(l.substr(3, l.find("F =") - 3));
      X.clear();
      for (const std::string& t : w) X.push_back(std::stod(t));
    }
  ExpectResults("paropt_sqp", 0, X);
}

TEST(Example, ParoptAbc) {
  Examples ex;
  ex.Copy("paropt_abc");
  ASSERT_EQ(ex.Run("paropt_abc", "gupta"), 0) << ex.Console("paropt_abc");
  // The line after "LMparameters   1" holds the best set.
  const std::vector<std::string> lm = Lines(ex.Read("paropt_abc", "gupta.lm"));
  std::vector<double> X;
  for (size_t i = 0; i + 1 < lm.size(); ++i) {
    const std::vector<std::string> w = Words(lm[i]);
    if (w.size() > 1 && w[0] == "LMparameters" && w[1] == "1") {
      for (const std::string& t : Words(lm[i + 1])) X.push_back(std::stod(t));
      break;
    }
  }
  ExpectResults("paropt_abc", 0, X);
}

TEST(Example, ReaxffFit) {
  NEED_CHO();
  Examples ex;
  ex.Copy("reaxff_fit");
  ASSERT_EQ(ex.Sh("reaxff_fit", "sh prepare.sh"), 0) << ex.Console("reaxff_fit");
  ASSERT_EQ(ex.Run("reaxff_fit", "h2fit"), 0) << ex.Console("reaxff_fit");
  const std::string out = ex.Read("reaxff_fit", "h2fit.out");
  double X = NAN;
  for (const std::string& l : Lines(out))
    if (l.rfind(" X:", 0) == 0 && l.find("F =") != std::string::npos) X = std::stod(l.substr(3));
  ExpectResults("reaxff_fit", 0, {X, SummaryEnergy(out, "H2")});
}

// Global searches whose key result is the lowest entry of their list of minima.
struct SearchCase {
  const char* folder;
  const char* job;
  const char* lmFile;
};

void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.folder; }

class SearchExample : public ::testing::TestWithParam<SearchCase> {};

TEST_P(SearchExample, ReachesItsLowestMinimum) {
  const SearchCase& c = GetParam();
  Examples ex;
  ex.Copy(c.folder);
  ASSERT_EQ(ex.Run(c.folder, c.job), 0) << ex.Console(c.folder);
  ExpectResults(c.folder, 0, {LmEnergy(ex.Read(c.folder, c.lmFile), 0)});
}

INSTANTIATE_TEST_SUITE_P(Example, SearchExample,
                         ::testing::Values(SearchCase{"abc_lj13", "abc_lj13", "abc_lj13.lm"},
                                           SearchCase{"abc_lj38", "abc_lj38", "abc_lj38.lm"},
                                           SearchCase{"mmc", "mmc", "mmc.lm-AR13"}),
                         [](const ::testing::TestParamInfo<SearchCase>& i) { return std::string(i.param.folder); });

TEST(Example, Growth) {
  Examples ex;
  ex.Copy("growth");
  ASSERT_EQ(ex.Run("growth", "growth"), 0) << ex.Console("growth");
  // Rows of growth.gro: i, atoms, N**(-1/3), E, ...
  std::vector<double> E;
  for (const std::string& l : Lines(ex.Read("growth", "growth.gro"))) {
    const std::vector<std::string> w = Words(l);
    if (w.size() > 4 && w[0].find_first_not_of("0123456789") == std::string::npos) E.push_back(std::stod(w[3]));
  }
  ExpectResults("growth", 0, E);
}

// ANALYS reads the list of minima that the ABC example leaves in its folder.
TEST(Example, Analys) {
  Examples ex;
  ex.Copy("abc_lj13");
  ex.Copy("analys");
  ASSERT_EQ(ex.Run("abc_lj13", "abc_lj13"), 0) << ex.Console("abc_lj13");
  ASSERT_EQ(ex.Run("analys", "analys"), 0) << ex.Console("analys");
  const std::string out = ex.Read("analys", "analys.out");
  double n = NAN;
  std::vector<double> E;
  bool table = false;
  for (const std::string& l : Lines(out)) {
    const std::vector<std::string> w = Words(l);
    if (l.find("unique LM structures") != std::string::npos && w.size() > 2) n = std::stod(w[2]);
    if (l.rfind(" Non-equivalent LM structures", 0) == 0)
      table = true;
    else if (table && l.find("Histogram") != std::string::npos)
      table = false;
    else if (table && w.size() > 3 && w[0].find_first_not_of("0123456789") == std::string::npos)
      E.push_back(std::stod(w[2]));
  }
  ASSERT_FALSE(E.empty()) << out;
  EXPECT_TRUE(fs::exists(ex.Dir("analys") / "abc_lj13.lm.slm"));  // in the job's folder
  EXPECT_FALSE(fs::exists(ex.Dir("abc_lj13") / "abc_lj13.lm.slm"));
  ExpectResults("analys", 0, {n, E.front(), E.back()});
}

}  // namespace
}  // namespace torvan
