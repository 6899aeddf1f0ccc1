// ReaxFF parameter files: the standard and the sectioned reader, the writer
// in both layouts, the loader of the REAX potential line, and the copy of the
// parameter list into the set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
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
#include "paropt/reaxbest.h"
#include "reaxff/reaxff.h"
#include "reaxff/reaxfiles.h"
#include "reaxff/state.h"
#include "test_files.h"

#include "alloc_counter.h"
#include "lammps_reaxff.h"

namespace torvan {
namespace {

namespace fs = std::filesystem;
using testing_files::Lines;
using testing_files::ReadFile;
using testing_files::RunProgram;
using testing_files::WriteFile;

// Where Debian's lammps-data installs it (md5 8533643a266457373e68880e9b1da5a2).
const fs::path kCho = testing_reax::kChoFile;
#define REQUIRE_CHO() TORVAN_NEED_CHO()

// The last group, 654321, is the part that comes back in the names of the best sets, as in
// ff.rps_best654321, so the tests of those names depend on this value.
constexpr const char* kRunID = "261215-120000-654321";

// A temporary folder of the test, removed with the object.
class TempDir {
 public:
  TempDir() {
    const auto* t = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process number and the names of suite and test keep test processes that run side by side
    // out of each other's folder. Two objects alive in one test would share the path, so a test
    // that needs several creates them one after another.
    path_ = fs::temp_directory_path() /
            ("torvan_reax_" + std::to_string(getpid()) + "_" + t->test_suite_name() + "_" + t->name());
    // A folder left under the same name by an earlier process would bring old files into the test,
    // and some tests depend on a file being absent, such as the .bak copy.
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    // FreshRun leaves the job report open on a file in this folder, so the unit is closed before
    // the folder goes. The next test then starts without a unit that points to a deleted file.
    CloseUnit(kJobReport);
    fs::remove_all(path_);
  }
  const fs::path& path() const { return path_; }
  // Gives a string and not a path, so that a suffix can be added directly: the division binds
  // tighter than the sum, and dir / "ff.rps" + ".RPM" names a file in the folder.
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// Fresh run state; the job report goes to job.out in dir.
void FreshRun(const TempDir& dir, RunTask iTask = RunTask::GeoOpt, double factor = -1.0, int iPrint = 1) {
  // The reset has to come first, because the assignments below set the fields this run needs on
  // top of the cleared state.
  ResetRunState();
  gCtl.run.iTask = static_cast<RunTask>(iTask);
  gCtl.run.ParBoundaryFactor = factor;
  gCtl.run.iPrint = iPrint;
  gCtl.files.RunID = kRunID;
  gCtl.files.Folder = dir.path().string() + "/";  // the job's folder, where derived files go
  // Opened last, once the folder is known. Tests that read job.out in the same process must flush
  // or close this unit first, or the end of the text may still sit in the buffer.
  OpenUnit(kJobReport, dir / "job.out");
}

// Reads the REAX potential line of a job input naming the file; returns the
// potential's NumPar.
int LoadThroughPotentialLine(const TempDir& dir, const std::string& file) {
  // The parameter file goes through a real input line and not straight to a reader, so the choice
  // of the format, the derived names and the filling of the parameter list are run as in a job.
  WriteFile(dir / "job.inp", "*REAX " + file + "\n");
  LineFile& in = JobInput();
  EXPECT_TRUE(in.Open(dir / "job.inp"));
  std::string line;
  in.ReadLine(line);
  ReadPotential(line);
  // The REAX potential is the one added last, hence the index NPot - 1. NumPar counts the rows as
  // loaded, which can be fewer than the rows written, since the writer fills short entries up.
  return gEn.pot.PotDef_[gEn.pot.NPot - 1].NumPar;
}

// Loads a sectioned or standard file into a fresh run.
int LoadFresh(const TempDir& dir, const std::string& file, RunTask iTask = RunTask::GeoOpt, double factor = -1.0) {
  // The run state is rebuilt at each call, so a test may load several files in turn. Whatever it
  // wants to compare across loads must be copied out of gReax first.
  FreshRun(dir, iTask, factor);
  return LoadThroughPotentialLine(dir, file);
}

// The text of the set now loaded: mode 1 gives the sectioned layout, mode 2 the standard one. The
// text " test" ends up in the heading, so comparisons with files written elsewhere leave the
// heading out.
std::string Written(int mode) {
  std::ostringstream os;
  int n = 0;
  WriteReaxParams(os, mode, n, " test");
  return os.str();
}

// Words of a line.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream is(line);
  std::vector<std::string> w;
  for (std::string s; is >> s;) w.push_back(s);
  return w;
}

// Parameter rows of a sectioned file: the lines that are neither empty,
// comments nor section lines.
std::vector<std::vector<std::string>> Rows(const std::string& text) {
  // Splitting a written row gives fixed places: 0 item, 1 value, 2 flag, 3 and 4 bounds, 5 ParNo,
  // 6 OptNo, 7 item again, 8 the exclamation mark, 9 the name. The tests index the words by these
  // places.
  std::vector<std::vector<std::string>> rows;
  for (const std::string& l : Lines(text)) {
    const std::vector<std::string> w = Words(l);
    // The test for an empty line must stand first, since w[0] does not exist there. Rows begin
    // with their item number, so the first character is enough to tell them from comments and
    // section lines.
    if (!w.empty() && w[0][0] != '!' && w[0][0] != '*') rows.push_back(w);
  }
  return rows;
}

// A small standard file: 39 general values (k + 0.25 at position k, 0.1 at
// the bond-order cut-off), H and O, one H-O bond.
std::string TinyStandardFile() {
  std::string s = "tiny set\n 39       ! Number of general parameters\n";
  for (int k = 1; k <= 39; ++k) {
    char buf[64];
    // Ten columns with four decimals, the column field of the general values. Position 30 gets 0.1
    // because the reader multiplies it by 0.01, which gives a cut-off of 0.001.
    std::snprintf(buf, sizeof buf, "%10.4f !g%d\n", k == 30 ? 0.1 : k + 0.25, k);
    s += buf;
  }
  s += "  2    ! Nr of atoms\n  h1\n  h2\n  h3\n"
       " H    0.7853   1.0000   1.0080   1.5904   0.0419   1.0206  -0.1000   1.0000\n"
       "      9.3557   5.0518   1.0000   0.0000 121.1250   5.3200   7.4366   1.0000\n"
       "     -0.1000   0.0000  62.4879   1.9771   3.3517   0.7571   1.0698   0.0000\n"
       "    -15.7683   2.1488   1.0338   1.0000   2.8793   0.0000   0.0000   0.0000\n"
       " O    1.2477   2.0000  15.9990   1.9236   0.0904   1.0503   1.0863   6.0000\n"
       "     10.2127   7.7719   4.0000  36.9573 116.0768   8.5000   8.9989   2.0000\n"
       "      0.9088   1.0003  60.8726  20.4140   3.3754   0.2702   0.9745   0.0000\n"
       "     -3.6141   2.7025   1.0493   4.0000   2.9225   0.0000   0.0000   0.0000\n"
       "  1    ! Nr of bonds\n  b1\n"
       "  1  2 180.4373   0.0000   0.0000  -0.8074   0.0000   1.0000   6.0000   0.5514\n"
       "         1.2490   1.0000   0.0000   1.0000  -0.0657   5.0451   0.0000   0.0000\n"
       "  0    ! Nr of off-diagonal terms\n  0    ! Nr of angles\n  0    ! Nr of torsions\n"
       "  0    ! Nr of hydrogen bonds\n";
  return s;
}

// ------------------------------------------------- ffield.reax.cho converted

TEST(ReaxStandardFile, ChoConvertsToSectionedFile) {
  REQUIRE_CHO();
  TempDir dir;
  fs::copy_file(kCho, dir.path() / "ff.rpm");
  // The count follows from the entries below and the rows of each kind: 39 general, 3 * 32 atom, 6
  // * 16 bond, 3 * 6 off-diagonal, 18 * 7 angle, 26 * 7 torsion and 1 * 4 hydrogen bond rows make
  // 561.
  EXPECT_EQ(LoadFresh(dir, dir / "ff.rpm"), 561);

  const ReaxParFiles& f = gReax.files;
  const ReaxParamSet& s = gReax.set;
  EXPECT_EQ(f.ReaxParFormat, 2);
  EXPECT_EQ(f.NReaxPar, 561);
  EXPECT_EQ(s.Counts(), (ReaxCounts{39, 3, 6, 3, 18, 26, 1}));
  ASSERT_EQ(s.Atom.size(), 3u);
  // Symbols are two characters wide and padded with a blank, so C is "C " and the three together
  // give six characters.
  EXPECT_EQ(s.Atom[0].Symbol + s.Atom[1].Symbol + s.Atom[2].Symbol, "C H O ");
  EXPECT_DOUBLE_EQ(s.Gen.bocutoff, 0.001);
  // Numbers of the file, "n.u." positions included.
  EXPECT_DOUBLE_EQ(s.Gen.nu19, 6.1431);
  EXPECT_DOUBLE_EQ(s.Gen.pcoa3, 2.6962);
  EXPECT_DOUBLE_EQ(s.Atom[1].r0sigma, 0.7853);
  EXPECT_DOUBLE_EQ(s.Atom[0].nu13, 79.5548);
  EXPECT_DOUBLE_EQ(s.Atom[1].nu16, 1.0);
  EXPECT_DOUBLE_EQ(s.Atom[2].nu16, 2.0);
  EXPECT_DOUBLE_EQ(s.Atom[2].pval5, 2.9225);
  // Four type places for every kind of entry; a bond uses the first two and leaves the others
  // zero.
  EXPECT_EQ(ReaxTypes(s.Bond[5]), (std::array<int, 4>{2, 3, 0, 0}));
  EXPECT_DOUBLE_EQ(s.Bond[5].Des, 180.4373);
  EXPECT_DOUBLE_EQ(s.Bond[5].nu12, 1.0);
  EXPECT_DOUBLE_EQ(s.Bond[5].pbo2, 5.0451);
  // Here the zeros at the ends come from the file: they stand for any atom type, and the sectioned
  // file shows them as X. This entry, index 21, is the one written as 22 of 26.
  EXPECT_EQ(ReaxTypes(s.Tors[21]), (std::array<int, 4>{0, 1, 2, 0}));
  EXPECT_DOUBLE_EQ(s.Tors[23].ptor1, -2.5415);
  EXPECT_EQ(ReaxTypes(s.HB[0]), (std::array<int, 4>{3, 2, 3, 0}));
  EXPECT_DOUBLE_EQ(s.HB[0].phb3, 3.0);
  // Pair tables: combination rules, overridden by the off-diagonal entries.
  const ReaxPair& p = s.Pair;
  // The table holds twice the radius of the parameter file. On the diagonal that is twice the
  // atom's own value, and for C-H below it is twice the 1.4 of the off-diagonal entry, in both
  // orders of the pair.
  EXPECT_DOUBLE_EQ(p.PairRvdW[p.Idx(0, 0)], 2 * 1.9133);
  EXPECT_DOUBLE_EQ(p.PairRvdW[p.Idx(0, 1)], 2 * 1.4);
  EXPECT_DOUBLE_EQ(p.PairRvdW[p.Idx(1, 0)], 2 * 1.4);
  EXPECT_DOUBLE_EQ(p.PairDij[p.Idx(2, 1)], 0.0344);
  EXPECT_DOUBLE_EQ(p.PairAlfa[p.Idx(0, 2)], 9.8442);
  // On the diagonal the rule can be checked from one atom type: the product of the two values to
  // the power -1.5. The next two lines check the geometric mean, once for a mixed pair and once
  // where it must return the atom's own value.
  EXPECT_NEAR(p.PairGamma[p.Idx(1, 1)], std::pow(1.0206 * 1.0206, -1.5), 1e-15);
  EXPECT_NEAR(p.PairGammaW[p.Idx(1, 2)], std::sqrt(5.0518 * 7.7719), 1e-15);
  EXPECT_NEAR(p.PairDij[p.Idx(0, 0)], 0.1853, 1e-15);

  // The converted file: every row fixed, OptNo 0, bounds 0.
  EXPECT_EQ(f.ReaxRpsName, dir / "ff.rpm.rps");
  const std::string rps = ReadFile(f.ReaxRpsName);
  const std::vector<std::string> lines = Lines(rps);
  EXPECT_EQ(lines[0], "*VEXAFORMAT REAXX PARAMETERS");
  // The line ends with a date that differs from run to run, so only its beginning is compared:
  // rfind with start position 0 finds the text at the very start or not at all.
  EXPECT_EQ(lines[1].rfind(std::string("! RunID: ") + kRunID + " --  copied from .rpm-file  Date: ", 0), 0u);
  for (const char* golden : {"*GENPAR    39 [ 1 of 1 ]", "*ATOM    2  ( H  )   32      [     2 of     3 ]",
                             "*TORSION    0    1    2    0  ( X  - C  - H  - X  )    7      [    22 of    26 ]",
                             "*HBOND    3    2    3  ( O  - H  ... O  )    4      [     1 of     1 ]",
                             "   30     0.00100    =     0.00000     0.00000      30    0   30     ! bocutoff"})
    EXPECT_EQ(std::count(lines.begin(), lines.end(), golden), 1) << golden;
  const auto rows = Rows(rps);
  ASSERT_EQ(rows.size(), 561u);
  for (size_t k = 0; k < rows.size(); ++k) {
    ASSERT_GE(rows[k].size(), 9u);
    // Flag, both bounds and OptNo are joined into one string, so "=", "0.00000", "0.00000" and "0"
    // must all be right for the match.
    EXPECT_EQ(rows[k][2] + rows[k][3] + rows[k][4] + rows[k][6], "=0.000000.000000") << k;
    // ParNo runs through the whole file from 1 to 561 and does not start again at each section.
    EXPECT_EQ(rows[k][5], std::to_string(k + 1));
  }
  // The unit is still open, so the text is flushed before the file is read.
  Unit(kJobReport).flush();
  const std::string report = ReadFile(dir / "job.out");
  // The message pads the file name with blanks to 255 characters, and the expected text does the
  // same.
  EXPECT_NE(report.find(" Reading Reax FF parameters in RPM format from file " + (dir / "ff.rpm") +
                        std::string(255 - (dir / "ff.rpm").size(), ' ') + "\n"),
            std::string::npos);
}

// .rpm -> .rps -> .rpm keeps every number of the file; .rps -> .rps keeps
// every line but the RunID line; each file read back gives the same set.
TEST(ReaxStandardFile, RoundTripsKeepEveryNumber) {
  REQUIRE_CHO();
  TempDir dir;
  const std::vector<std::string> cho = Lines(ReadFile(kCho));
  // The file as installed, and with distinct numbers at the general "n.u."
  // positions 14, 27 and 35 to 38 (zero in it) and a bond-order cut-off
  // whose fourth decimal the sectioned file keeps only with a sixth one.
  std::vector<std::string> marked = cho;
  // Index 0 is the title and index 1 the count, so general value k is at index 1 + k. The text
  // fills ten columns, three blanks and seven characters, and so keeps to the column field.
  for (int k : {14, 27, 35, 36, 37, 38}) marked[1 + k] = "   " + std::to_string(k) + ".1250 !not used";
  // 0.1235 times 0.01 is 0.001235. With five decimals this would become 0.00124 and go back to the
  // standard file as 0.1240, which is why this row needs a sixth decimal.
  marked[1 + 30] = "    0.1235 !cut-off";
  // The cast gives both pointers one type; without it the braced list could not be deduced.
  for (const std::vector<std::string>* orig : {&cho, static_cast<const std::vector<std::string>*>(&marked)}) {
    SCOPED_TRACE(orig == &cho ? "ffield.reax.cho" : "marked");
    std::string text;
    for (const std::string& l : *orig) text += l + "\n";
    WriteFile(dir / "ff.rpm", text);

    LoadFresh(dir, dir / "ff.rpm");
    // A copy and not a reference, since the next load replaces gReax.set, and both readings are
    // compared with this one.
    const ReaxParamSet fromRpm = gReax.set;
    EXPECT_DOUBLE_EQ(fromRpm.Gen.nu38, orig == &cho ? 0.0 : 38.125);
    const std::string converted = ReadFile(dir / "ff.rpm.rps");
    EXPECT_NE(converted.find(orig == &cho ? "   30     0.00100    =" : "   30    0.001235    ="), std::string::npos);

    EXPECT_EQ(LoadFresh(dir, dir / "ff.rpm.rps"), 561);
    EXPECT_EQ(gReax.files.ReaxParFormat, 1);
    EXPECT_EQ(gReax.set, fromRpm);

    // .rps -> .rps: identical but line 2.
    std::vector<std::string> again = Lines(Written(1)), first = Lines(converted);
    ASSERT_EQ(again.size(), first.size());
    again[1] = first[1] = "";
    EXPECT_EQ(again, first);

    // .rps -> .rpm: the numbers of every line the reader reads, as printed.
    const std::string back = Written(2);
    const std::vector<std::string> out = Lines(back);
    ASSERT_EQ(out.size(), orig->size());
    // Words are compared as text, not as numbers, so the count of decimals must survive as well.
    // The text after the exclamation mark is dropped because the writer puts its own names there.
    auto numbers = [](const std::string& l) { return Words(l.substr(0, l.find('!'))); };
    // Starts at 1 because the title line is the writer's own.
    for (size_t k = 1; k < out.size(); ++k) {
      // The count of atom types is at index 41 and its three header lines at 42 to 44. Three types
      // of four lines follow at 45 to 56, the count of bonds at 57 and its header line at 58.
      if (k >= 42 && k <= 44) continue;  // header lines of the atom types
      if (k == 58) continue;             // header line of the bonds
      EXPECT_EQ(numbers(out[k]), numbers((*orig)[k])) << "line " << k + 1 << ": " << out[k];
    }
    WriteFile(dir / "back.rpm", back);
    ReaxParamSet fromBack;
    // Reads straight into a local set, past the loader, so gReax still holds what the sectioned
    // file gave.
    ReadReaxRPM(dir / "back.rpm", fromBack);
    EXPECT_EQ(fromBack, fromRpm);
  }
}

// ------------------------------------------------ rules of the sectioned file

// General rows, an atom type of 30 rows, a dummy and an oxygen atom type,
// two off-diagonal entries of one pair, a bond naming no atom type.
std::string RulesFile() {
  // Loaded, the file has 6 + 30 + 1 + 1 + 3 + 3 + 1 = 45 rows; written in full it has 6 + 3 * 32 +
  // 16 + 2 * 6 = 130. Five rows are flagged: 1, 2, 3, 37 and 45. The tests below address rows by
  // these positions, so an inserted row moves them.
  std::string s =
      "*VEXAFORMAT REAXX PARAMETERS\n! RunID: fixture\n"
      "*GENPAR     6 [ 1 of 1 ]\n"
      "! Item     X        Opt?    Xmin        Xmax     ParNo. OptNo. Item    Comment\n"
      "    1    -4.00000    $    -5.00000    -1.00000       1    1    1     ! pboc1\n"
      "    2     0.00000    $    -1.00000     1.00000\n"
      "    3     7.00000    2     1.00000     9.00000\n"
      "    4     5.00000    =     5.00000     5.00000\n"
      "    5 -1234567.50000 =     0.00000     0.00000\n"
      "    6  12345.67800   =     0.00000     0.00000\n"
      "\n*ATOM    1  ( Si1 )   30      [     1 of     3 ]\n";
  // Items 2 and 3 too wide for the standard layout's columns.
  for (int i = 1; i <= 30; ++i)
    s += "    " + std::to_string(i) + "     " +
         (i == 2   ? "-1234567.5"
          : i == 3 ? "1000.0"
                   : std::to_string(i) + ".50000") +
         "    =     0.00000     0.00000\n";
  // The two off-diagonal entries name the same pair in opposite orders with different values, to
  // show which one counts. The bond names type 7 where the file has three atom types, and gives
  // only the first of its 16 rows.
  s += "*ATOM    2  ( Du )    1\n"
       "    1     1.00000    $     0.60000     1.80000\n"
       "*ATOM    3  ( O  )    1\n"
       "    1     1.20000    =     0.00000     0.00000\n"
       "*OFFDIAG    2    1  ( X  - Si )    3\n"
       "    1     0.10000    =     0.0    0.0\n"
       "    2     1.50000    =     0.0    0.0\n"
       "    3     9.00000    =     0.0    0.0\n"
       "*OFFDIAG    1    2  ( Si - X  )    3\n"
       "    1     0.20000    =     0.0    0.0\n"
       "    2     1.70000    =     0.0    0.0\n"
       "    3     8.00000    =     0.0    0.0\n"
       "*BOND    1    7  ( Si - X  )    1\n"
       "    1   100.00000    $    50.00000   150.00000\n";
  return s;
}

// A boundary factor of 2 replaces the bounds of a flagged row by half and twice its value, the
// smaller one first: 7 gives 3.5 and 14, -4 gives -8 and -2, and 0 gives 0 and 0. A row flagged
// "=" keeps its own. With the factors 1, 1000 and -1 the bounds of the file stand.
TEST(ReaxSectionedFile, BoundsAndFlagsReadAndWritten) {
  struct Case {
    double factor;
    int loaded, written;    // 1-based rows of the loaded and the written file
    double lb, ub;          // bounds read
    const char* flag;       // flag written
    const char *wlb, *wub;  // bounds written
  };
  // Loaded and written positions part after the first atom type, which grows from 30 to 32 rows:
  // row 37 becomes 39. Bonds are written before the off-diagonal entries, so the bond in row 45
  // comes after 6 + 3 * 32 = 102 rows, as row 103.
  const Case cases[] = {
      {2.0, 1, 1, -8, -2, "$", "-8.00000", "-2.00000"},
      {2.0, 2, 2, 0, 0, "$", "0.00000", "0.00000"},
      {2.0, 3, 3, 3.5, 14, "2", "3.50000", "14.00000"},
      {2.0, 4, 4, 5, 5, "=", "5.00000", "5.00000"},
      {1.0, 1, 1, -5, -1, "$", "-5.00000", "-1.00000"},
      {1000.0, 1, 1, -5, -1, "$", "-5.00000", "-1.00000"},
      {1000.0, 2, 2, -1, 1, "$", "-1.00000", "1.00000"},
      {-1.0, 3, 3, 1, 9, "2", "1.00000", "9.00000"},
      // Rows after the atom type of 30 rows: two rows later in the written file.
      {-1.0, 37, 39, 0.6, 1.8, "$", "0.60000", "1.80000"},
      {2.0, 37, 39, 0.5, 2, "$", "0.50000", "2.00000"},
      {-1.0, 45, 103, 50, 150, "$", "50.00000", "150.00000"},
      {2.0, 45, 103, 50, 200, "$", "50.00000", "200.00000"},
  };
  TempDir dir;
  WriteFile(dir / "rules.rps", RulesFile());
  for (const Case& c : cases) {
    SCOPED_TRACE("factor " + std::to_string(c.factor) + ", row " + std::to_string(c.loaded));
    EXPECT_EQ(LoadFresh(dir, dir / "rules.rps", RunTask::GeoOpt, c.factor), 45);
    EXPECT_DOUBLE_EQ(gEn.pot.ParLb[0][c.loaded - 1], c.lb);
    EXPECT_DOUBLE_EQ(gEn.pot.ParUb[0][c.loaded - 1], c.ub);
    const auto rows = Rows(Written(1));
    // General rows, three atom types, two off-diagonal entries and one bond: 130 rows, whatever
    // the loaded entries lacked.
    ASSERT_EQ(rows.size(), 6u + 32 + 32 + 32 + 6 + 6 + 16);
    const auto& r = rows[c.written - 1];
    EXPECT_EQ(r[2] + " " + r[3] + " " + r[4], std::string(c.flag) + " " + c.wlb + " " + c.wub);
    // ParNo is the position in the written file, not the one the row was loaded from.
    EXPECT_EQ(r[5], std::to_string(c.written));
  }
  // Flag 2 is counted and numbered but not fitted; OptNo runs over the
  // flagged rows of each written file.
  LoadFresh(dir, dir / "rules.rps");
  // Rows 1, 2, 37 and 45 carry "$" and row 3 carries 2, which makes five. Row 3 is therefore the
  // third flagged row and has OptNo 3.
  EXPECT_EQ(gReax.files.NReaxOpt, 5);
  EXPECT_EQ(gEn.pot.ParOpt[0][2], 2);
  EXPECT_EQ(gReax.files.ParDesc[2].OptNo, 3);
  const auto rows = Rows(Written(1));
  std::vector<std::string> optNo;
  for (const auto& r : rows)
    if (r[2] != "=") optNo.push_back(r[6]);
  EXPECT_EQ(optNo, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  // The two rows the short atom entry lacks are written fixed, unbounded.
  EXPECT_EQ(rows[6 + 30][2] + rows[6 + 30][3] + rows[6 + 31][2] + rows[6 + 31][4], "=0.00000=0.00000");
}

// What the reader makes of incomplete or odd entries, and that the writer keeps every digit of
// values that overflow their columns. The set is written in both layouts and each is read back to
// the same numbers.
TEST(ReaxSectionedFile, EntriesLabelsAndWideValues) {
  TempDir dir;
  WriteFile(dir / "rules.rps", RulesFile());
  LoadFresh(dir, dir / "rules.rps");
  const ReaxParamSet& s = gReax.set;
  ASSERT_EQ(s.Counts(), (ReaxCounts{6, 3, 1, 2, 0, 0, 0}));
  EXPECT_EQ(s.Atom[0].Symbol, "Si");
  // Index 6 is the first row after the general ones. For an atom row, place 1 of iTyp holds the
  // atomic number from the label, here 14 for Si; the dummy type at index 36 gets 99.
  EXPECT_EQ(gReax.files.ParDesc[6].iTyp[1], 14);
  EXPECT_EQ(s.Atom[1].Symbol, "X ");
  EXPECT_EQ(gReax.files.ParDesc[36].iTyp[1], 99);
  EXPECT_DOUBLE_EQ(s.Atom[0].gammaw, 10.5);  // item 10
  EXPECT_DOUBLE_EQ(s.Atom[0].nu30, 30.5);
  // The entry ends at item 30, and an item that is missing reads as zero.
  EXPECT_DOUBLE_EQ(s.Atom[0].nu31, 0.0);
  // Off-diagonal (2, 1) then (1, 2): the later sets both places.
  const ReaxPair& p = s.Pair;
  for (const auto& [i, j] : {std::pair{0, 1}, std::pair{1, 0}}) {
    EXPECT_DOUBLE_EQ(p.PairDij[p.Idx(i, j)], 0.2);
    // Twice the 1.7 of the later entry; the 1.5 of the first one would give 3.0.
    EXPECT_DOUBLE_EQ(p.PairRvdW[p.Idx(i, j)], 3.4);
    EXPECT_DOUBLE_EQ(p.PairAlfa[p.Idx(i, j)], 8.0);
  }
  // The off-diagonal entries leave the diagonal alone: item 4 of the first atom type is 4.5.
  EXPECT_DOUBLE_EQ(p.PairRvdW[p.Idx(0, 0)], 2 * 4.5);
  // A type number that names no atom type is kept and shown as "X ".
  EXPECT_EQ(s.Bond[0].it2, 7);
  const std::string rps = Written(1);
  EXPECT_NE(rps.find("*BOND    1    7  ( Si - X  )   16      [     1 of     1 ]\n"), std::string::npos);
  EXPECT_NE(rps.find("*OFFDIAG    2    1  ( X  - Si )    6      [     1 of     2 ]\n"), std::string::npos);
  EXPECT_NE(rps.find("*ATOM    2  ( X  )   32      [     2 of     3 ]\n"), std::string::npos);

  // Values too wide for their fields: wider, after a blank, in both layouts.
  for (const std::string& l : Lines(rps)) EXPECT_EQ(l.find('*', 1), std::string::npos) << l;
  EXPECT_NE(rps.find("    5 -1234567.50000    =     0.00000     0.00000       5"), std::string::npos);
  EXPECT_NE(rps.find("    6 12345.67800    ="), std::string::npos);
  const std::string rpm = Written(2);
  for (const std::string& l : Lines(rpm)) EXPECT_EQ(l.substr(0, l.find('!')).find('*'), std::string::npos) << l;
  // The first value takes 13 characters in a field of 10, so it is widened and gets a blank in
  // front. The second fills its ten columns exactly and stays as it is.
  EXPECT_NE(rpm.find("\n -1234567.5000 ! ptrip3\n12345.6780 ! ck2\n"), std::string::npos);
  WriteFile(dir / "wide.rpm", rpm);
  WriteFile(dir / "wide.rps", rps);
  ReaxParamSet fromRpm;
  ReadReaxRPM(dir / "wide.rpm", fromRpm);
  LoadFresh(dir, dir / "wide.rps");
  EXPECT_NE(rpm.find("\n Si   1.5000 -1234567.5000 1000.0000   4.5000"), std::string::npos);
  for (const ReaxParamSet* r : {&fromRpm, &gReax.set}) {
    // Exact comparison is right here, because the printed decimals hold each of these values in
    // full, so both layouts must give back the same double.
    EXPECT_EQ(r->Gen.ptrip3, -1234567.5);
    EXPECT_EQ(r->Gen.ck2, 12345.678);
    EXPECT_EQ(r->Atom[0].Val, -1234567.5);
    EXPECT_EQ(r->Atom[0].amass, 1000.0);
    EXPECT_EQ(r->Atom[0].RvdW, 4.5);
  }
}

// Labels match in any case, and a digit or a closing parenthesis after the symbol is dropped: SI1
// gives Si and C) gives C. A label like Hx that matches nothing becomes the dummy type 99, while
// XY has the number 58 and keeps its symbol.
TEST(ReaxSectionedFile, AtomLabels) {
  struct Case {
    const char* label;
    int z;
    const char* symbol;
  };
  const Case cases[] = {{"si", 14, "Si"}, {"Si", 14, "Si"}, {"SI1", 14, "Si"}, {"Du", 99, "X "},  {"X", 99, "X "},
                        {"XY", 58, "XY"}, {"12", 87, "  "}, {"C)", 6, "C "},   {"Fe2", 26, "Fe"}, {"Hx", 99, "X "}};
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The row stops after the flag, with no bounds. The label sits inside the parentheses as in a
    // written section line, so "C)" leads to two closing ones.
    WriteFile(dir / "a.rps", std::string("*VEXAFORMAT\n*ATOM    1  ( ") + c.label + " )\n    1     1.00000    =\n");
    LoadFresh(dir, dir / "a.rps");
    EXPECT_EQ(gReax.files.ParDesc[0].iTyp[1], c.z);
    EXPECT_EQ(gReax.set.Atom[0].Symbol, c.symbol);
    // The standard layout reads back with the numbers in their places.
    WriteFile(dir / "a.rpm", Written(2));
    ReaxParamSet back;
    ReadReaxRPM(dir / "a.rpm", back);
    // A blank symbol does not come back as blank: the standard reader returns the dummy symbol for
    // it. The check of r0sigma then shows that the empty name did not shift the numbers by one
    // word.
    EXPECT_EQ(back.Atom[0].Symbol, c.symbol[0] == ' ' ? "X " : c.symbol);
    EXPECT_EQ(back.Atom[0].r0sigma, 1.0);
  }
}

// The set has names for 39 general values. Those beyond go to GenExtra in their order and must
// pass through both layouts, and a file with fewer is filled with zeros up to 39.
TEST(ReaxSectionedFile, GeneralRowsBeyond39AreKept) {
  TempDir dir;
  std::string text = "*VEXAFORMAT\n*GENPAR    41 [ 1 of 1 ]\n";
  for (int k = 1; k <= 41; ++k) text += "  " + std::to_string(k) + "  " + std::to_string(k) + ".50000  =  0.0  0.0\n";
  WriteFile(dir / "g.rps", text);
  EXPECT_EQ(LoadFresh(dir, dir / "g.rps"), 41);
  EXPECT_EQ(gReax.set.NReaxGen, 41);
  EXPECT_EQ(gReax.set.GenExtra, (std::vector<double>{40.5, 41.5}));
  const auto rows = Rows(Written(1));
  ASSERT_EQ(rows.size(), 41u);
  EXPECT_EQ(rows[40][1] + " " + rows[40][9], "41.50000 n.u.");
  const std::string rpm = Written(2);
  EXPECT_NE(rpm.find("\n 41         ! Number of general parameters\n"), std::string::npos);
  EXPECT_NE(rpm.find("\n   39.5000 ! pcoa3\n   40.5000 ! n.u.\n   41.5000 ! n.u.\n  0         ! Nr of atoms"),
            std::string::npos);
  WriteFile(dir / "g.rpm", rpm);
  ReaxParamSet back;
  ReadReaxRPM(dir / "g.rpm", back);
  EXPECT_EQ(back, gReax.set);

  // A count wider than its three columns reads back whole.
  text = "*VEXAFORMAT\n*GENPAR\n";
  // 1200 needs four digits, so the count no longer fits in three columns; a reader that took only
  // those would see 120 and read general values as the next section.
  for (int k = 1; k <= 1200; ++k) text += "  " + std::to_string(k) + "  " + std::to_string(k) + ".50000  =\n";
  WriteFile(dir / "g.rps", text);
  LoadFresh(dir, dir / "g.rps");
  WriteFile(dir / "g.rpm", Written(2));
  EXPECT_EQ(Lines(ReadFile(dir / "g.rpm"))[1], " 1200         ! Number of general parameters");
  // The set still holds the 41 values read above, so equality also shows that the reader leaves
  // nothing of the earlier contents.
  ReadReaxRPM(dir / "g.rpm", back);
  EXPECT_EQ(back, gReax.set);

  // Fewer general rows: the standard layout still has its 39 lines.
  WriteFile(dir / "rules.rps", RulesFile());
  LoadFresh(dir, dir / "rules.rps");
  const std::vector<std::string> lines = Lines(Written(2));
  EXPECT_EQ(lines[1], " 39         ! Number of general parameters");
  // Index 40 is general position 39. The fixture gives six general values, so this one is a
  // filled-in zero.
  EXPECT_EQ(lines[40], "    0.0000 ! pcoa3");
}

// ------------------------------------------------------- standard reader

TEST(ReaxStandardFile, ShortValueLineWarnsAndReadsZero) {
  TempDir dir;
  // The reader is called without the loader, but its warning also goes to the job report, so the
  // report must be open.
  FreshRun(dir);
  std::string text = TinyStandardFile();
  const std::string full = "     10.2127   7.7719   4.0000  36.9573 116.0768   8.5000   8.9989   2.0000\n";
  // The second line of the oxygen type loses its eighth number, which is nu16.
  text.replace(text.find(full), full.size(), "     10.2127   7.7719   4.0000  36.9573 116.0768   8.5000   8.9989\n");
  WriteFile(dir / "short.rpm", text);
  ::testing::internal::CaptureStdout();
  ReaxParamSet s;
  ReadReaxRPM(dir / "short.rpm", s);
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(console, " WARNING! Number of REAX parameters is wrong on some strings in Reax par file!\n");
  CloseUnit(kJobReport);
  EXPECT_EQ(ReadFile(dir / "job.out"), console);
  EXPECT_DOUBLE_EQ(s.Atom[0].nu16, 1.0);
  EXPECT_DOUBLE_EQ(s.Atom[1].etaEEM, 8.9989);
  EXPECT_DOUBLE_EQ(s.Atom[1].nu16, 0.0);
  // This is the first number of the following line. It shows that the gap was not filled from
  // there and that later values keep their places.
  EXPECT_DOUBLE_EQ(s.Atom[1].r0pipi, 0.9088);
  // General values: position k in slot k, the cut-off as 0.01 times position 30.
  EXPECT_DOUBLE_EQ(s.Gen.nu14, 14.25);
  EXPECT_DOUBLE_EQ(s.Gen.nu38, 38.25);
  EXPECT_DOUBLE_EQ(s.Gen.bocutoff, 0.001);
  EXPECT_EQ(ReaxTypes(s.Bond[0]), (std::array<int, 4>{1, 2, 0, 0}));
  EXPECT_DOUBLE_EQ(s.Bond[0].ovc, 0.0);
  EXPECT_DOUBLE_EQ(s.Bond[0].pbo2, 5.0451);
}

// The general values are read by column, unlike the atom and bond lines, which are read word by
// word. With four implied decimals "50" at the end of the field is 50 / 10000 = 0.005, "5 0.00"
// closes up to 50.00, and 1.5+3 has an exponent without a letter and gives 1500.
TEST(ReaxStandardFile, GeneralFieldRules) {
  // Column field F10.4: blanks ignored, digits alone are ten-thousandths,
  // an exponent is read; a number running on past column 10 is read whole.
  const std::pair<const char*, double> cases[] = {
      {"        50 !x", 0.005},           {"   50.0000!x", 50.0}, {"  1.5E+02 !x", 150.0},  {"    5 0.00 !x", 50.0},
      {" -1234567.5000 ! x", -1234567.5}, {"          !x", 0.0},  {"     1.5+3 !x", 1500.0}};
  TempDir dir;
  for (const auto& [line, value] : cases) {
    SCOPED_TRACE(line);
    std::string text = TinyStandardFile();
    const size_t at = text.find("\n", text.find("\n") + 1) + 1;  // first general line
    text.replace(at, text.find('\n', at) - at, line);
    WriteFile(dir / "g.rpm", text);
    ReaxParamSet s;
    ReadReaxRPM(dir / "g.rpm", s);
    EXPECT_EQ(s.Gen.pboc1, value);
  }
}

// A value of a value line (standard) or of a row (sectioned) is any real
// that the other readers take: plain decimals, exponents with E or D, a
// denormal.
TEST(ReaxFiles, ValuesTakeEveryReal) {
  const std::pair<const char*, double> cases[] = {{"1.0080", 1.008},      {".5", 0.5},
                                                  {"1.5e3", 1500.0},      {"-2.5E+1", -25.0},
                                                  {"1.5D-2", 0.015},      {"4.9e-324", 4.9e-324},
                                                  {"2.5e-310", 2.5e-310}, {"3000000000.5", 3000000000.5}};
  TempDir dir;
  for (const auto& [word, value] : cases) {
    SCOPED_TRACE(word);
    std::string text = TinyStandardFile();
    text.replace(text.find("1.0080"), 6, word);
    WriteFile(dir / "v.rpm", text);
    ReaxParamSet s;
    ReadReaxRPM(dir / "v.rpm", s);
    EXPECT_EQ(s.Atom[0].amass, value);
    std::string rows = RulesFile();
    // The bounds of this row stay at -5 and -1, though most of the values put here lie outside
    // them: the reader takes the value as it stands and does not pull it into the bounds.
    rows.replace(rows.find("-4.00000"), 8, word);
    WriteFile(dir / "v.rps", rows);
    LoadFresh(dir, dir / "v.rps");
    EXPECT_EQ(gEn.pot.Par[0][0], value);
  }
}

// ------------------------------------------------------------ the loader

TEST(ReaxLoader, NamesOfTheBestSets) {
  TempDir dir;
  fs::create_directories(dir.path() / "run_best");
  WriteFile(dir / "ff.rpm", TinyStandardFile());
  WriteFile(dir / "ff.rps_BEST123456", RulesFile());
  WriteFile(dir / "run_best/ff.rps", RulesFile());
  // The best-set name is the name of the file without its folder, with the last part of the RunID
  // added. An older _BEST suffix is replaced and not extended, and "_best" in the name of a folder
  // must not be mistaken for one.
  const std::tuple<std::string, std::string, std::string> cases[] = {
      {"ff.rpm", "ff.rpm.rps", "ff.rpm.rps_best654321"},
      {"ff.rps_BEST123456", "ff.rps_BEST123456", "ff.rps_best654321"},
      {"run_best/ff.rps", "run_best/ff.rps", "ff.rps_best654321"},  // best sets in the job's folder
  };
  for (const auto& [file, rps, best] : cases) {
    SCOPED_TRACE(file);
    LoadFresh(dir, dir / file);
    EXPECT_EQ(gReax.files.ReaxParName, dir / file);
    EXPECT_EQ(gReax.files.ReaxRpsName, dir / rps);
    EXPECT_EQ(gReax.files.ReaxBestName, dir / best);
    EXPECT_EQ(gReax.files.ReaxBestRpmName, dir / best + ".RPM");
  }
}

// The keyword is recognised in lower case, yet the path must not be changed on the way, since file
// names can depend on case. The extension also decides the format here in mixed case.
TEST(ReaxLoader, FileNameKeepsItsCase) {
  TempDir dir;
  WriteFile(dir / "FF.Rps", RulesFile());
  FreshRun(dir);
  WriteFile(dir / "job.inp", "#GEOOPT\n*reax " + (dir / "FF.Rps") + "\n\n");
  LineFile& in = JobInput();
  ASSERT_TRUE(in.Open(dir / "job.inp"));
  std::string line;
  in.ReadLine(line);
  // The first read takes the task line, the second the REAX line that ReadPotential is given.
  in.ReadLine(line);
  ReadPotential(line);
  EXPECT_EQ(gReax.files.ReaxParName, dir / "FF.Rps");
  EXPECT_EQ(gReax.files.ReaxParFormat, 1);
  EXPECT_EQ(gEn.pot.PotDef_[0].NumPar, 45);
  Unit(kJobReport).flush();
  EXPECT_NE(ReadFile(dir / "job.out")
                .find(" Reading Reax FF parameters in VEXA format from file " + (dir / "FF.Rps") +
                      std::string(255 - (dir / "FF.Rps").size(), ' ') + "\n"),
            std::string::npos);
  in.ReadLine(line);
  EXPECT_EQ(line, "");  // the input goes on after the REAX line
}

// A standard file carries no flags and bounds, so a fit has nothing to vary. The loader converts
// the file, prints how to go on and throws RunStop, with a status other than zero, for either
// print level. Other tasks go on with the same file.
TEST(ReaxLoader, ConversionStopsAParameterFitWhateverPrint) {
  const std::string stop =
      "\n\n\n"
      " *** Can not read initial data for Reax parameters optimization from standard REAX .rpm-file\n"
      " *** The parameters are transfered to VEXA-format .rps parameter file\n"
      " *** Set up the parameters to be optimized in the .rps-file and\n"
      " *** restart program indicating in <file.inp> the new parameter file (<file>.rps)\n";
  TempDir dir;
  WriteFile(dir / "ff.rpm", TinyStandardFile());
  for (int iPrint : {0, 1}) {
    SCOPED_TRACE(iPrint);
    FreshRun(dir, RunTask::ParOpt, -1.0, iPrint);
    try {
      LoadThroughPotentialLine(dir, dir / "ff.rpm");
      // Reached only when nothing was thrown; without it a loader that simply returned would pass.
      ADD_FAILURE() << "no stop";
    } catch (const RunStop& e) {
      EXPECT_NE(e.status, 0);
    }
    CloseUnit(kJobReport);
    const std::string report = ReadFile(dir / "job.out");
    ASSERT_GE(report.size(), stop.size());
    // The stop text must be the very end of the report, so only the tail of that length is
    // compared.
    EXPECT_EQ(report.substr(report.size() - stop.size()), stop);
    // The converted file is complete by the time of the stop: 39 general rows, two atom types of
    // 32 and one bond of 16.
    EXPECT_EQ(Rows(ReadFile(dir / "ff.rpm.rps")).size(), 119u);
  }
  // A geometry job goes on with the set as read; its list copies nothing.
  EXPECT_EQ(LoadFresh(dir, dir / "ff.rpm", RunTask::GeoOpt), 119);
  const ReaxParamSet before = gReax.set;
  ApplyReaxParams();
  EXPECT_EQ(gReax.set, before);
  EXPECT_DOUBLE_EQ(gReax.set.Atom[1].Dij, 0.0904);

  // The whole job: the stop lines end the report, the exit status says so.
  WriteFile(dir / "fit.inp", "#PAROPT\n*REAX ff.rpm\n\n");
  // The same stop through the real program, where the exception has to become an exit status and
  // nothing may be printed after the message.
  EXPECT_NE(RunProgram(dir.path(), "fit"), 0);
  const std::string report = ReadFile(dir / "fit.out");
  ASSERT_GE(report.size(), stop.size());
  EXPECT_EQ(report.substr(report.size() - stop.size()), stop);  // nothing after them
}

TEST(ReaxLoader, ConversionKeepsADifferentSectionedFile) {
  TempDir dir;
  WriteFile(dir / "ff.rpm", TinyStandardFile());
  const std::string old =
      "*VEXAFORMAT REAXX PARAMETERS\n! RunID: old\n*GENPAR     1 [ 1 of 1 ]\n    1  1.0  $  0.5  2.0\n";
  WriteFile(dir / "ff.rpm.rps", old);
  ::testing::internal::CaptureStdout();
  LoadFresh(dir, dir / "ff.rpm");
  const std::string console = ::testing::internal::GetCapturedStdout();
  const std::string warning =
      " WARNING! " + (dir / "ff.rpm.rps") + " held other parameters; it is kept as " + (dir / "ff.rpm.rps.bak") + "\n";
  EXPECT_EQ(console, warning);
  Unit(kJobReport).flush();
  EXPECT_NE(ReadFile(dir / "job.out").find(warning), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "ff.rpm.rps.bak"), old);
  const std::string converted = ReadFile(dir / "ff.rpm.rps");
  EXPECT_EQ(Rows(converted).size(), 119u);

  // Converted again in a later run (another RunID line): nothing to keep.
  fs::remove(dir.path() / "ff.rpm.rps.bak");
  ::testing::internal::CaptureStdout();
  FreshRun(dir);
  // Set after FreshRun, which puts the usual RunID in place, and before the load, which writes it
  // into the heading.
  gCtl.files.RunID = "261216-080000-111111";
  LoadThroughPotentialLine(dir, dir / "ff.rpm");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(fs::exists(dir.path() / "ff.rpm.rps.bak"));
  // The file was written again, as its heading shows the new RunID, although no copy was kept.
  EXPECT_NE(ReadFile(dir / "ff.rpm.rps"), converted);
}

// Each case runs the whole program in a folder of its own and expects exit status 1 and the
// message on the console and in the report. The line numbers in the messages follow from the
// layout of the fixtures, so a changed fixture changes them too.
TEST(ReaxLoader, BadFilesStopWithAnErrorNamingFileAndLine) {
  std::string tooMany = "*VEXAFORMAT\n*GENPAR\n";
  for (int k = 0; k <= MaxPar; ++k) tooMany += "  1  1.0  =\n";
  std::string manyAtoms = "*VEXAFORMAT\n";
  for (int k = 1; k <= 101; ++k) manyAtoms += "*ATOM " + std::to_string(k) + " ( H )\n  1 1.0 =\n";
  // Bond entries of one row each: 16 rows each when written.
  std::string shortBonds = "*VEXAFORMAT\n";
  // 200 bonds of 16 rows fill the 3200 places exactly, and the 201st is one entry too many. The
  // loaded rows are only 201, so the limit has to be checked on the rows as written.
  for (int k = 1; k <= 201; ++k) shortBonds += "*BOND 1 1\n  1 1.0 =\n";
  std::string truncated = TinyStandardFile();
  truncated.resize(truncated.find(" O "));
  std::string badNumber = TinyStandardFile();
  badNumber.replace(badNumber.find("1.0080"), 6, "1.0e+999");
  std::string hugeGeneral = TinyStandardFile();
  // The replacement is ten characters like the original, so the value still fills the column field
  // exactly.
  hugeGeneral.replace(hugeGeneral.find("    1.2500"), 10, "  1.0E+999");
  std::string bigCount = TinyStandardFile();
  bigCount.replace(bigCount.find("  2    ! Nr of atoms"), 3, "999");
  std::string hugeCount = TinyStandardFile();
  // The largest 32-bit integer: multiplied by 32 rows it would overflow, so the limit must hold
  // without that product wrapping to a small number.
  hugeCount.replace(hugeCount.find("  2    ! Nr of atoms"), 3, "2147483647");
  std::string hugeType = TinyStandardFile();
  hugeType.replace(hugeType.find("  1  2 180.4373"), 6, "  1 2147483647");
  // The last line of the file cut inside its entry.
  std::string cutLast = TinyStandardFile();
  // A hydrogen bond line needs three types and four values, seven numbers; this one has five. The
  // blank line after it is not taken for the last line.
  cutLast.replace(cutLast.find("  0    ! Nr of hydrogen bonds\n"), std::string::npos,
                  "  1    ! Nr of hydrogen bonds\n  2  1  2   2.1200  -3.5800\n\n");
  struct Case {
    const char* what;
    std::string job, file, text, message;
  };
  const Case cases[] = {
      {"missing file", "*REAX ff.rpm\n", "", "",
       " ERROR! ReaxFF parameter file ff.rpm not found. Current line:\n*REAX ff.rpm"},
      {"empty file", "*REAX ff.rpm\n", "ff.rpm", "",
       " ERROR! ReaxFF parameter file ff.rpm is empty. Current line:\n*REAX ff.rpm"},
      {"truncated file", "*REAX ff.rpm\n", "ff.rpm", truncated,
       " ERROR! ReaxFF parameter file ff.rpm ends at line 49; expected an atom type."},
      {"general value out of range", "*REAX ff.rpm\n", "ff.rpm", hugeGeneral,
       " ERROR! Read error: a general parameter expected in ReaxFF parameter file ff.rpm, line 3:"},
      {"a value beyond the range of reals", "*REAX ff.rpm\n", "ff.rpm", badNumber,
       " ERROR! Read error: a decimal number expected, found \"1.0e+999\" (a number beyond the range of reals) in "
       "ReaxFF parameter file ff.rpm, line 46:"},
      {"count beyond the parameter list", "*REAX ff.rpm\n", "ff.rpm", bigCount,
       " ERROR! More than 3200 ReaxFF parameters (rows of the sectioned file) in ReaxFF parameter file ff.rpm, "
       "line 42:"},
      {"count that overflows", "*REAX ff.rpm\n", "ff.rpm", hugeCount,
       " ERROR! More than 3200 ReaxFF parameters (rows of the sectioned file) in ReaxFF parameter file ff.rpm, "
       "line 42:"},
      {"type number beyond the atom types", "*REAX ff.rpm\n", "ff.rpm", hugeType,
       " ERROR! Type number 2 of the line beyond the 100 atom types in ReaxFF parameter file ff.rpm, line 56:"},
      {"last line cut short", "*REAX ff.rpm\n", "ff.rpm", cutLast,
       " ERROR! The file ends inside an entry (a truncated file): its last line holds 5 of 7 numbers in ReaxFF "
       "parameter file ff.rpm, line 62:\n  2  1  2   2.1200  -3.5800"},
      {"sectioned type number beyond the atom types", "*REAX ff.rps\n", "ff.rps",
       "*VEXAFORMAT\n*BOND 2147483647 1\n  1 1.0 =\n",
       " ERROR! Type number 2147483647 beyond the 100 atom types in ReaxFF parameter file ff.rps, line 2:"},
      {"entries out of their order", "*REAX ff.rps\n", "ff.rps",
       "*VEXAFORMAT\n*BOND 1 1 ( H - H ) 16 [ 2 of 3 ]\n  1 1.0 =\n",
       " ERROR! Entry 2 of 3 where entry 1 of its section was to come in ReaxFF parameter file ff.rps, line 2:"},
      {"asterisks in a row", "*REAX ff.rps\n", "ff.rps", "*VEXAFORMAT\n*GENPAR\n  1 ************ = 0 0\n",
       " ERROR! Read error: a decimal number expected, found \"************\" in ReaxFF parameter file ff.rps, "
       "line 3:"},
      {"unknown flag", "*REAX ff.rps\n", "ff.rps", "*VEXAFORMAT\n*GENPAR\n\n  1 1.0 ? 0 0\n",
       " ERROR! Read error: an integer expected, found \"?\" in ReaxFF parameter file ff.rps, line 4:"},
      {"type number", "*REAX ff.rps\n", "ff.rps", "*VEXAFORMAT\n*BOND 1 C\n",
       " ERROR! Read error: an integer expected, found \"C\" in ReaxFF parameter file ff.rps, line 2:"},
      {"too many rows", "*REAX ff.rps\n", "ff.rps", tooMany,
       " ERROR! More than 3200 parameter rows in ReaxFF parameter file ff.rps, line 3203:"},
      {"entries beyond the parameter list when written", "*REAX ff.rps\n", "ff.rps", shortBonds,
       " ERROR! More than 3200 parameter rows when the entries are written in full in ReaxFF parameter file ff.rps, "
       "line 402:"},
      {"atom types beyond the parameter list", "*REAX ff.rps\n", "ff.rps", manyAtoms,
       " ERROR! More than 100 atom types in ReaxFF parameter file ff.rps, line 202:"},
      {"second REAX line", "*REAX ff.rps\n*REAX ff.rps\n", "ff.rps", RulesFile(),
       " ERROR! A second REAX potential: a job takes one ReaxFF parameter file (ff.rps is loaded). Current line:\n"
       "*REAX ff.rps"},
      {"no file name", "*REAX\n", "", "", " ERROR! The REAX potential line names no ReaxFF parameter file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew in each pass, so no file of one case is there for the next, which matters for the
    // cases that expect a missing file.
    TempDir dir;
    if (!c.file.empty()) WriteFile(dir / c.file, c.text);
    WriteFile(dir / "job.inp", "#GEOOPT\n" + c.job + "\n");
    EXPECT_EQ(RunProgram(dir.path(), "job"), 1);
    const std::string console = ReadFile(dir / "console.txt");
    EXPECT_NE(console.find(c.message), std::string::npos) << console;
    EXPECT_NE(ReadFile(dir / "job.out").find(c.message), std::string::npos);
  }
}

// The converted force field cut short at an entry's end, inside an entry and
// inside a row: each stops naming the file, where reading the rows present
// gave water a positive energy.
TEST(ReaxLoader, TruncatedSectionedFileStops) {
  REQUIRE_CHO();
  TempDir dir;
  fs::copy_file(kCho, dir.path() / "ff.rpm");
  LoadFresh(dir, dir / "ff.rpm");
  CloseUnit(kJobReport);
  const std::string rps = ReadFile(dir / "ff.rpm.rps");
  const std::string water =
      "#GEOOPT\n*REAX ff.rps\n\n@H2O SP\nO -0.3088757355 0.0 -0.2390709305\nH -0.3088757355 0.0 0.7181290695\n"
      "H 0.6177514710 0.0 -0.4790581389\n\n";
  WriteFile(dir / "job.inp", water);
  WriteFile(dir / "ff.rps", rps);
  // The whole file has to run first; otherwise the stops below could come from the input and not
  // from the cut.
  ASSERT_EQ(RunProgram(dir.path(), "job"), 0) << ReadFile(dir / "console.txt");
  const std::string whole = ReadFile(dir / "job.out");
  const size_t e = whole.find("H2O ");
  ASSERT_NE(e, std::string::npos);

  // The number 18 belongs to the angles alone, so the text finds the right entry. The search then
  // steps back 80 characters, enough to pass the start of that section line, and finds its
  // "*ANGLE" again.
  const size_t angle5 = rps.find("*ANGLE", rps.find("[     5 of    18 ]") - 80);
  // The added 1 skips the line break, so the cut leaves rows 1 and 2 whole and nothing of row 3.
  const size_t hbRow3 = rps.find("\n    3 ", rps.find("*HBOND")) + 1;
  const std::pair<size_t, const char*> cuts[] = {
      {angle5, "The file ends before its last entry (a truncated file): *ANGLE entries 4 of 18"},
      {hbRow3, "The file ends inside an entry (a truncated file): its last entry (*HBOND) holds 2 of its 4 rows"},
      {hbRow3 + 18, "The file ends inside an entry (a truncated file): its last row holds no flag and bounds"}};
  // For the last cut, 18 characters of row 3 remain: item number and value take 17 columns, so the
  // flag and the bounds are missing while the value still reads well.
  for (const auto& [at, message] : cuts) {
    SCOPED_TRACE(message);
    WriteFile(dir / "ff.rps", rps.substr(0, at));
    EXPECT_EQ(RunProgram(dir.path(), "job"), 1);
    EXPECT_NE(ReadFile(dir / "job.out").find(std::string(" ERROR! ") + message + " in ReaxFF parameter file ff.rps"),
              std::string::npos)
        << ReadFile(dir / "job.out");
  }
}

// ------------------------------------------------------- ApplyReaxParams

TEST(ApplyReaxParams, CopiesTheListIntoTheSetWithoutAllocating) {
  TempDir dir;
  WriteFile(dir / "rules.rps", RulesFile());
  LoadFresh(dir, dir / "rules.rps");
  std::vector<double>& par = gEn.pot.Par[0];
  // Six general rows stand first, so index 6 + 3 is item 4 of the first atom type.
  par[6 + 3] = 2.0;   // atom 1, RvdW
  par[0] = 11.0;      // pboc1
  par[36] = 14.0;     // atom 2 (Dij item is 5; item 1 is r0sigma)
  ApplyReaxParams();  // the work tables have their size
  par[6 + 3] = 3.0;
  // Counted only from the second call on, because the first may still allocate the work tables.
  // The changed value makes sure that the second call has something to copy.
  const long before = gAllocations;
  ApplyReaxParams();
  EXPECT_EQ(gAllocations, before);
  const ReaxParamSet& s = gReax.set;
  EXPECT_DOUBLE_EQ(s.Atom[0].RvdW, 3.0);
  // The pair tables are rebuilt by the copy as well: twice the new radius of 3.0.
  EXPECT_DOUBLE_EQ(s.Pair.PairRvdW[s.Pair.Idx(0, 0)], 6.0);
  EXPECT_DOUBLE_EQ(s.Pair.PairRvdW[s.Pair.Idx(0, 1)], 3.4);  // still the off-diagonal entry's
  EXPECT_DOUBLE_EQ(s.Gen.pboc1, 11.0);
  EXPECT_DOUBLE_EQ(s.Atom[1].r0sigma, 14.0);
  EXPECT_EQ(s.Atom[1].Symbol, "X ");
  // The sectioned file written after the copy shows the new values.
  EXPECT_NE(Written(1).find("    4     3.00000    =     0.00000     0.00000      10    0    4     ! RvdW"),
            std::string::npos);
}

// ------------------------------------------------ best sets of a fit

// The flagged rows ("$") take the fit's point; both files are rewritten
// whole at each call and read back to that point.
TEST(ReaxBestSets, BothLayoutsHoldTheFitsPoint) {
  TempDir dir;
  WriteFile(dir / "rules.rps", RulesFile());
  LoadFresh(dir, dir / "rules.rps");
  const ReaxParFiles& f = gReax.files;
  ASSERT_EQ(f.ReaxBestName, dir / "rules.rps_best654321");
  // Rows 1, 2, 37 and 45 are fitted; row 3 (flag 2) is not.
  const std::vector<std::vector<double>> points = {{9.0, 9.0, 9.0, 9.0}, {-3.5, 0.25, 1.25, 120.0}};
  for (const std::vector<double>& X : points) WriteReaxBestSets(4, X.data(), " Best parameters achieved. Cycle:    2");

  const std::string rps = ReadFile(f.ReaxBestName);
  EXPECT_EQ(
      Lines(rps)[1].rfind(std::string("! RunID: ") + kRunID + " --  Best parameters achieved. Cycle:    2  Date: ", 0),
      0u);
  const auto rows = Rows(rps);
  ASSERT_EQ(rows.size(), 130u);
  // The fit's values go to the "$" rows in order, while OptNo also counts row 3 with its flag 2.
  // So the third value, 1.25, lands in row 39 with OptNo 4, and the fourth, 120, in row 103 with
  // OptNo 5. Row 3 keeps its 7.
  const std::pair<int, const char*> shown[] = {
      {1, "-3.50000 $ 1"}, {2, "0.25000 $ 2"}, {3, "7.00000 2 3"}, {39, "1.25000 $ 4"}, {103, "120.00000 $ 5"}};
  for (const auto& [row, text] : shown)
    EXPECT_EQ(rows[row - 1][1] + " " + rows[row - 1][2] + " " + rows[row - 1][6], text) << "row " << row;
  const std::string rpm = ReadFile(f.ReaxBestRpmName);
  EXPECT_NE(Lines(rpm)[0].find(std::string(" Comment: Best parameters achieved. Cycle:    2 RunID:") + kRunID),
            std::string::npos);
  WriteFile(dir / "best.rpm", rpm);
  ReaxParamSet back;
  ReadReaxRPM(dir / "best.rpm", back);
  EXPECT_EQ(back.Gen.pboc1, -3.5);
  EXPECT_EQ(back.Atom[1].r0sigma, 1.25);
  EXPECT_EQ(back.Bond[0].Des, 120.0);
  EXPECT_EQ(back.Gen.pcoa, 7.0);
  // f refers to gReax.files, which the load itself rewrites, so the name is passed as a copy. The
  // best file has its entries in full, so the loaded rows now have the written positions, 39 and
  // 103, which are indices 38 and 102.
  LoadFresh(dir, std::string(f.ReaxBestName));
  EXPECT_EQ(gEn.pot.Par[0][38], 1.25);
  EXPECT_EQ(gEn.pot.Par[0][102], 120.0);
}

// --------------------------------------------------------------- LAMMPS

// LAMMPS's REAXFF (QEq charges) on H2O and on a water dimer: the written
// standard file gives every energy term of the original, the H-bond term
// (which reads atom item 16) included.
TEST(ReaxLammps, WrittenStandardFileGivesTheSameEnergies) {
  TORVAN_NEED_LAMMPS_REAXFF();
  TempDir dir;
  fs::copy_file(kCho, dir.path() / "ff.rpm");
  LoadFresh(dir, dir / "ff.rpm");
  // The second load reads the file the first one converted, so the set written below has passed
  // through both layouts before LAMMPS sees it.
  LoadFresh(dir, dir / "ff.rpm.rps");
  int n = 0;
  WriteReaxParamFile(dir / "written.rpm", 2, n, " current parameters");
  const std::vector<double> water = {0.0, 0.0, 0.0, 0.9572, 0.0, 0.0, -0.239988, 0.926627, 0.0};
  std::vector<double> dimer = water;
  // The second molecule at O-O 2.91 A, accepting the H-bond of the first.
  dimer.insert(dimer.end(), {2.91, 0.0, 0.0, 3.149988, 0.926627, 0.0, 3.149988, -0.463314, 0.802483});
  for (const std::vector<double>* xyz : {&water, static_cast<const std::vector<double>*>(&dimer)}) {
    const bool isDimer = xyz == &dimer;
    SCOPED_TRACE(isDimer ? "dimer" : "H2O");
    const std::vector<int> Z = isDimer ? std::vector<int>{8, 1, 1, 8, 1, 1} : std::vector<int>{8, 1, 1};
    const testing_lammps::LammpsReax orig = testing_lammps::RunLammpsReax(Z, *xyz, 0.0, true);
    // The same structure and settings as the reference run; only the parameter file differs, so
    // any difference in energy or charge comes from the written file.
    const testing_lammps::LammpsReax written = testing_lammps::RunLammpsReax(Z, *xyz, 0.0, true, dir / "written.rpm");
    EXPECT_NEAR(written.pe, orig.pe, 1e-9);
    for (size_t k = 0; k < orig.term.size(); ++k) EXPECT_NEAR(written.term[k], orig.term[k], 1e-9) << "term " << k;
    for (size_t i = 0; i < orig.q.size(); ++i) EXPECT_NEAR(written.q[i], orig.q[i], 1e-9) << "atom " << i;
    if (isDimer) {
      // Term 7 is the H-bond energy. Were it zero in both runs, the comparison would hold without
      // testing the hydrogen bond parameters, so it has to be clearly negative for the dimer.
      EXPECT_LT(orig.term[7], -3.0);  // the H-bond term is there
    }
  }
}

}  // namespace
}  // namespace torvan
