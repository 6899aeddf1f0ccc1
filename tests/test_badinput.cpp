// Bad input: every job file ends in a clear " ERROR!" naming the line with
// exit status 1, or in a warning and a sound result with status 0; never a
// crash, a hang or a runaway report. The inputs of tests/data/bad and a table
// of hand-written ones run through the program; reports that cannot be
// written, the input text itself and structure files of a job in a folder.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "control/linefile.h"
#include "control/units.h"
#include "test_files.h"

namespace torvan {
namespace {

namespace fs = std::filesystem;
using testing_files::ReadFile;
using testing_files::WriteFile;

// A fresh folder per test.
class JobDir {
 public:
  JobDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::temp_directory_path() / ("torvan_bad_" + std::string(info->name()) + "_" + std::to_string(getpid()));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~JobDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

  // Runs the program on the job (a name relative to the folder) in the
  // folder; the exit status, console output in console.txt. With a limit (s),
  // a run that blocks fails at once; before and after are words of the shell
  // before the program (a file size limit) and after it (a redirection).
  int Run(const std::string& job, int limit = 0, const std::string& before = {}, const std::string& after = {}) const {
    const std::string timeout = limit > 0 ? "timeout -k 1 " + std::to_string(limit) + " " : "";
    const std::string cmd = "cd '" + path_.string() + "' && " + before + timeout + "'" + TORVAN_BINARY + "' " + job +
                            " > '" + Console() + "' 2>&1" + after;
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  std::string Console() const {
    return (fs::temp_directory_path() / (path_.filename().string() + ".console")).string();
  }
  // The console and every report of the folder, one after the other.
  std::string AllText() const {
    std::string t = ReadFile(Console());
    for (const auto& e : fs::recursive_directory_iterator(path_)) {
      const std::string ext = e.path().extension().string();
      if (ext == ".out" || ext == ".opt" || ext == ".gpt") t += ReadFile(e.path());
    }
    return t;
  }
  // Size of the largest file of the folder.
  std::uintmax_t LargestFile() const {
    std::uintmax_t m = 0;
    for (const auto& e : fs::recursive_directory_iterator(path_))
      if (e.is_regular_file()) m = std::max(m, e.file_size());
    return m;
  }

 private:
  fs::path path_;
};

struct Expect {
  const char* name;
  std::string input;
  int status;
  std::vector<std::string> messages;  // each found in the console or a report
};

// Runs the job of the folder, written there, and checks what c expects.
void CheckJob(const JobDir& d, const Expect& c) {
  EXPECT_EQ(d.Run("job"), c.status);
  const std::string text = d.AllText();
  for (const std::string& m : c.messages) EXPECT_NE(text.find(m), std::string::npos) << m << "\n" << text;
  if (c.status == 0) {
    EXPECT_EQ(text.find(" ERROR!"), std::string::npos) << text;
    // A value that is not a number comes with a warning (the analysis counts
    // the minima it passes over for such values).
    std::string rest = text;
    for (const std::string counted = " LMs discarded due to NaN data encountered:";
         rest.find(counted) != std::string::npos;)
      rest.erase(rest.find(counted), counted.size());
    if (rest.find("Infinity") != std::string::npos || rest.find("NaN") != std::string::npos) {
      EXPECT_NE(text.find(" WARNING!"), std::string::npos) << text;
    }
  }
  // No runaway report: every file stays small, or within ten times the job's input (a coordinate table per
  // atom line).
  EXPECT_LT(d.LargestFile(), std::max<std::uintmax_t>(200000u, 10 * fs::file_size(d.path() / "job.inp")));
  fs::remove(d.Console());
}

// dataFile, when not empty, is written as ff.dat beside the job.
void RunCase(const Expect& c, const std::string& dataFile = {}) {
  SCOPED_TRACE(c.name);
  JobDir d;
  WriteFile(d.path() / "job.inp", c.input);
  if (!dataFile.empty()) WriteFile(d.path() / "ff.dat", dataFile);
  CheckJob(d, c);
}

// The files of a folder of tests/data (job.inp and the files it names)
// copied into the job's folder; setup then adds files there.
void CopyCaseFolder(const JobDir& d, const std::string& folder, const std::function<void(const fs::path&)>& setup) {
  for (const auto& e : fs::directory_iterator(fs::path(TORVAN_TEST_DATA) / folder))
    fs::copy(e.path(), d.path() / e.path().filename());
  if (setup) setup(d.path());
}

// The job of a folder of tests/data; setup adds files to the job's folder.
void RunFolder(const std::string& folder, int status, const std::vector<std::string>& messages,
               const std::function<void(const fs::path&)>& setup = {}) {
  SCOPED_TRACE(folder);
  JobDir d;
  CopyCaseFolder(d, folder, setup);
  CheckJob(d, {folder.c_str(), {}, status, messages});
}

// A row of the folder tables: the folder below tests/data/SET, the exit
// status, the lines the run must write and the files setup adds.
struct FolderCase {
  const char* folder;
  int status;
  std::vector<std::string> messages;
  std::function<void(const fs::path&)> setup;
};

// The potential files of Debian's lammps-data that jobs name.
const fs::path kLammpsPotentials = "/usr/share/lammps/potentials";
void CopyPotential(const fs::path& dir, const char* name) { fs::copy_file(kLammpsPotentials / name, dir / name); }
void CopyCho(const fs::path& dir) { CopyPotential(dir, "ffield.reax.cho"); }

// ff.rpm: the CHO force field with line n (1-based) replaced by text.
std::function<void(const fs::path&)> ChoWithLine(int n, const std::string& text) {
  return [n, text](const fs::path& dir) {
    std::string cho = ReadFile(kLammpsPotentials / "ffield.reax.cho"), out;
    size_t p = 0;
    for (int k = 1; p < cho.size(); ++k) {
      const size_t e = std::min(cho.find('\n', p), cho.size());
      out += (k == n ? text : cho.substr(p, e - p)) + "\n";
      p = e + 1;
    }
    WriteFile(dir / "ff.rpm", out);
  };
}

std::string BadFile(const std::string& name) { return ReadFile(fs::path(TORVAN_TEST_DATA) / "bad" / (name + ".inp")); }

std::string Stop(int line, const std::string& text) {
  return " ERROR! Stopped at line " + std::to_string(line) + " of job.inp: " + text;
}

const std::string kNaNResult =
    " WARNING! Energies, gradients, coordinates, frequencies or discrepancies that are not numbers are among the "
    "results of    1 "
    "structure(s): ";

TEST(BadInput, FoundByFuzzing) {
  const Expect cases[] = {
      {"hang_histogram_1e7",
       BadFile("hang_histogram_1e7"),
       0,
       {" WARNING! The histogram of bond lengths would need 1.8e+08 bins of 0.05; bins of 1e+04 are used."}},
      {"inf_param_accepted",
       BadFile("inf_param_accepted"),
       1,
       {" ERROR! Read error: a number expected, found \"1E400\" (a number beyond the range of reals) in a potential "
        "block.",
        Stop(3, " 1e400 1.0")}},
      {"nan_overlap_lbfgs",
       BadFile("nan_overlap_lbfgs"),
       0,
       {" WARNING! Atoms 1 and 2 of structure OV are at the same point: its energies are not numbers.",
        kNaNResult + "OV"}},
      {"frequencies_of_an_overflowing_hessian",
       "#GEOOPT\n*LJ 18 18\n -1e300 1.0\n\n@LJ13 FOPT FREQ\n"
       "Ar -0.01409 -0.02793 0.01207\nAr -0.03421 -0.57018 -0.93795\nAr -0.60841 -0.92661 -0.03700\n"
       "Ar -0.93252 -0.03441 -0.60579\nAr -0.00604 -0.54690 0.89711\nAr -0.59519 0.93740 0.03582\n"
       "Ar 0.93338 -0.00827 -0.53495\nAr -0.03627 0.60172 -0.94404\nAr 0.54459 -0.95779 -0.01532\n"
       "Ar -0.90192 -0.02554 0.57957\nAr 0.01111 0.56284 0.93103\nAr 0.53807 0.89198 -0.02352\n"
       "Ar 0.94164 -0.00579 0.55818\n\n",
       0,
       {"       NaN       NaN", kNaNResult + "LJ13"}},
      {"irc_path_to_infinity",
       "#GEOOPT\n*LJ 18 18\n -1e300 1.0\n\n@LJ3 FREQ IRC\nAr -1.1210299 0 0\nAr 0 0 0\nAr 1.1210299 0 0\n\n",
       0,
       {" Point:    3     Energy:       -Infinity", kNaNResult + "LJ3"}},
      {"oom_abc_maxlm_huge",
       BadFile("oom_abc_maxlm_huge"),
       1,
       {" ERROR! MAXLM must lie between 1 and 10000 (found 2000000000).",
        Stop(1, "#GEOOPT=ABC ABCO=(MAXLM=2000000000,BEE=5,MAXCYC=1)")}},
      {"segv_bondhisto_nbins_overflow",
       BadFile("segv_bondhisto_nbins_overflow"),
       0,
       {" WARNING! The histogram of bond lengths would need 1.998e+10 bins of 0.05; bins of 1e+06 are used.",
        " Nbins :      1000\n"}},
      {"segv_cg_overlap_nan_coords",
       BadFile("segv_cg_overlap_nan_coords"),
       0,
       {" WARNING! Atoms 1 and 2 of structure OV are at the same point: its energies are not numbers.",
        " WARNING! 1 value(s) that are not numbers are left out of the histogram.", kNaNResult + "OV"}},
      {"silent_no_potential_for_pair",
       BadFile("silent_no_potential_for_pair"),
       0,
       {" WARNING! No potential covers the element pair Cu-Cu (29,29) of structure CU2: these atoms add nothing to "
        "the energy."}},
      {"slow_histogram_typo",
       BadFile("slow_histogram_typo"),
       0,
       {" WARNING! The histogram of bond lengths would need 4.068e+06 bins of 0.05; bins of 250 are used."}},
      {"truncated_coordinate_col132",
       BadFile("truncated_coordinate_col132"),
       0,
       {" WARNING! Line 7 of job.inp (structure AR2): label and coordinates are read from columns 1-132 only; text "
        "beyond column 132 is not part of them."}},
      {"ub_distort_float_cast",
       BadFile("ub_distort_float_cast"),
       1,
       {" ERROR! Read error: the value \"1E400\" of DISTORT is a number beyond the range of reals",
        Stop(5, "@D FOPT DISTORT=1e400")}},
      {"ub_scan_count_overflow",
       BadFile("ub_scan_count_overflow"),
       1,
       {" ERROR! SCAN steps must lie between 0 and 10000, with at most 100000 grid points in all. Variable r",
        Stop(9, "r 1.2 S 2147483647 0.001")}},
      {"zmat_zero_distance_nan",
       BadFile("zmat_zero_distance_nan"),
       0,
       {" WARNING! Atoms 1 and 2 of structure Z are at the same point: its energies are not numbers.",
        kNaNResult + "Z"}},
  };
  for (const Expect& c : cases) RunCase(c);
}

// Inputs that ran silently wrong (a structure of 0 atoms, a sub-word found
// inside a word, values read as 0 without a word, one report written over
// another, a fit rewarded for its discrepancy, text that no keyword read):
// each now stops with " ERROR!" naming its line or runs with a warning; a fit
// whose start table showed F = 0, and a torsion count that ran out of memory.
TEST(BadInput, InputsThatRanSilentlyWrong) {
  const std::string lj3 = "  1 AR3            3    11        -3.0000   0.0000";  // the summary row of the LJ trimer
  // The folder of tests/data/bad3, its exit status and texts of its console or reports.
  const struct {
    const char* folder;
    int status;
    std::vector<std::string> messages;
  } rows[] = {
      {"fopt_fr_no_cell_zero_atoms",
       1,
       {" ERROR! FOPT=(FR) optimises fractional coordinates and cell lengths: it needs COORD=FR with CELL=(a,b,c). "
        "Structure:    1\n Current line:  AR3 FOPT=(FR)\n" +
        Stop(5, "@AR3 FOPT=(FR)")}},
      {"fopt_gz_cartesian_zero_atoms",
       1,
       {" ERROR! FOPT=(GZ) optimises Z-matrix variables: it needs COORD=GZ with a Z-matrix. Structure:    1\n "
        "Current line:  AR3 FOPT=(GZ)\n" +
        Stop(5, "@AR3 FOPT=(GZ)")}},
      // XYZGZ begins with XYZ: Cartesian coordinates, as DISTORTED is DISTORT.
      {"fopt_xyzgz_zero_atoms", 0, {lj3}},
      {"struct_fopt_value_contains_CG",
       0,
       {" WARNING! Line 5 of job.inp: no FOPT keyword reads XCGX; it is ignored.", lj3}},
      {"pot_gupta_3_values",
       0,
       {" WARNING! Line 3 of job.inp: the value line of potential  1 (GP) holds 3 of its 5 values; the missing ones "
        "are 0."}},
      {"struct_duplicate_names",
       1,
       {" ERROR! Structure name AR3 in line 10 of job.inp is the name of the structure in line 5 as well: each "
        "structure needs a name of its own (its report files are named after it).\n" +
        Stop(10, "@AR3 FOPT")}},
      {"struct_0_atoms",
       1,
       {" ERROR! Structure EMPTY in line 5 of job.inp has no atoms: its atom lines (or its Z-matrix) follow its "
        "structure lines, up to a blank line.\n ERROR! Stopped at line 6 of job.inp (a blank line or the end of the "
        "file)"}},
      {"text_after_paren",
       0,
       {" WARNING! Line 1 of job.inp: no keyword reads the text JUNK after the closing parenthesis of "
        "ABCO=(BEE=5,MAXCYC=1)JUNK; it is ignored."}},
      {"unclosed_paren_blank",
       1,
       {" ERROR! The values of ABCO open a parenthesis that is not closed in \"ABCO=(BEE=5,\" (a keyword and its "
        "values form one word, without blanks).\n" +
        Stop(1, "#GEOOPT=ABC ABCO=(BEE=5, MAXCYC=1) SEED=(1,2)")}},
      {"negative_weight_geo",
       1,
       {" ERROR! WEIGHT value -5 (Wg, the geometry weight) of structure M04 is below 0: weights are 0 or more (0 "
        "leaves the term out).\n" +
        Stop(26, "@M04 FOPT FREQ WEIGHT=(1,-5) EDISCREP=(E,-11.71284559) FDISCREP=(FH,48.13712)")}},
      {"negative_weight_E",
       1,
       {" ERROR! WEIGHT value -1 (We, the energy weight) of structure R01N3 is below 0: weights are 0 or more (0 "
        "leaves the term out).\n" +
        Stop(8, "@R01N3 SP EDISCREP=(E,-0.38371598) WEIGHT=(1,1,-1)")}},
      // The start table of an ABC fit follows the pass at the start values.
      {"maxcyc0_ABC",
       0,
       {" Initial parameters to be optimized:",
        " X:  0.22000      1.7000      11.000      3.9000       F =             5.02112"}},
      // Torsions over every quadruple of 1212 atoms (1e12): a stop before the first, in place of 3 GB and
      // std::bad_alloc.
      {"tors_1212_atoms_bad_alloc",
       1,
       {" WARNING! Line 3 of job.inp: the value line of potential  1 (TORS) holds 2 of its 18 values; the missing "
        "ones are 0.",
        " ERROR! The TORS potential 1 (line 2 of job.inp) forms 1077117144180 torsions in structure LJ13, more than "
        "the 2000000 that one energy evaluation serves"}},
  };
  for (const auto& r : rows) RunFolder(std::string("bad3/") + r.folder, r.status, r.messages);
}

TEST(BadInput, HandWritten) {
  const std::string geo = "#GEOOPT\n";
  const std::string lj = "*LJ 18 18\n 1.0 1.0\n\n";
  const std::string ar2 = "@AR2 SP\nAr 0 0 0\nAr 1.1 0 0\n\n";
  const std::string ok = " Energy =     -0.98337245";  // 4(1.1^-12 - 1.1^-6)
  std::string crlf = geo + lj + ar2;
  for (size_t p = crlf.find('\n'); p != std::string::npos; p = crlf.find('\n', p + 2)) crlf.insert(p, "\r");
  const Expect cases[] = {
      {"empty file", "", 1, {"\n\n *** No parameters specified for optimization! \n"}},
      {"binary bytes",
       std::string("\x00\x01\xfe\xff\n", 5) + geo + lj + "@AR2 SP\nAr 0 0 0\nAr \x01\x02\x03 0 0\n\n",
       1,
       {" ERROR! Read error: a coordinate expected, found \"\\x01\\x02\\x03\"", Stop(8, "Ar \\x01\\x02\\x03 0 0")}},
      {"a line over 255 columns",
       "#GEOOPT" + std::string(250, ' ') + "SEED=(1,2)\n" + lj + ar2,
       0,
       {" WARNING! Line 1 of job.inp is longer than 255 columns; the text after column 255 is ignored.", ok}},
      {"CRLF line ends", crlf, 0, {ok}},
      {"tabs between words", "#GEOOPT\n*LJ\t18\t18\n\t1.0\t1.0\n\n@AR2\tSP\nAr\t0\t0\t0\nAr\t1.1\t0\t0\n\n", 0, {ok}},
      {"a byte-order mark", "\xEF\xBB\xBF" + geo + lj + ar2, 0, {" Structures to be optimized:     1", ok}},
      {"unknown type word",
       geo + "*LX 18 18\n 1.0 1.0\n\n" + ar2,
       1,
       {" WARNING! Unknown potential type LX in line 2 of job.inp; the run stops at the first energy evaluation.",
        " ERROR! Unknown potential type is encountered. Finishing. iPotType:    0"}},
      {"unknown element",
       geo + lj + "@AR2 SP\nAr 0 0 0\nQq 1.1 0 0\n\n",
       0,
       {" WARNING! Atom label QQ of structure AR2 matches no element; atomic number 100 is used.",
        " WARNING! No potential covers the element pair Ar-? (18,100) of structure AR2"}},
      {"no potential for a pair",
       geo + lj + "@MIX SP\nAr 0 0 0\nAr 1.1 0 0\nNe 0 1.1 0\n\n",
       0,
       {" WARNING! No potential covers the element pair Ne-Ar (10,18) of structure MIX"}},
      {"negative cut-off",
       geo + "*LJ 18 18 CUTOFF=-2.5\n 1.0 1.0\n\n" + ar2,
       1,
       {" ERROR! CUTOFF takes lengths of 0 or more (0: the default), not -2.5, in potential  1.",
        Stop(2, "*LJ 18 18 CUTOFF=-2.5")}},
      {"NaN cut-off",
       geo + "*LJ 18 18 CUTOFF=NaN\n 1.0 1.0\n\n" + ar2,
       1,
       {" ERROR! CUTOFF takes lengths of 0 or more (0: the default), not NAN, in potential  1."}},
      {"a potential without atoms",
       geo + "*LJ\n 1.0 1.0\n\n" + ar2,
       1,
       {" ERROR! Potential  1 acts on no atoms: give ATOMS=(Z1,Z2) or the atomic numbers Z1 Z2 after the type word.",
        Stop(2, "*LJ")}},
      {"a Gupta r0 of 0",
       geo + "*GP 29 29\n 0.0855 1.224 0.0 10.960 2.278\n\n" + ar2,
       1,
       {" ERROR! Parameter 3 (r0) of potential  1 in line 3 of job.inp is 0, and the GP potential divides by it.",
        " ERROR! Stopped at line 4 of job.inp (a blank line or the end of the file)"}},
      {"BEE=0",
       "#GEOOPT=ABC ABCO=(BEE=0)\n" + lj + ar2,
       1,
       {" ERROR! BEE must lie between 5 and 10000 (found 0).", Stop(1, "#GEOOPT=ABC ABCO=(BEE=0)")}},
      {"MAXCYC=-1",
       "#GEOOPT MAXCYC=-1\n" + lj + ar2,
       1,
       {" ERROR! MAXCYC must lie between 0 and 1000000000 (found -1).", Stop(1, "#GEOOPT MAXCYC=-1")}},
      {"SEED=(a,b)",
       "#GEOOPT SEED=(a,b)\n" + lj + ar2,
       1,
       {" ERROR! SEED values must be integers (found A).", Stop(1, "#GEOOPT SEED=(a,b)")}},
      {"NaN coordinate",
       geo + lj + "@AR2 SP\nAr 0 0 0\nAr NaN 0 0\n\n",
       1,
       {" ERROR! Read error: a coordinate expected, found \"NAN\"", Stop(7, "Ar NaN 0 0")}},
      {"1e400 coordinate",
       geo + lj + "@AR2 SP\nAr 0 0 0\nAr 1e400 0 0\n\n",
       1,
       {" ERROR! Read error: a coordinate expected, found \"1E400\" (a number beyond the range of reals)",
        Stop(7, "Ar 1e400 0 0")}},
      {"NaN parameter",
       geo + "*LJ 18 18\n NaN 1.0\n\n" + ar2,
       1,
       {" ERROR! Read error: a number expected, found \"NAN\" in a potential block.", Stop(3, " NaN 1.0")}},
      {"1e400 in a structure discrepancy",
       "#PAROPT\n*LJ 18 18\n 1.0 1.0\n 1 1\n\n@S1 SP EDISCREP=(E,1e400)\n" + ar2.substr(ar2.find('\n') + 1),
       1,
       {" ERROR! Read error: the value \"1E400\" of EDISCREP is a number beyond the range of reals",
        Stop(6, "@S1 SP EDISCREP=(E,1e400)")}},
      {"a REAX line naming no file that exists",
       geo + "*REAX missing.ff\n\n" + ar2,
       1,
       {" ERROR! ReaxFF parameter file missing.ff not found.", Stop(2, "*REAX missing.ff")}},
      // Its nearest image is beyond the precision of reals: no integer cast of it.
      {"a coordinate far outside a periodic box",
       geo + lj + "@BOXED SP PBC=3 BOX=(-2,2,-2,2,-2,2)\nAr 0 0 0\nAr 8e94 0 0\n\n",
       0,
       {" WARNING! Atoms 1 and 2 of structure BOXED are at the same point: its energies are not numbers.",
        kNaNResult + "BOXED"}},
      // The square of its distance overflows: the diameter is no Infinity.
      {"a coordinate of 1e300",
       geo + lj + "@FAR FOPT\nAr 0 0 0\nAr 1.1 0 0\nAr 0 -1e300 0\n\n",
       0,
       {" Structure diameter:************ A"}},
      // Too far to superpose on the previous step: no NaN rotation, and a warning.
      {"a coordinate of 1e300 in a Monte Carlo search",
       "#GEOOPT=MC MAXCYC=2 SEED=(3,4)\n" + lj + "@AR3 FOPT\nAr 0 0 0\nAr 1.1 0 0\nAr 0.5 0.9 -1e300\n\n",
       0,
       {kNaNResult + "AR3"}},
      // Its energy is finite and so is the gradient norm of its minima, whose
      // squares overflow (no Infinity, so no warning).
      {"an LJ epsilon of -1e300 in a Monte Carlo search",
       "#GEOOPT=MC MAXCYC=2 SEED=(3,4)\n*LJ 18 18\n -1e300 1.1\n\n@AR3 FOPT\nAr 0 0 0\nAr 1.1 0 0\nAr 0.5 0.9 0\n\n",
       0,
       {" Gnorm: 0.14500+303"}},
      // Every pair of 60 atoms a bond (all within the default cut-off of 7.71
      // A): C(60,2)*58*57 torsions, refused before the first.
      {"TORS over every pair of 60 atoms",
       geo + "*TORS 6 6\n 1.0 0.0\n\n@C60 SP\n" +
           [] {
             std::string a;
             for (int i = 0; i < 60; ++i)
               a += "C " + std::to_string(1.2 * (i % 4)) + " " + std::to_string(1.2 * (i / 4 % 5)) + " " +
                    std::to_string(1.2 * (i / 20)) + "\n";
             return a + "\n";
           }(),
       1,
       {" ERROR! The TORS potential 1 (line 2 of job.inp) forms 5851620 torsions in structure C60, more than the "
        "2000000 that one energy evaluation serves"}},
      {"1e400 parameter",
       geo + "*LJ 18 18\n 1.0 1e400\n\n" + ar2,
       1,
       {" ERROR! Read error: a number expected, found \"1E400\" (a number beyond the range of reals)",
        Stop(3, " 1.0 1e400")}},
  };
  for (const Expect& c : cases) RunCase(c);

  // A minimum of an LM file with a coordinate of -1e300: its diameter is no Infinity.
  const std::string lm =
      " Global optimization of geometry using ABC algorithm\n Cycle:          3  Minima found:       1  Best      1 "
      "minima are listed (of maximum requested      3)\n LMstructure     1  Found at cyc:       0 OptFunction value:   "
      "        -1.000000\nAr1                  -1.900000       -1e300       0.000000\nAr2                   1.900000   "
      " "
      "   0.000000       0.000000\n\n";
  RunCase({"an LM file with a coordinate of -1e300",
           "#ANALYS=(FILE=ff.dat,NLM=1,NOFREQ)\n" + lj,
           0,
           {" LMs to be analyzed"}},
          lm);
}

// Hostile inputs of new kinds (tests/data/bad5): each stops with " ERROR!"
// naming its line or runs with a warning that names what was taken.
TEST(BadInput, HostileInputsNamedOrStopped) {
  const std::string rpmLine = "ReaxFF parameter file ff.rpm";
  const FolderCase rows[] = {
      {"a_lm_no_potential",
       0,
       {" WARNING! ANALYS re-optimises the minima of t.lm with the potentials of the job, and the job has no "
        "potential block: every energy is 0 (NOFINEOPT keeps the energies and frequencies of the file)."},
       {}},
      {"a_lm_potential_not_covering",
       0,
       {" WARNING! No potential covers the element pair Ar-Ar (18,18) of the minima of t.lm: these atoms add nothing "
        "to the energy."},
       {}},
      {"c_fopt_fr_repulsive_runaway",
       0,
       {" WARNING! Structure FR2: FOPT=(FR) optimises its fractional coordinates; its cell lengths stay as given (a "
        "negative CELL value marks a length for optimisation)."},
       {}},
      {"c_supercell_negative_cart",
       1,
       {" ERROR! SUPERCELL=(nx,ny,nz) needs counts of 1 or more. Structure:    1",
        Stop(5, "@AR3 SP PBC=3 BOX=(-3,3,-3,3,-3,3) SUPERCELL=(-5,1,1)")},
       {}},
      {"f_abcinit_missing_rand", 1, {" ERROR! Cannot open the ABCINIT file nosuch.lm"}, {}},
      {"f_geoopt_two_methods",
       0,
       {" WARNING! Line 1 of job.inp: GEOOPT=(ABC,MC) names more than one method; MC is used."},
       {}},
      {"f_save_overrides_E",
       0,
       {" WARNING! Structure D1: SAVE=(E=100) assigns E, which the discrepancy of every structure sets to its own "
        "value before its SAVE: the saved value holds for the expressions of this structure only."},
       {}},
      {"f_save_overrides_pi",
       0,
       {" WARNING! Structure D1: SAVE=(PI=3) redefines the constant PI for every expression evaluated after it."},
       {}},
      {"f_sqp_bounds_1e308",
       1,
       {" ERROR! The bounds -0.10000+309 and 0.10000+309 of potential 1 (LJ 18 18), parameter 1 span more than the "
        "range of reals: give bounds whose difference is a number."},
       {}},
      {"o_optval_two_blocks",
       0,
       {" WARNING! Line 4 of job.inp: a further OPTVAL block; its values follow the 1 of the blocks before it in one "
        "list of start values.",
        "    2 initial optimization parameter values are successfully read in from OptVal command."},
       {}},
      {"p_9g_word",
       0,
       {" WARNING! Line 2 of job.inp: the type word 9G of potential  1 selects one Gaussian (as 1G; the words 2G ... "
        "8G select 2 to 8 Gaussians).",
        " WARNING! Line 3 of job.inp: the value line of potential  1 (nG) holds 9 values; it takes 3 (NUMPAR) and "
        "ignores the other 6."},
       {}},
      {"p_cutoff_tiny",
       0,
       {" WARNING! Line 2 of job.inp: the CUTOFF value 1E-7 of potential  1 (LJ) is at most 1e-6 Angstrom, which "
        "stands for the default; the default radius is used."},
       {}},
      {"p_five_value_lines",
       0,
       {" WARNING! Line 7 of job.inp: it follows the four value lines of potential  1 (LJ), which end the block; no "
        "reader takes it and it is ignored."},
       {}},
      {"p_flag_negative",
       0,
       {" WARNING! Line 4 of job.inp: the flag -1 of parameter 1 of potential  1 (LJ) is neither 0 nor 1; only 1 "
        "marks a parameter for the fit, so it stays fixed.",
        " Potential parameters to be optimized:    1"},
       {}},
      {"p_lj_four_atoms",
       0,
       {" WARNING! Line 2 of job.inp: potential  1 (LJ) acts on the atoms of Z1 = 18 and Z2 = 18; the further 2 "
        "atomic number(s) of ATOMS are ignored."},
       {}},
      // Without epsilon and sigma the pair adds 0.
      {"p_lj_numpar0",
       0,
       {" WARNING! Line 3 of job.inp: the value line of potential  1 (LJ) holds 2 values; it takes 0 (NUMPAR) and "
        "ignores the other 2."},
       {}},
      {"p_tors_numpar_odd",
       0,
       {" WARNING! Line 2 of job.inp: TORS takes its parameters in pairs (V0, phi0); of the NUMPAR=3 parameters of "
        "potential  1 the last is unused."},
       {}},
      {"p_values_too_many",
       0,
       {" WARNING! Line 3 of job.inp: the value line of potential  1 (LJ) holds 5 values; it takes 2 (NUMPAR) and "
        "ignores the other 3."},
       {}},
      {"p_xg_word",
       0,
       {" WARNING! Line 2 of job.inp: the type word XG of potential  1 selects one Gaussian (as 1G; the words 2G ... "
        "8G select 2 to 8 Gaussians)."},
       {}},
      {"r_frag_qeq_singular_one_atom",
       0,
       {" WARNING! Structure H: CHARGE=(FRAG) sets fragment charges, which only EEM holds; QEQ keeps the total "
        "charge 0.0000 of the structure and the fragment charges are not used."},
       CopyCho},
      {"r_rpm_duplicate_symbol",
       0,
       {" WARNING! Atom types 1 and 3 of " + rpmLine +
        " both have the symbol O; atoms O take type 1 (the first), type 3 types no atom."},
       ChoWithLine(46, " O    1.3825   4.0000  12.0000   1.9133   0.1853   0.9000   1.1359   4.0000")},
      {"r_rpm_gamma_zero",
       0,
       {" WARNING! Atom type 3 (O) of " + rpmLine +
        " has the shielding parameter gamma 0: its shielding is infinite and its pairs add no Coulomb energy and no "
        "charge coupling."},
       ChoWithLine(54, " O    1.2477   2.0000  15.9990   1.9236   0.0904   0.0000   1.0863   6.0000")},
      {"r_rpm_minus_alone",
       1,
       {" ERROR! Read error: a decimal number expected, found \"-\" in " + rpmLine + ", line 54:",
        Stop(2, "*REAX ff.rpm")},
       ChoWithLine(54, " O    1.2477   2.0000  15.9990   -        0.0904   1.0503   1.0863   6.0000")},
      {"r_rpm_swb_negative",
       1,
       {" ERROR! The taper radii of " + rpmLine +
            " are swa = 0.0000 and swb = -10.000 (general parameters 12 and 13): the non-bonded terms need 0 <= swa "
            "< swb.",
        Stop(2, "*REAX ff.rpm")},
       ChoWithLine(15, "  -10.0000 !Upper Taper-radius (swb)")},
      {"s_charge_atom_sum_1001",
       1,
       {" ERROR! The atom charges of structure H2O add up to 1001.0: the charge of a structure lies between -1000 and "
        "1000, as CHARGE takes it."},
       CopyCho},
      {"s_conflict_charge_atom_frag",
       0,
       {" WARNING! Structure H2O: CHARGE gives more than one source of charges; FRAG (the last) is used."},
       CopyCho},
      {"s_conflict_charge_models",
       0,
       {" WARNING! Structure H2O: CHARGE names more than one charge model; ACKS2 (the last) is used."},
       CopyCho},
      {"s_distort_tiny",
       0,
       {" WARNING! Structure AR3: DISTORT=0.00001 is below 1e-4 Angstrom, the unit of the distortion amplitude; the "
        "structure is not distorted."},
       {}},
      {"s_ediscrep_three_values",
       0,
       {" WARNING! Structure DIMER: EDISCREP takes 2 values, and EDISCREP=(E,-0.1,5) gives 3: 5 is not read."},
       {}},
      {"s_empty_parens",
       0,
       {" WARNING! Structure AR3: the value list of CHARGE=() is empty; it is ignored.",
        " WARNING! Structure AR3: the value list of FOPT=() is empty; it reads as FOPT alone, with its defaults.",
        " WARNING! Structure AR3: the value list of IRC=() is empty; it reads as IRC alone, with its defaults."},
       {}},
      {"s_fragment_negative",
       1,
       {" ERROR! Atom    1 of structure H2O has the fragment number    -3: fragment numbers are 0 (no fragment) or 1 "
        "and more. Structure:    1"},
       CopyCho},
      {"s_name_only_at",
       0,
       {" WARNING! Line 5 of job.inp: the first word SP of the structure line is the name of the structure, not a "
        "flag; the flags are read after the name (@NAME SP)."},
       {}},
      {"s_popt_all_frozen",
       0,
       {" WARNING! Every coordinate of structure AR3 is frozen (POPT with freeze flags 0 0 0 on each atom line): it "
        "is computed as a single point."},
       {}},
      {"s_repeat_cell_two_lines",
       0,
       {" WARNING! Structure FR2: CELL stands on structure lines 1 and 2; the values of the later line override those "
        "of the earlier one."},
       {}},
      {"s_repeat_fopt_two_lines",
       0,
       {" WARNING! Structure AR4: FOPT stands on structure lines 1 and 2; the values of the later line override those "
        "of the earlier one."},
       {}},
      {"z_label_numeric_999",
       1,
       {" ERROR! Row label 999 at atom    1 names no element: atomic numbers 1 to 97, 98 (Xx) and 99 (Du) for dummy "
        "rows",
        Stop(12, "999")},
       {}},
      {"z_negative_distance",
       1,
       {" ERROR! Atom    2 of the Z-matrix has the negative distance -0.96: a bond length is 0 or more",
        Stop(13, "H 1 -0.96")},
       {}},
      {"z_same_centre_twice_row4",
       1,
       {" ERROR! Atom    4 of the Z-matrix names the centre    2 twice: its centres are 3 different rows",
        Stop(15, "H 2 0.97 1 100.0 2 120.0")},
       {}},
      {"z_scan_name_in_two_rows",
       0,
       {" WARNING! The SCAN variable r of structure H2O stands in 2 places of the Z-matrix; each grid point sets all "
        "of them to its value."},
       {}},
      {"z_var_and_constant",
       0,
       {" WARNING! Line 19 of job.inp: r1 of the Z-matrix of structure H2O has a value already; the later value and "
        "kind (constant) are taken."},
       {}},
      {"z_var_value_1e308",
       1,
       {" ERROR! Atom    2 of the Z-matrix of structure H2O has the length  0.10000+309 beyond 1e6 Angstrom"},
       {}},
      {"z_variable_named_constants",
       1,
       {" ERROR! Line 13 of job.inp holds CONSTANTS inside a word, which ends the Z-matrix rows: a row label or name "
        "can not hold VARIABLES or CONSTANTS.",
        Stop(13, "H 1 rconstants")},
       {}},
      {"z_variables_in_label",
       1,
       {" ERROR! Line 13 of job.inp holds VARIABLES inside a word, which ends the Z-matrix rows: a row label or name "
        "can not hold VARIABLES or CONSTANTS.",
        Stop(13, "H 1 variablesx")},
       {}},
  };
  for (const auto& r : rows) RunFolder(std::string("bad5/") + r.folder, r.status, r.messages, r.setup);
}

// Readings that went without a word (tests/data/bad6), and hand-written
// neighbours of them: a fit without bounds, flags that override each other, a
// negative sigma, fragments under EEM.
TEST(BadInput, ReadingsNamedOrStopped) {
  const FolderCase rows[] = {
      {"z_label_numeric_102",
       1,
       {" ERROR! Row label 102 at atom    3 names no element: atomic numbers 1 to 97, 98 (Xx) and 99 (Du) for dummy "
        "rows",
        Stop(17, "102 1 2.0 2 104.5")},
       {}},
      {"z_two_angles_impossible",
       1,
       {" ERROR! No point satisfies the two angles of atom    4 of the Z-matrix of structure CH4: the angles to its "
        "second and third centres do not fit the angle between them"},
       {}},
      {"z_scan_xyz_opt",
       1,
       {" ERROR! Structure H2O scans a Z-matrix variable, and its optimisation moves the atoms in Cartesian "
        "coordinates (FOPT=(XYZ)), which do not hold the scanned value: optimise the Z-matrix variables (FOPT or "
        "FOPT=(GZ)) or compute single points (SP)."},
       {}},
      {"p_gupta_numpar2",
       1,
       {" ERROR! NUMPAR=2 in line 2 of job.inp leaves out parameter 3 (r0) of potential  1: it is 0, and the GP "
        "potential divides by it."},
       {}},
      {"p_reax_and_eam",
       0,
       {" WARNING! Line 4 of job.inp: the EAM block of potential  2 follows the REAX block of potential  1: of REAX "
        "and EAM only the later is used (it selects the LAMMPS pair style and its files); potential  1 is ignored."},
       [](const fs::path& d) {
         CopyCho(d);
         CopyPotential(d, "Cu_u3.eam");
       }},
      {"g_fit",
       1,
       {" ERROR! The fit runs with SERVER=(PROG=G09): Gaussian 09 computes the energy of every structure, so the "
        "flagged parameters of the potential blocks cannot change F. Fit with the built-in energy or LAMMPS."},
       {}},
      {"s_frag_qeq_ignored",
       0,
       {" WARNING! Structure W2: CHARGE=(FRAG) sets fragment charges, which only EEM holds; QEQ keeps the total "
        "charge 0.0000 of the structure and the fragment charges are not used."},
       CopyCho},
  };
  for (const auto& r : rows) RunFolder(std::string("bad6/") + r.folder, r.status, r.messages, r.setup);

  const std::string lj = "*LJ 18 18\n 0.20 3.20\n 1 1\n";
  const std::string dimer = "@D SP EDISCREP=(E,-0.2378047108)\nAr 0 0 0\nAr 0 0 3.8\n\n";
  const Expect cases[] = {
      {"a fit without bound lines",
       "#PAROPT\n" + lj + "\n" + dimer,
       1,
       {" ERROR! Potential 1 (LJ, line 2 of job.inp) flags parameters for the fit, but its block has no bound lines: "
        "give the lower and the upper bounds of its parameters as its third and fourth value lines."}},
      {"a fit without the upper-bound line",
       "#PAROPT\n" + lj + " 0.05 3.0\n\n" + dimer,
       1,
       {" ERROR! Potential 1 (LJ, line 2 of job.inp) flags parameters for the fit, but its block has no upper-bound "
        "line"}},
  };
  for (const Expect& c : cases) RunCase(c);
  const std::string ar2 = "Ar 0 0 0\nAr 1.1 0 0\n\n";
  const Expect named[] = {
      {"task flags and IRC directions that override each other",
       "#GEOOPT\n*LJ 18 18\n 1.0 1.0\n\n@AR2 SP FOPT POPT FREQ IRC=(FORWARD,REVERSE)\n" + ar2,
       0,
       {" WARNING! Structure AR2: the structure line holds the task flags SP, FOPT, POPT; POPT (the last of SP, SPG, "
        "FOPT, POPT) is used.",
        " WARNING! Structure AR2: IRC names FORWARD and REVERSE; REVERSE (the later) is used, one direction only (IRC "
        "without either follows both)."}},
      {"a negative sigma",
       "#GEOOPT\n*LJ 18 18\n 1.0 -1.0\n\n@AR2 SP\n" + ar2,
       0,
       {" WARNING! Line 3 of job.inp: the sigma -1.0000 of potential  1 (LJ) is negative; the energy takes its square, "
        "so it acts as 1.0000.",
        " Energy =     -0.98337245"}},
  };
  for (const Expect& c : named) RunCase(c);
  // Fragment 1 without atoms under EEM: its charge constraint has no atom.
  JobDir d;
  CopyCho(d.path());
  WriteFile(d.path() / "job.inp",
            "#GEOOPT\n*REAX ffield.reax.cho\n\n@H2 SP CHARGE=(FRAG,EEM)\n"
            "H 0 0 0 2 1 1 1 0.0\nH 0.74 0 0 2 1 1 1 0.0\n\n");
  CheckJob(d, {"an empty fragment under EEM",
               {},
               1,
               {" ERROR! Fragment    1 of structure H2 has no atom: with CHARGE=(FRAG) the fragments are numbered 1 "
                "to    2 and each holds an atom. Structure:    1"}});
}

// Lines that carried nothing and settings that another line overrode went
// without a word (tests/data/bad7, and a neighbour of each kind): a line of
// no kind, an atom line without its structure line, bytes before the first
// character, an OPTVAL line of its own stop; a second task line with another
// task or method (the later runs), SEED without its values or with a third,
// a potential given twice, a growth structure of two elements (the first
// atom's element grows) and a GEOOPT job without structures are named and
// run; a fit whose weights leave no target stops.
TEST(BadInput, LinesAndSettingsNamedOrStopped) {
  const FolderCase rows[] = {
      {"e42_stray_line_in_place_of_struct",
       1,
       {" ERROR! Line 5 of job.inp: AR3 SP begins with none of # (task), * (potential), @ (structure) and ! "
        "(comment), and atom lines follow it: a structure begins with its structure line, @NAME ... (@AR3 SP).",
        Stop(5, "AR3 SP")},
       {}},
      {"n72_optval_nan",
       1,
       {" ERROR! Line 8 of job.inp: OPTVAL stands on a line of its own, which begins with none of # * @ !: OPTVAL is "
        "a keyword of a task line (#OPTVAL), and its start values follow that task line up to a blank line.",
        Stop(8, "OPTVAL")},
       {}},
      // The task read last runs: the fit of the three dimers.
      {"d02_two_task_lines_conflict",
       0,
       {" WARNING! Line 2 of job.inp chooses the task PAROPT=SQP, and line 1 chose GEOOPT: the task keyword read last "
        "wins, so PAROPT=SQP runs.",
        " Potential parameters to be optimized:    2"},
       {}},
      {"n42_seed_empty",
       0,
       {" WARNING! Line 1 of job.inp: SEED=() holds no value and reads as SEED alone: no seed is given, so the "
        "searches are seeded from the clock and the run cannot be repeated.",
        " Structure energy        E           :"},
       {}},
      // Kept summed (two blocks may be meant): E = -2 at the LJ minimum.
      {"d04_dup_potential_identical",
       0,
       {" WARNING! Line 5 of job.inp: potential  2 (LJ) acts on the element pair Ar-Ar (18,18) as potential  1 of "
        "line 2 does: the energies of both are summed, so the pair counts twice.",
        " Energy =      -2.0000000"},
       {}},
      {"k25_paropt_weights0_sqp",
       1,
       {" ERROR! No structure of the fit has a target: give EDISCREP, FDISCREP with FREQ, an optimised geometry or "
        "Z-matrix variables, each with a weight above 0 (WEIGHT=(Wt,Wg,We,Wv,Wf))."},
       {}},
      {"k07_growth_two_elements",
       0,
       {" WARNING! A growth series grows clusters of one element, that of the first atom of its structure: structure "
        "AR (line 11 of job.inp) holds Ar and Kr, so the clusters are of Ar and its atom 2 (Kr) is left out.",
        " Structure name                 : Ar4"},
       {}},
      {"d26_geoopt_no_structures",
       0,
       {" WARNING! The GEOOPT job has no structure to compute: job.inp holds no structure (an @NAME line and its "
        "atom lines)."},
       {}},
  };
  for (const auto& r : rows) RunFolder(std::string("bad7/") + r.folder, r.status, r.messages, r.setup);

  const std::string lj = "*LJ 18 18\n 1.0 1.0\n\n";
  const std::string ar2 = "@AR2 SP\nAr 0 0 0\nAr 1.1 0 0\n\n";
  const std::string ok = " Energy =     -0.98337245";
  const std::string fitLj = "*LJ 18 18\n 0.20 3.20\n 1 1\n 0.05 3.00\n 0.50 4.00\n\n";
  const std::string dimer = "@D38 SP EDISCREP=(E,-0.2378047108)\nAr 0 0 0\nAr 0 0 3.8\n\n";
  const std::string lastWins = ": the task keyword read last wins, so ";
  const Expect cases[] = {
      {"a text line between the blocks",
       "#GEOOPT\n" + lj + "Argon dimer, reduced units\n" + ar2,
       0,
       {" WARNING! Line 5 of job.inp: Argon dimer, reduced units begins with none of # (task), * (potential), @ "
        "(structure) and ! (comment); it is ignored.",
        ok}},
      {"control bytes of a line",
       "#GEOOPT\n" + lj + "\x1a\n" + ar2,
       0,
       {" (the bytes 1A first) begins with none of # (task), * (potential), @ (structure) and ! (comment); it is "
        "ignored.",
        ok}},
      {"a byte-order mark before a structure line",
       "#GEOOPT\n" + lj + "\xEF\xBB\xBF" + ar2,
       1,
       {" ERROR! Line 5 of job.inp: the bytes EF BB BF (a UTF-8 byte-order mark) stand before its @: the first "
        "character of a line decides its kind, so it is no structure line. Remove the bytes before the @."}},
      {"a no-break space before a task line",
       "\xC2\xA0#GEOOPT\n" + lj + ar2,
       1,
       {" ERROR! Line 1 of job.inp: the bytes C2 A0 stand before its #: the first character of a line decides its "
        "kind, so it is no task line."}},
      {"atom lines after a blank line",
       "#GEOOPT\n" + lj + "@AR3 SP\nAr 0 0 0\n\nAr 1.1 0 0\nAr 0.55 0.95 0\n\n",
       1,
       {" ERROR! Line 8 of job.inp: the atom line Ar 1.1 0 0 follows no structure line: atom lines follow the "
        "structure lines (@NAME ...) of their structure, up to a blank line; the atoms of structure AR3 (line 5) end "
        "at line 7, a blank line.",
        Stop(8, "Ar 1.1 0 0")}},
      {"an OPTVAL line of its own with valid values",
       "#PAROPT MAXCYC=0\n" + fitLj + "OPTVAL\n0.25 3.3\n\n" + dimer,
       1,
       {" ERROR! Line 8 of job.inp: OPTVAL stands on a line of its own", Stop(8, "OPTVAL")}},
      {"OPTVAL with X: and no value",
       "#PAROPT MAXCYC=0 OPTVAL\nX:\n\n" + fitLj + dimer,
       0,
       {" WARNING! Number of parameters in OptVal command (    0) does not equal to number of optimization "
        "parameters (    2); the start values of the potential blocks are used."}},
      // GROWTH chose the ABC search, which the fit's structures keep.
      {"GROWTH, then PAROPT=ABC",
       "#GROWTH=(NBEG=3,NEND=4)\n#PAROPT=ABC MAXCYC=1 ABCO=(BEE=5,MAXCYC=1) SEED=(1,2)\n" + fitLj + dimer,
       0,
       {" WARNING! Line 2 of job.inp chooses the task PAROPT=ABC, and line 1 chose GROWTH" + lastWins +
            "PAROPT=ABC runs; each structure of the fit is searched by GEOOPT=ABC, the global search chosen before it.",
        " Final Local optimization after Global search by ABC method"}},
      {"GEOOPT=ABC, then GEOOPT=MC",
       "#GEOOPT=ABC\n#GEOOPT=MC MAXCYC=2 SEED=(1,2)\n" + lj + ar2,
       0,
       {" WARNING! Line 2 of job.inp chooses the task GEOOPT=MC, and line 1 chose GEOOPT=ABC" + lastWins +
        "GEOOPT=MC runs."}},
      {"PAROPT=TN, then PAROPT",
       "#PAROPT=TN\n" + fitLj + "#PAROPT MAXCYC=0\n" + dimer,
       0,
       {" WARNING! Line 8 of job.inp chooses the task PAROPT=SQP, and line 1 chose PAROPT=TN" + lastWins +
        "PAROPT=SQP runs."}},
      {"ANALYS, then GEOOPT", "#ANALYS=(FILE=none.lm)\n#GEOOPT\n" + lj + ar2, 0, {"ANALYS" + lastWins, ok}},
      {"the same task on a second task line", "#GEOOPT\n#GEOOPT MAXGEOCYC=50\n" + lj + ar2, 0, {ok}},
      {"SEED with three values",
       "#GEOOPT SEED=(1,2,3)\n" + lj + ar2,
       0,
       {" WARNING! Line 1 of job.inp: SEED takes 2 values, and SEED=(1,2,3) gives 3: 3 is not read.", ok}},
      {"a pair potential and its reverse",
       "#GEOOPT\n*LJ 1 8\n 0.01 2.8\n\n*LJ 8 1\n 0.01 2.8\n\n@OH SP\nO 0 0 0\nH 0.97 0 0\n\n",
       0,
       {" WARNING! Line 5 of job.inp: potential  2 (LJ) acts on the element pair O-H (8,1) as potential  1 of line 2 "
        "does: the energies of both are summed, so the pair counts twice."}},
      {"an energy weight of 0 and EDISCREP the only target",
       "#PAROPT MAXCYC=0\n" + fitLj + "@D38 SP EDISCREP=(E,-0.2378047108) WEIGHT=(1,1,0)\nAr 0 0 0\nAr 0 0 3.8\n\n",
       1,
       {" ERROR! No structure of the fit has a target"}},
      {"a growth structure whose later atom is another element",
       "#GROWTH=(NBEG=3,NEND=4) ABCO=(MAXCYC=3,BEE=5) SEED=(1,2)\n" + lj +
           "@KR FOPT\nKr 0 0 0\nKr 1.1 0 0\nAr 0 1.1 0\nXe 0 0 1.1\nAr 1.1 1.1 0\n\n",
       0,
       {"structure KR (line 5 of job.inp) holds Kr, Ar and Xe, so the clusters are of Kr and its atoms 3 (Ar), 4 "
        "(Xe) and 5 (Ar) are left out.",
        " Structure name                 : Kr4"}},
      {"a growth job of two structures",
       "#GROWTH=(NBEG=3,NEND=3) ABCO=(MAXCYC=3,BEE=5) SEED=(1,2)\n" + lj + "@AR3 FOPT\nAr 0 0 0\nAr 1.1 0 0\n\n" +
           "@KR3 FOPT\nKr 0 0 0\nKr 1.1 0 0\n\n",
       0,
       {" WARNING! A growth series grows one structure, and the job holds 2: the clusters take the element of the "
        "last, KR3 (line 9 of job.inp), and the name and options of the first, AR3 (line 5 of job.inp); no other "
        "structure is computed."}},
      {"STOP before every structure",
       "#GEOOPT\n" + lj + "STOP\n" + ar2,
       0,
       {" WARNING! The GEOOPT job has no structure to compute: line 5 of job.inp, STOP, ends the input before its "
        "first structure (an @NAME line and its atom lines)."}},
  };
  for (const Expect& c : cases) RunCase(c);
}

// Readings that stopped the run although the input says what to do, and
// values that went unread without a word (tests/data/bad8): the later task
// line runs, SEED=() seeds from the clock, a third SEED value and a second
// MAXCYC value are not read, a growth structure grows its first atom's
// element; each is named. Text before the * of a potential line stops the
// run, and a line of NUL bytes is named as a line of no kind.
TEST(BadInput, ReadingsThatRunAsTheInputSays) {
  const FolderCase rows[] = {
      {"A1_geoopt_then_paropt",
       0,
       {" WARNING! Line 2 of job.inp chooses the task PAROPT=SQP, and line 1 chose GEOOPT: the task keyword read last "
        "wins, so PAROPT=SQP runs.",
        " Potential parameters to be optimized:    1", " X:   3.4000       F =             0.00000"},
       {}},
      {"A5_seed_empty",
       0,
       {" WARNING! Line 1 of job.inp: SEED=() holds no value and reads as SEED alone: no seed is given, so the "
        "searches are seeded from the clock and the run cannot be repeated.",
        " Structure energy        E           :      -3.000000"},
       {}},
      {"A6_seed_three",
       0,
       {" WARNING! Line 1 of job.inp: SEED takes 2 values, and SEED=(1,2,3) gives 3: 3 is not read.",
        " Random Seed ( 2 val):          1          2"},
       {}},
      {"A11_growth_two_elements",
       0,
       {" WARNING! A growth series grows clusters of one element, that of the first atom of its structure: structure "
        "AR (line 5 of job.inp) holds Ar and Kr, so the clusters are of Ar and its atom 2 (Kr) is left out.",
        " Structure name                 : Ar3", " Structure name                 : Ar4"},
       {}},
      {"X_maxcyc_two_values",
       0,
       {" WARNING! Line 1 of job.inp: MAXCYC takes 1 value, and MAXCYC=(5,6) gives 2: 6 is not read.",
        "DUE TO    5 CALLS OF VF13AD"},
       {}},
      {"E_x_before_star",
       1,
       {" ERROR! Line 2 of job.inp: the text zz stands before its *: the first character of a line decides its kind, "
        "so it is no potential line. Remove the text before the *.",
        Stop(2, "zz*LJ 18 18")},
       {}},
      {"C_stray_nul_line",
       0,
       {" WARNING! Line 5 of job.inp: a line of 2 NUL bytes (00) begins with none of # (task), * (potential), @ "
        "(structure) and ! (comment); it is ignored.",
        " Energy =      -2.9424404"},
       {}},
  };
  for (const auto& r : rows) RunFolder(std::string("bad8/") + r.folder, r.status, r.messages, r.setup);

  // Every line of the report that names the task names the one that runs.
  JobDir d;
  fs::copy(fs::path(TORVAN_TEST_DATA) / "bad8/A1_geoopt_then_paropt/job.inp", d.path() / "job.inp");
  ASSERT_EQ(d.Run("job"), 0);
  const std::string report = ReadFile(d.path() / "job.out");
  EXPECT_EQ(report.find(" Local optimization of geometry"), std::string::npos) << report;
  EXPECT_EQ(report.find(" Structures to be optimized"), std::string::npos) << report;
  EXPECT_NE(report.find(" Potential parameter optimization by SQP algorithm"), std::string::npos) << report;

  const std::string lj = "*LJ 18 18\n 1.0 1.0\n\n";
  const std::string ar3 = "@AR3 SP\nAr 0.0 0.0 0.0\nAr 1.1 0.0 0.0\nAr 0.55 0.95 0.0\n\n";
  const Expect cases[] = {
      {"text before the # of a task line",
       "zz#GEOOPT\n" + lj + ar3,
       1,
       {" ERROR! Line 1 of job.inp: the text zz stands before its #: the first character of a line decides its kind, "
        "so it is no task line. Remove the text before the #."}},
      {"text before the @ of a structure line",
       "#GEOOPT\n" + lj + "x" + ar3,
       1,
       {" ERROR! Line 5 of job.inp: the text x stands before its @: the first character of a line decides its kind, "
        "so it is no structure line. Remove the text before the @."}},
      // A text line whose first word holds a * but no potential line after it.
      {"a note with a star",
       "#GEOOPT\n" + lj + "Note:*Gaussians used\n" + ar3,
       0,
       {" WARNING! Line 5 of job.inp: Note:*Gaussians used begins with none of # (task), * (potential), @ "
        "(structure) and ! (comment); it is ignored."}},
      {"a NUL byte among blanks before a structure",
       "#GEOOPT\n" + lj + std::string(" \0\t", 3) + "\n" + ar3,
       0,
       {" WARNING! Line 5 of job.inp: a line of 1 NUL byte (00) begins with none of"}},
      {"SEED=() after a seed was given",
       "#SEED=(5)\n#GEOOPT SEED=()\n" + lj + ar3,
       0,
       {" WARNING! Line 2 of job.inp: SEED=() holds no value and reads as SEED alone: both seeds are 5, the first "
        "seed given before."}},
      // The values after the second are not read, whatever they are.
      {"SEED with a word after its two values",
       "#GEOOPT=ABC ABCO=(MAXCYC=1,BEE=5) SEED=(1,2,x,4)\n" + lj + ar3,
       0,
       {" WARNING! Line 1 of job.inp: SEED takes 2 values, and SEED=(1,2,X,4) gives 4: X and 4 are not read.",
        " Random Seed ( 2 val):          1          2"}},
  };
  for (const Expect& c : cases) RunCase(c);
}

// A ReaxFF parameter file named by a REAX line: its errors name the file's
// line, and the job's line follows.
TEST(BadInput, ReaxFFFiles) {
  const std::string job = "#GEOOPT\n*REAX ff.dat\n\n@H2 SP\nH 0 0 0\nH 0.74 0 0\n\n";
  const std::string stop = Stop(2, "*REAX ff.dat");
  const std::pair<Expect, std::string> cases[] = {
      {{"a word for a number",
        job,
        1,
        {" ERROR! Read error: a general parameter expected in ReaxFF parameter file ff.dat, line 3:\n  1.5x     ! p(1)",
         stop}},
       "Title\n  1       ! Number of general parameters\n  1.5x     ! p(1)\n"},
      {{"an entry count beyond the parameter list",
        job,
        1,
        {" ERROR! More than 3200 ReaxFF parameters (rows of the sectioned file) in ReaxFF parameter file ff.dat, line "
         "4:",
         stop}},
       "Title\n  1       ! Number of general parameters\n  1.0\n999    ! Nr of atoms\n"},
      {{"a file that ends early",
        job,
        1,
        {" ERROR! ReaxFF parameter file ff.dat ends at line 2; expected a general parameter.", stop}},
       "Title\n  2       ! Number of general parameters\n"},
  };
  for (const auto& [c, file] : cases) RunCase(c, file);
}

// Mounts a tmpfs of the given size at dir for the test's lifetime (root only).
class SmallDisk {
 public:
  SmallDisk(const fs::path& dir, const char* options) : dir_(dir) {
    fs::create_directories(dir);
    mounted_ = geteuid() == 0 && mount("tmpfs", dir.c_str(), "tmpfs", 0, options) == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  bool ReadOnly() { return mounted_ && mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

 private:
  fs::path dir_;
  bool mounted_ = false;
};

// A disk that fills while the reports are written: the run stops with the
// file that could not be written to its end.
TEST(BadInput, DiskThatFills) {
  JobDir d;
  SmallDisk disk(d.path() / "small", "size=12k");
  if (!disk.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here; the file size limit stands in for it";
  WriteFile(d.path() / "small" / "lj13.inp", ReadFile(fs::path(TORVAN_SOURCE_DIR) / "examples" / "lj13" / "lj13.inp"));
  EXPECT_EQ(d.Run("small/lj13"), 1);
  const std::string console = ReadFile(d.Console());
  EXPECT_NE(console.find(" ERROR! Cannot write the "), std::string::npos) << console;
  EXPECT_NE(console.find(" small/"), std::string::npos) << console;
  fs::remove(d.Console());
}

// A job folder that cannot be written: nothing is created, the run stops.
TEST(BadInput, JobFolderThatCannotBeWritten) {
  JobDir d;
  const fs::path ro = d.path() / "ro";
  SmallDisk disk(ro, "size=64k");
  WriteFile(ro / "job.inp", "#GEOOPT\n*LJ 18 18\n 1.0 1.0\n\n@AR2 SP\nAr 0 0 0\nAr 1.1 0 0\n\n");
  if (!disk.ReadOnly()) {
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
    if (access(ro.c_str(), W_OK) == 0) GTEST_SKIP() << "the folder stays writable for this user";
  }
  EXPECT_EQ(d.Run("ro/job"), 1);
  EXPECT_NE(ReadFile(d.Console()).find(" ERROR! Report file ro/job.out cannot be written."), std::string::npos)
      << ReadFile(d.Console());
  EXPECT_FALSE(fs::exists(ro / "job.out"));
  std::error_code ec;
  fs::permissions(ro, fs::perms::owner_all, ec);
  fs::remove(d.Console());
}

// torvan sub/job: the files named after a structure go beside the job files.
TEST(BadInput, JobInAFolderKeepsEveryFileThere) {
  JobDir d;
  fs::create_directories(d.path() / "sub");
  WriteFile(d.path() / "sub" / "job.inp",
            "#GEOOPT=ABC SEED=(3,4) ABCO=(MAXCYC=1,BEE=5)\n*LJ 18 18\n 1.0 1.0\n\n"
            "@AR3 FOPT\nAr 0.0 0.0 0.0\nAr 1.2 0.0 0.0\nAr 0.5 1.0 0.0\n\n");
  ASSERT_EQ(d.Run("sub/job"), 0) << ReadFile(d.Console());
  for (const char* f : {"job.out", "job.pdb", "job.lm", "job.gro", "AR3.opt", "AR3.gpt"})
    EXPECT_TRUE(fs::exists(d.path() / "sub" / f)) << f;
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path()), fs::directory_iterator()), 1);  // sub alone
  fs::remove(d.Console());
}

// Units: a write that fails stops the run at the next use of the unit or at
// its close, naming the file; closing everything reports it without a stop.
TEST(BadInput, UnitWritesAreChecked) {
  testing::internal::CaptureStdout();
  const std::string big(1 << 16, 'x');
  ASSERT_TRUE(OpenUnit(41, "/dev/full", false, "test file"));
  Unit(41) << big;
  EXPECT_THROW(Unit(41), RunStop);
  EXPECT_FALSE(UnitIsOpen(41));

  ASSERT_TRUE(OpenUnit(41, "/dev/full", false, "test file"));
  Unit(41) << "one line\n";  // held in the buffer until the close
  EXPECT_THROW(CloseUnit(41), RunStop);

  ASSERT_TRUE(OpenUnit(41, "/dev/full", false, "test file"));
  Unit(41) << "one line\n";
  EXPECT_FALSE(CloseAllUnits());
  EXPECT_TRUE(CloseAllUnits());
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(console,
            " ERROR! Cannot write the test file /dev/full\n"
            " ERROR! Cannot write the test file /dev/full\n"
            " ERROR! Cannot write the test file /dev/full\n");
}

// The job input as lines: LF or CR LF ends, a last line without its end, a
// UTF-8 byte-order mark before the first line only.
TEST(BadInput, InputLines) {
  LineFile f;
  f.Assign("\xEF\xBB\xBF#GEOOPT\r\nb\n\nlast \xEF\xBB\xBF", "x.inp");
  ASSERT_EQ(f.LineCount(), 4u);
  EXPECT_EQ(f.Line(0), "#GEOOPT");
  EXPECT_EQ(f.Line(1), "b");
  EXPECT_EQ(f.Line(2), "");
  EXPECT_EQ(f.Line(3), "last \xEF\xBB\xBF");
  std::string l;
  ASSERT_TRUE(f.ReadLine(l));
  EXPECT_EQ(f.Position(), 1u);
  f.Assign("", "y.inp");
  EXPECT_EQ(f.LineCount(), 0u);
  EXPECT_EQ(f.Path(), "y.inp");
}

// Fits of parameters that cannot move stop before the first pass, naming
// each parameter and its line: equal bounds, and starts outside the fixed
// interval of the truncated-Newton fit.
TEST(BadInput, FitsThatCannotMove) {
  const std::string desRow =
      "Potential 1 (RX), parameter 152 (Des of *BOND 1 2 (C - H), line 171 of reax.rps), start value 187.25";
  const FolderCase rows[] = {
      {"fit_reax_zero_box",
       1,
       {" ERROR! " + desRow +
            ", is flagged for the fit with the lower and the upper bound both 0.0000: the fit cannot move it.",
        " A parameter flagged for the fit needs a lower bound below its upper bound: give its row of the ReaxFF file "
        "the bounds in its Xmin and Xmax columns (a converted file has 0 and 0 in every row), or fix it with \"=\"."},
       {}},
      {"fit_reax_zero_box",
       1,
       {" ERROR! " + desRow + ", lies outside the fixed interval [0, 6] of the truncated-Newton fit.",
        " The truncated-Newton fit (PAROPT=TN) keeps every parameter within [0, 6] and would run from values other "
        "than these"},
       [](const fs::path& d) {
         const std::string job = ReadFile(d / "job.inp");
         WriteFile(d / "job.inp", "#PAROPT=TN" + job.substr(job.find('\n')));
       }},
      // The bounds -1 and 1 of a row of value 0 under the factor 2: 0 and 0.
      {"fit_reax_zero_box",
       1,
       {" ERROR! Potential 1 (RX), parameter 133 (n.u. of *ATOM 3 (O), line 146 of reax.rps), start value 0.0000, is "
        "flagged for the fit with the lower and the upper bound both 0.0000: the fit cannot move it.\n ERROR! " +
            desRow + ", is flagged",
        "(a converted file has 0 and 0 in every row, and PARBOUNDARYFACTOR gives a row of value 0 the bounds 0 and "
        "0)"},
       [](const fs::path& d) {
         const std::string job = ReadFile(d / "job.inp");
         WriteFile(d / "job.inp", "#PAROPT MAXCYC=20 PARBOUNDARYFACTOR=2" + job.substr(job.find('\n')));
         std::vector<std::string> rps = testing_files::Lines(ReadFile(d / "reax.rps"));
         ASSERT_EQ(rps[145], "   30     0.00000    =     0.00000     0.00000     133    0   30     ! n.u.");
         rps[145] = "   30     0.00000    1    -1.00000     1.00000     133    0   30     ! n.u.";
         std::string text;
         for (const std::string& l : rps) text += l + "\n";
         WriteFile(d / "reax.rps", text);
       }},
  };
  for (const auto& r : rows) RunFolder(std::string("bad7/") + r.folder, r.status, r.messages, r.setup);

  // Copper Gupta blocks (A, xi, r0, p, q) with A, xi and p flagged.
  auto gupta = [](const std::string& task, const std::string& values, const std::string& hi) {
    return task + "\n*GP 29 29\n " + values + "\n 1 1 0 1 0\n 0.01 0.5 2.0 8.0 1.0\n " + hi +
           "\n\n@DIMER23 SP EDISCREP=(E,-2.5628381292)\nCu 0.0 0.0 0.0\nCu 0.0 0.0 2.3\n\n";
  };
  const std::string p = " ERROR! Potential 1 (GP 29 29), parameter 4 (its block at line 2 of job.inp), start value ";
  const std::string noRoom =
      p + "8.0000, is flagged for the fit with the lower and the upper bound both 8.0000: the fit cannot move it.";
  const Expect fits[] = {
      {"a Gupta p with equal bounds (SQP)",
       gupta("#PAROPT MAXCYC=3", "0.05 1.0 2.556 8.0 2.278", "0.20 2.0 3.0 8.0 4.0"),
       1,
       {noRoom, "give it bounds apart on the third and fourth value lines of its block, or fix it (flag 0)."}},
      {"a Gupta p with equal bounds (MC)",
       gupta("#PAROPT=MC MAXCYC=3", "0.05 1.0 2.556 8.0 2.278", "0.20 2.0 3.0 8.0 4.0"),
       1,
       {noRoom}},
      {"a Gupta p with equal bounds (ABC)",
       gupta("#PAROPT=ABC MAXCYC=1 ABCO=(BEE=5)", "0.05 1.0 2.556 8.0 2.278", "0.20 2.0 3.0 8.0 4.0"),
       1,
       {noRoom}},
      {"Gupta xi and p outside the box of TN",
       gupta("#PAROPT=TN", "0.05 7.5 2.556 10.96 2.278", "0.20 9.0 3.0 15.0 4.0"),
       1,
       {" ERROR! Potential 1 (GP 29 29), parameter 2 (its block at line 2 of job.inp), start value 7.5000, lies "
        "outside the fixed interval [0, 6] of the truncated-Newton fit.\n" +
        p + "10.960, lies outside the fixed interval [0, 6] of the truncated-Newton fit."}},
  };
  for (const Expect& c : fits) RunCase(c);
}

// Minima whose coordinates, or the same centred on their centre of mass,
// are not finite are passed over and counted, never written.
TEST(BadInput, MinimaThatAreNotFinite) {
  RunFolder("bad7/analys_infinite_slm", 0,
            {" LMs discarded due to NaN data encountered:       1", " Final number of LM to be analyzed:       1"});

  // An LM file whose second and third records lie near the range of reals:
  // the centre of mass overflows (1.5e308, and -1e308 with 1e308); the others
  // are analysed and written.
  auto record = [](int k, double E, const std::string& a1, const std::string& a2) {
    return " LMstructure     " + std::to_string(k) +
           "  Found at cyc:       0 OptFunction value:      " + std::to_string(E) +
           "       Vibrational frequencies, cm-1   Gnorm:  0.0000000\nAr1  " + a1 + "\nAr2  " + a2 + "\n\n";
  };
  JobDir d;
  WriteFile(d.path() / "job.inp", "#ANALYS=(FILE=ff.dat,NOFINEOPT,NOFREQ)\n*LJ 18 18\n 1.0 1.0\n\n");
  WriteFile(d.path() / "ff.dat",
            " Global optimization of geometry using ABC algorithm\n RunID code:261215-101010-123456\n" +
                record(1, -1.0, "0.0 0.0 0.0", "1.122462 0.0 0.0") + record(2, -0.9, "1.5e308 0.0 0.0", "0.0 0.0 0.0") +
                record(3, -0.8, "0.0 -1e308 0.0", "0.0 1e308 0.0") + record(4, -0.5, "0.0 0.0 0.0", "0.0 1.4 0.0"));
  CheckJob(d, {"minima near the range of reals",
               {},
               0,
               {" LMs discarded due to NaN data encountered:       2", " Final number of LM to be analyzed:       2"}});
  const std::string slm = ReadFile(d.path() / "ff.dat.slm");
  for (const char* bad : {"Infinity", "NaN", "*"}) EXPECT_EQ(slm.find(bad), std::string::npos) << slm;
  EXPECT_NE(slm.find(" LMstructure     2"), std::string::npos) << slm;
  EXPECT_EQ(slm.find(" LMstructure     3"), std::string::npos) << slm;
}

// ------------------------------------------------ files that are not the run's to open

// Seconds a run of the file tests may take before it counts as blocked.
constexpr int kBlockLimit = 5;

// The regular files of the folder (symbolic links not followed), with their
// bytes.
std::map<std::string, std::string> RegularFiles(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && !e.is_symlink()) files[e.path().filename().string()] = ReadFile(e.path());
  return files;
}

// The console and the reports of the folder that are regular files (a FIFO
// is never opened here).
std::string RegularReports(const JobDir& d) {
  std::string t = ReadFile(d.Console());
  for (const auto& e : fs::directory_iterator(d.path())) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".out" || ext == ".opt" || ext == ".beg" || ext == ".end"))
      t += ReadFile(e.path());
  }
  return t;
}

void MakeFifo(const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0) << p; }

// A socket bound to the path (and closed: the name stays).
void MakeSocket(const fs::path& p) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string name = p.string();
  ASSERT_LT(name.size(), sizeof a.sun_path);
  std::copy(name.begin(), name.end(), a.sun_path);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0) << p;
  close(fd);
}

// name in the folder replaced by what make leaves there.
std::function<void(const fs::path&)> Replace(const char* name, void (*make)(const fs::path&)) {
  return [name, make](const fs::path& dir) {
    fs::remove_all(dir / name);
    make(dir / name);
  };
}
std::function<void(const fs::path&)> Fifo(const char* name) { return Replace(name, MakeFifo); }
std::function<void(const fs::path&)> Socket(const char* name) { return Replace(name, MakeSocket); }
std::function<void(const fs::path&)> Folder(const char* name) {
  return Replace(name, [](const fs::path& p) { fs::create_directory(p); });
}
std::function<void(const fs::path&)> SymLink(const char* name, std::string target) {
  return [name, target](const fs::path& dir) {
    fs::remove_all(dir / name);
    fs::create_symlink(target, dir / name);
  };
}
std::function<void(const fs::path&)> HardLink(const char* name, const char* target) {
  return [name, target](const fs::path& dir) { fs::create_hard_link(dir / target, dir / name); };
}

// The sectioned parameter file of the CHO force field, as the program
// converts it, named name in the folder.
std::function<void(const fs::path&)> ChoSectioned(const char* name) {
  return [name](const fs::path& dir) {
    const fs::path conv = dir / "conv";
    fs::create_directory(conv);
    CopyCho(conv);
    WriteFile(conv / "c.inp", "#GEOOPT\n*REAX ffield.reax.cho\n\n@H2 SP\nH 0 0 0\nH 0.74 0 0\n\n");
    ASSERT_EQ(std::system(("cd '" + conv.string() + "' && '" + TORVAN_BINARY + "' c > /dev/null").c_str()), 0);
    fs::rename(conv / "ffield.reax.cho.rps", dir / name);
    fs::remove_all(conv);
  };
}

std::string NotRegularRead(const std::string& kind, const std::string& path) {
  return " ERROR! The " + kind + " " + path + " cannot be read (not a regular file).";
}
std::string SameAsInput(const std::string& kind, const std::string& path) {
  return ": it is the same file as the " + kind + " " + path + ", which this run reads; nothing is written to it.";
}
std::string SameAsOutput(const std::string& kind, const std::string& path) {
  return ": it is the same file as the " + kind + " " + path +
         ", which this run also writes; nothing is written to it.";
}
const std::string kReportRefused = " ERROR! Report file job.out cannot be written";

// The steps of a setup, in order.
std::function<void(const fs::path&)> Steps(std::vector<std::function<void(const fs::path&)>> steps) {
  return [steps](const fs::path& dir) {
    for (const auto& step : steps) step(dir);
  };
}
// The file name in the folder with the text.
std::function<void(const fs::path&)> File(const char* name, std::string text) {
  return [name, text](const fs::path& dir) { WriteFile(dir / name, text); };
}

// Runs each row in a copy of its folder of tests/data/SET (bad7 unless
// named): the exit status, the lines of the console and the reports, and the
// regular files of the folder (symbolic links not followed) with the bytes
// they held before.
template <size_t N>
void RunFileCases(const FolderCase (&rows)[N], const char* set = "bad7") {
  for (const FolderCase& r : rows) {
    SCOPED_TRACE(std::string(r.folder) + ": " + r.messages[0]);
    JobDir d;
    CopyCaseFolder(d, std::string(set) + "/" + r.folder, r.setup);
    const auto before = RegularFiles(d.path());
    EXPECT_EQ(d.Run("job", kBlockLimit), r.status);
    const std::string text = RegularReports(d);
    for (const std::string& m : r.messages) EXPECT_NE(text.find(m), std::string::npos) << m << "\n" << text;
    const auto after = RegularFiles(d.path());
    for (const auto& [name, bytes] : before) {
      ASSERT_TRUE(after.count(name)) << name;
      EXPECT_EQ(after.at(name), bytes) << name;
    }
    fs::remove(d.Console());
  }
}

// Every file the run opens by name is a regular file: a FIFO, a device, a
// socket or a folder in place of an input or an output is refused before it
// is opened (a FIFO would block the open for ever), and no output goes onto
// a file the run reads through a symbolic or a hard link. Each row ends at
// once with its ERROR, and the regular files of the folder keep their bytes.
TEST(BadInput, FilesThatAreNotTheRunsToOpen) {
  const std::string inp = "job input file job.inp";
  const std::string notRegular = " (not a regular file).";
  const FolderCase rows[] = {
      // Inputs that are no regular files.
      {"a14_analys_fifo", 1, {NotRegularRead("LM file", "t.lm")}, Fifo("t.lm")},
      {"a_slm_link_to_lm", 1, {NotRegularRead("LM file", "t.lm")}, Socket("t.lm")},
      {"o24_out_fifo", 1, {NotRegularRead("job input file", "job.inp")}, SymLink("job.inp", "/dev/zero")},
      {"r_reax_file_fifo",
       1,
       {NotRegularRead("ReaxFF parameter file", "ff.rps"), Stop(2, "*REAX ff.rps")},
       Fifo("ff.rps")},
      {"r_reax_file_fifo",
       1,
       {NotRegularRead("ReaxFF parameter file", "ff.rps"), Stop(2, "*REAX ff.rps")},
       SymLink("ff.rps", "/dev/zero")},
      {"f_abcinit_own_bank", 1, {NotRegularRead("ABCINIT file", "job.lm")}, Fifo("job.lm")},
      {"f_abcinit_own_bank", 1, {NotRegularRead("ABCINIT file", "job.lm")}, Folder("job.lm")},
      {"l_lammps_files", 1, {NotRegularRead("job template", "geo_opt_lammps.in0")}, Fifo("geo_opt_lammps.in0")},
      // Outputs that are no regular files.
      {"o24_out_fifo", 1, {" ERROR! Report file job.out cannot be written" + notRegular}, Fifo("job.out")},
      {"o24_out_fifo",
       1,
       {" ERROR! Report file job.out cannot be written" + notRegular},
       SymLink("job.out", "/dev/full")},
      {"o24_out_fifo", 1, {" ERROR! Cannot open the structure report file AR3.opt" + notRegular}, Fifo("AR3.opt")},
      {"o24_out_fifo", 1, {" ERROR! Cannot open the PDB file job.pdb" + notRegular}, Socket("job.pdb")},
      {"l_lammps_files",
       1,
       {" ERROR! Cannot open the exchange file geo_opt_lammps.dat" + notRegular},
       Fifo("geo_opt_lammps.dat")},
      // Outputs that are files the run reads.
      {"o14_out_symlink_to_inp",
       1,
       {" ERROR! Report file job.out cannot be written" + SameAsInput("job input file", "job.inp")},
       SymLink("job.out", "job.inp")},
      {"o24_out_fifo",
       1,
       {" ERROR! Cannot open the structure report file AR3.opt" + SameAsInput("job input file", "job.inp")},
       SymLink("AR3.opt", "job.inp")},
      {"o24_out_fifo",
       1,
       {" ERROR! Cannot open the PDB file job.pdb" + SameAsInput("job input file", "job.inp")},
       HardLink("job.pdb", "job.inp")},
      {"a_slm_link_to_lm",
       1,
       {" ERROR! Cannot open the file of selected LMs t.lm.slm" + SameAsInput("LM file", "t.lm")},
       SymLink("t.lm.slm", "t.lm")},
      {"a_slm_link_to_lm",
       1,
       {" ERROR! Cannot open the monitor file t.lm.opt" + SameAsInput("LM file", "t.lm")},
       HardLink("t.lm.opt", "t.lm")},
      {"l_lammps_files",
       1,
       {" ERROR! Cannot open the exchange file geo_opt_lammps.in" + SameAsInput("job input file", "job.inp")},
       SymLink("geo_opt_lammps.in", "job.inp")},
      // The REAX file has the name of the file the LAMMPS runs read.
      {"r_reax_lammps_exchange",
       1,
       {" ERROR! Cannot open the ReaxFF parameter file geo_opt_lammps.rpm" +
        SameAsInput("ReaxFF parameter file", "geo_opt_lammps.rpm")},
       ChoSectioned("geo_opt_lammps.rpm")},
  };
  RunFileCases(rows);
}

// The outputs are checked against every file the run reads, also those read
// after the report opens (the ReaxFF file, the LM file of ANALYS, an ABCINIT
// bank, the job templates), and against each other (by identity, or by the
// path that a dangling link would make), before the first output is
// written: the refusal names both files, and no file of the folder changes.
TEST(BadInput, OutputsOntoLaterInputsOrOntoEachOther) {
  const auto lammpsTemplate = File("geo_opt_lammps.in0", "units metal\nread_data geo_opt_lammps.dat\n");
  const std::string ar3 = "*LJ 18 18\n 1.0 1.0\n\n@AR3 FOPT\nAr 0.0 0.0 0.0\nAr 1.1 0.0 0.0\nAr 0.55 0.95 0.0\n\n";
  const FolderCase rows[] = {
      // Onto inputs read after the report opens.
      {"r_reax_file_fifo",
       1,
       {kReportRefused + SameAsInput("ReaxFF parameter file", "ff.rps")},
       Steps({ChoSectioned("ff.rps"), SymLink("job.out", "ff.rps")})},
      {"a_slm_link_to_lm", 1, {kReportRefused + SameAsInput("LM file", "t.lm")}, HardLink("job.out", "t.lm")},
      {"f_abcinit_own_bank", 1, {kReportRefused + SameAsInput("ABCINIT file", "job.lm")}, SymLink("job.out", "job.lm")},
      {"f_abcinit_own_bank",
       1,
       {" ERROR! Cannot open the structure report file DIMER38.beg" + SameAsInput("ABCINIT file", "job.lm")},
       SymLink("DIMER38.beg", "job.lm")},
      {"l_lammps_files",
       1,
       {kReportRefused + SameAsInput("job template", "geo_opt_lammps.in0")},
       Steps({lammpsTemplate, SymLink("job.out", "geo_opt_lammps.in0")})},
      {"l_lammps_files",
       1,
       {" ERROR! Cannot open the structure report file CU2.opt" + SameAsInput("job template", "geo_opt_lammps.in0")},
       Steps({lammpsTemplate, SymLink("CU2.opt", "geo_opt_lammps.in0")})},
      {"l_lammps_files",
       1,
       {" ERROR! Cannot open the PDB file job.pdb" + SameAsInput("job template", "geo_opt_lammps.in0")},
       Steps({lammpsTemplate, HardLink("job.pdb", "geo_opt_lammps.in0")})},
      {"l_lammps_files",
       1,
       {" ERROR! Cannot open the exchange file geo_opt_lammps.dat" + SameAsInput("job template", "geo_opt_lammps.in0")},
       Steps({lammpsTemplate, SymLink("geo_opt_lammps.dat", "geo_opt_lammps.in0")})},
      {"l_lammps_files",
       1,
       {" ERROR! Cannot open the structure report file CU2.opt" + SameAsInput("job template", "geo_opt_g09.gj0")},
       Steps({File("job.inp", "#GEOOPT SERVER=(PROG=G09)\n@CU2 SP\nCu 0 0 0\nCu 2.5 0 0\n\n"),
              File("geo_opt_g09.gj0", "#P HF/3-21G FORCE\n\ncu2\n\n0 1\n%GEO%\n"),
              SymLink("CU2.opt", "geo_opt_g09.gj0")})},
      // Onto another output.
      {"o24_out_fifo",
       1,
       {" ERROR! Cannot open the structure report file AR3.opt" + SameAsOutput("report file", "job.out")},
       SymLink("AR3.opt", "job.out")},
      {"o24_out_fifo",
       1,
       {" ERROR! Cannot open the PDB file job.pdb" + SameAsOutput("structure report file", "AR3.opt")},
       Steps({File("AR3.opt", "old report\n"), HardLink("job.pdb", "AR3.opt")})},
      {"o24_out_fifo",
       1,
       {" ERROR! Cannot open the PDB file job.pdb" + SameAsOutput("structure report file", "AR3.opt")},
       Steps({SymLink("AR3.opt", "new.txt"), SymLink("job.pdb", "new.txt")})},
      {"o24_out_fifo",
       1,
       {" ERROR! Cannot open the LM file job.lm" + SameAsOutput("report file", "job.out")},
       Steps({File("job.inp", "#GEOOPT=ABC ABCO=(MAXCYC=3,BEE=5) SEED=(1,2)\n" + ar3), SymLink("job.lm", "job.out")})},
      {"o24_out_fifo",
       1,
       {" ERROR! Cannot open the growth table file job.gro" + SameAsOutput("report file", "job.out")},
       Steps({File("job.inp", "#GROWTH=(NBEG=3,NEND=4) ABCO=(MAXCYC=3,BEE=5) SEED=(1,2)\n" + ar3),
              SymLink("job.gro", "job.out")})},
      {"o24_out_fifo",
       1,
       {" ERROR! Cannot open the IRC path file StrFwd" + SameAsOutput("PDB file", "job.pdb")},
       Steps({File("job.inp",
                   "#GEOOPT\n*LJ 18 18\n 1.0 1.0\n\n@B FREQ IRC=(PRINT)\nAr 0.5624 0 0\nAr -0.5624 0 0\n"
                   "Ar 0 0.9688 0\nAr 0 -0.9688 0\n\n"),
              SymLink("StrFwd", "job.pdb")})},
      {"r_reax_file_fifo",
       1,
       {" ERROR! Cannot open the ReaxFF parameter file ffield.reax.cho.rps" + SameAsOutput("report file", "job.out")},
       Steps({CopyCho, File("job.inp", "#GEOOPT\n*REAX ffield.reax.cho\n\n@H2 SP\nH 0 0 0\nH 0.74 0 0\n\n"),
              SymLink("ffield.reax.cho.rps", "job.out")})},
  };
  RunFileCases(rows);
}

// ------------------------------------------------ checks before the first energy (tests/data/bad9)

// A row of tests/data/bad9: the folder, what setup adds, the exit status and
// the lines of the console and the reports. Every file of the folder keeps
// its bytes when the run is refused (status 1), and the run writes no file
// but the job report then: the refusal comes before the first energy.
struct FirstEnergyCase {
  const char* folder;
  std::function<void(const fs::path&)> setup;
  int status;
  std::vector<std::string> messages;
};

void RunFirstEnergyCases(const std::vector<FirstEnergyCase>& rows) {
  for (const FirstEnergyCase& r : rows) {
    SCOPED_TRACE(std::string(r.folder) + ": " + r.messages[0]);
    JobDir d;
    CopyCaseFolder(d, std::string("bad9/") + r.folder, r.setup);
    const auto before = RegularFiles(d.path());
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(d.path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(d.Run("job"), r.status);
    const std::string text = RegularReports(d);
    for (const std::string& m : r.messages) EXPECT_NE(text.find(m), std::string::npos) << m << "\n" << text;
    if (r.status == 1) {
      EXPECT_EQ(RegularFiles(d.path()).erase("job.out"), 1u);
      for (const auto& [name, bytes] : before) EXPECT_EQ(ReadFile(d.path() / name), bytes) << name;
      for (const auto& e : fs::directory_iterator(d.path())) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name == "job.out" || std::find(names.begin(), names.end(), name) != names.end()) << name;
      }
    }
    fs::remove(d.Console());
  }
}

// Every file of a task is checked before the first energy: the growth table
// of every ABC geometry search (GEOOPT=ABC and a fit over such searches, not
// only GROWTH), the ".end" reports that the structures after an MMC-SA search
// write, and the ABCINIT banks of an ABC fit, read and checked whole (a bank
// of the fit's own, cut in an entry, stops the run before its start pass).
TEST(BadInput, FilesCheckedBeforeTheFirstEnergy) {
  const std::string gro = " ERROR! Cannot open the growth table file job.gro";
  const std::string lj = "*LJ 18 18\n 1.0 3.4\n\n";
  const std::string ar3 = "Ar 0.0 0.0 0.0\nAr 3.8 0.0 0.0\nAr 1.9 3.3 0.0\n\n";
  const std::string fit = "*LJ 18 18\n 0.9 3.4\n 1 0\n 0.5 3.0\n 2.0 4.0\n\n@D1 FOPT EDISCREP=(E,-0.5)\n" + ar3 +
                          "@D2 FOPT EDISCREP=(E,-0.3)\n" + ar3;
  const std::string cutBank = " ERROR! The ABCINIT file job.lm does not hold 2 parameter values in entry 2 (line 8).";
  const std::string bankTail =
      "\n*LJ 18 18\n 0.20 3.20\n 1 1\n 0.05 3.00\n 0.50 4.00\n\n@DIMER35 SP EDISCREP=(E,-0.1228917683) "
      "WEIGHT=(100)\nAr 0.0 0.0 0.0\nAr 0.0 0.0 3.5\n\n";
  RunFirstEnergyCases({
      {"K5_abc_gro_sym_inp_late", SymLink("job.gro", "job.inp"), 1, {gro + SameAsInput("job input file", "job.inp")}},
      {"K5_abc_gro_sym_inp_late",
       Steps({File("job.inp",
                   "#GEOOPT=ABC ABCO=(MAXCYC=2,BEE=5) SEED=(1,2)\n" + lj + "@AR3 FOPT\n" + ar3 + "@KR3 FOPT\n" + ar3),
              HardLink("job.gro", "job.inp")}),
       1,
       {gro + SameAsInput("job input file", "job.inp")}},
      {"K5_abc_gro_sym_inp_late",
       Steps({File("job.inp", "#GEOOPT=ABC ABCO=(MAXCYC=1,BEE=5) SEED=(1,2)\n#PAROPT MAXCYC=1\n" + fit),
              SymLink("job.gro", "job.out")}),
       1,
       {gro + SameAsOutput("report file", "job.out")}},
      // MMC-SA leaves the report mode of the structures after it at ".end".
      {"K5_abc_gro_sym_inp_late",
       Steps({File("job.inp", "#GEOOPT=MC MAXCYC=10 SEED=(1,2)\n" + lj + "@AR3 FOPT\n" + ar3 + "@KR3 FOPT\n" + ar3),
              SymLink("KR3.end", "job.inp")}),
       1,
       {" ERROR! Cannot open the structure report file KR3.end" + SameAsInput("job input file", "job.inp")}},
      {"K5_abc_gro_sym_inp_late",
       Steps({File("job.inp", "#GEOOPT=MC MAXCYC=10 SEED=(1,2)\n#PAROPT=ABC MAXCYC=1 ABCO=(BEE=5)\n" + fit),
              SymLink("D1.end", "job.inp")}),
       1,
       {" ERROR! Cannot open the structure report file D1.end" + SameAsInput("job input file", "job.inp")}},
      {"B_own_bank_cut_mid_entry", {}, 1, {cutBank}},
      {"B_own_bank_cut_mid_entry",
       File("job.inp", "#PAROPT=ABC MAXCYC=3 ABCO=(BEE=6,SCOUTMEMO=0.5) SEED=(4,5) ABCINIT=(job.lm)" + bankTail),
       1,
       {cutBank}},
      {"B_own_bank_cut_mid_entry",
       Steps({File("job.inp", "#PAROPT=ABC MAXCYC=3 ABCO=(BEE=6,INIT=GAUSS) SEED=(4,5) ABCINIT=(two.lm)" + bankTail),
              File("two.lm", " Global parameter optimization using ABC algorithm\n RunID code:x\n")}),
       1,
       {" ERROR! The ABCINIT file two.lm ends before its entry count (line 3)."}},
  });
}

// An expression of EDISCREP or FDISCREP that fails on a later structure line
// counts as 0.0, as its WARNING says, not as the value of the line before:
// the fit drives E to 0 (epsilon to its bound 0.5), and a frequency term
// compares FH with 0.
TEST(BadInput, FailedExpressionOnALaterLineCountsAsZero) {
  RunFirstEnergyCases({
      {"P_ediscrep_later_fails",
       {},
       0,
       {" WARNING! Structure D1: EDISCREP expression R fails (error code 4) and counts as 0.0",
        " X:  0.50000       F =             0.25000"}},
      {"P_ediscrep_later_fails",
       File("job.inp",
            "#PAROPT MAXCYC=0\n*LJ 18 18\n 1.0 1.0\n 1 0\n 0.5 0.5\n 2.0 2.0\n\n@D1 SP FREQ SAVE=(R=LN(0))\n"
            "@ FDISCREP=(FH,100)\n@ FDISCREP=(FH,R) EDISCREP=(E,-2)\n@ EDISCREP=(E)\n"
            "Ar 0.0 0.0 0.0\nAr 0.0 0.0 1.122462048309373\n\n"),
       0,
       {" WARNING! Structure D1: FDISCREP expression R fails (error code 4) and counts as 0.0",
        " Reference  energy       E2          :       0.000000",
        // 1e-4 FH^2, FH = 183.55 cm-1
        " Freq discrepancy FD=   (F-F0)**2    :       3.369001"}},
  });
}

// Runs a command line as the user nobody when the test runs as root (whom
// permissions do not stop); empty when it runs as another user.
std::string AsNobody() { return geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : ""; }

// The folder and its entries owned by nobody when the test runs as root.
void GiveToNobody(const fs::path& dir) {
  if (geteuid() != 0) return;
  ASSERT_EQ(lchown(dir.c_str(), 65534, 65534), 0);
  for (const auto& e : fs::directory_iterator(dir)) ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0);
}

// The bank of an ABC fit in a folder that takes no new file (read-only, the
// job's files writable): it is written in place with a WARNING that names
// the folder, and holds the sets of the same fit in a writable folder; with
// no bank to write in place the run stops before the first energy, naming
// the folder. In a sticky folder where neither the folder nor the bank is
// the user's, no other file may take the bank's place: in place too.
TEST(BadInput, BankThatCannotBeReplacedWhole) {
  if (geteuid() == 0 && std::system("setpriv --version > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "running as root without setpriv: the permissions would not bite";
  const auto sets = [](const std::string& bank) {
    std::vector<std::string> l = testing_files::Lines(bank);
    if (l.size() > 1) l.erase(l.begin() + 1);  // the RunID
    return l;
  };
  JobDir writable;
  fs::copy(fs::path(TORVAN_TEST_DATA) / "bad9/R_bank_folder_ro_nobody/job.inp", writable.path() / "job.inp");
  ASSERT_EQ(writable.Run("job"), 0) << ReadFile(writable.Console());
  const std::string expected = ReadFile(writable.path() / "job.lm");

  const char* reports[] = {"job.out",     "job.pdb",     "DIMER35.beg", "DIMER35.opt",
                           "DIMER38.beg", "DIMER38.opt", "DIMER45.beg", "DIMER45.opt"};
  for (const bool bank : {true, false}) {
    SCOPED_TRACE(bank ? "a writable bank" : "no bank");
    JobDir d;
    fs::copy(fs::path(TORVAN_TEST_DATA) / "bad9/R_bank_folder_ro_nobody/job.inp", d.path() / "job.inp");
    for (const char* f : reports) WriteFile(d.path() / f, "");
    if (bank) WriteFile(d.path() / "job.lm", "");
    GiveToNobody(d.path());
    fs::permissions(d.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    if (geteuid() != 0 && access(d.path().c_str(), W_OK) == 0) GTEST_SKIP() << "the folder stays writable";
    const std::string folder = fs::canonical(d.path()).string();
    const std::string noTemp =
        "no temporary file can be made beside it in its folder " + folder + " (permission denied)";
    const int status = d.Run("job", 0, AsNobody());
    const std::string text = RegularReports(d);
    if (bank) {
      EXPECT_EQ(status, 0) << text;
      EXPECT_NE(text.find(" WARNING! The file of best parameter sets job.lm cannot be replaced whole: " + noTemp +
                          ". It is rewritten in place at each change, so a run killed while it writes the file can "
                          "leave it cut."),
                std::string::npos)
          << text;
      EXPECT_EQ(sets(ReadFile(d.path() / "job.lm")), sets(expected));
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_NE(text.find(" ERROR! Cannot open the file of best parameter sets job.lm: " + noTemp +
                          ", and the file cannot be made in its place (permission denied)."),
                std::string::npos)
          << text;
      EXPECT_EQ(ReadFile(d.path() / "DIMER35.beg"), "");  // no start pass
    }
    fs::remove(d.Console());
  }

  if (geteuid() != 0) return;  // a folder and a bank of another user need root to make
  JobDir d;
  fs::copy(fs::path(TORVAN_TEST_DATA) / "bad9/R_bank_folder_ro_nobody/job.inp", d.path() / "job.inp");
  WriteFile(d.path() / "job.lm", "");
  fs::permissions(d.path() / "job.lm",
                  fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
  fs::permissions(d.path(), fs::perms::all | fs::perms::sticky_bit);
  EXPECT_EQ(d.Run("job", 0, AsNobody()), 0);
  EXPECT_NE(
      RegularReports(d).find(" WARNING! The file of best parameter sets job.lm cannot be replaced whole: its folder " +
                             fs::canonical(d.path()).string() +
                             " lets no other file take its place (a sticky folder, and neither the folder nor the "
                             "file is this user's)."),
      std::string::npos)
      << RegularReports(d);
  EXPECT_EQ(sets(ReadFile(d.path() / "job.lm")), sets(expected));
  fs::remove(d.Console());
}

// A replaced file whose folder lets no other file take its place at the
// close (a sticky folder of root, the file root's too, written by nobody)
// gets the text written into it in place, with one WARNING; later writes go
// in place at once, and no temporary file stays. Run as nobody in a child.
TEST(BadInput, ReplacedFileWrittenInPlaceWhenTheRenameIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "a file of another user in a sticky folder of another user needs root";
  JobDir d;
  const fs::path dir = d.path() / "bank", file = dir / "job.lm";
  fs::create_directory(dir);
  WriteFile(file, "old\n");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  fs::permissions(dir, fs::perms::all | fs::perms::sticky_bit);
  const auto run = [&] {
    if (setgid(65534) != 0 || setuid(65534) != 0) std::_Exit(2);
    dup2(2, 1);  // the console's WARNING to the stream the death test reads
    for (const char* text : {"new\n", "newer\n"}) {
      OpenReplacingFile(41, file.string(), "test file");
      Unit(41) << text;
      CloseUnit(41);
    }
    Console().flush();
    const bool alone = std::distance(fs::directory_iterator(dir), fs::directory_iterator()) == 1;
    std::_Exit(ReadFile(file) == "newer\n" && alone ? 0 : 1);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0),
              "^ WARNING! The test file .*/bank/job.lm cannot be replaced whole: its folder .*/bank lets no other "
              "file take its place \\(operation not permitted\\)\\. It is rewritten in place at each change, so a "
              "run killed while it writes the file can leave it cut\\.\n$");
}

// The files that LAMMPS and Gaussian 09 write in the job's folder by
// themselves (tests/data/bad9, and their neighbours): LAMMPS' own log
// log.lammps, its citation file, the screen output and dumps of its command,
// a file its template names; Gaussian's output, checkpoint and punch files.
// One that is, by any name, a file that the run reads or writes stops the run
// before the first energy with an ERROR naming both, and no file of the
// folder changes. One that reaches a file only LAMMPS reads (the EAM file) is
// a link that the run removes before each call: the job runs, LAMMPS writes
// a log of its own, and the EAM file keeps its bytes.
TEST(BadInput, FilesTheExternalProgramsWriteThemselves) {
  const auto eam = [](const fs::path& dir) { CopyPotential(dir, "Cu_u3.eam"); };
  const auto templateLine = [](const std::string& line) {
    return [line](const fs::path& dir) {
      WriteFile(dir / "geo_opt_lammps.in0", ReadFile(dir / "geo_opt_lammps.in0") + line + "\n");
    };
  };
  const auto g09Job = File("job.inp", "#GEOOPT SERVER=(PROG=G09)\n@CU2 SP\nCu 0 0 0\nCu 2.5 0 0\n\n");
  const std::string lmp = " ERROR! Cannot let LAMMPS write ", g09 = " ERROR! Cannot let Gaussian 09 write ";
  const std::string inp = "job.inp";
  const FolderCase rows[] = {
      {"K4_log_lammps_to_job_inp",
       1,
       {lmp + "its log log.lammps" + SameAsInput("job input file", inp)},
       Steps({eam, SymLink("log.lammps", inp)})},
      {"K4_log_lammps_to_job_inp",
       1,
       {lmp + "its log log.lammps" + SameAsInput("job input file", inp)},
       Steps({eam, HardLink("log.lammps", "job.inp")})},
      {"K4_log_lammps_to_job_out",
       1,
       {lmp + "its log log.lammps" + SameAsOutput("report file", "job.out")},
       Steps({eam, SymLink("log.lammps", "job.out")})},
      {"XR_log_to_ffield",
       1,
       {lmp + "its log log.lammps" + SameAsInput("ReaxFF parameter file", "ffield.reax.cho")},
       Steps({CopyCho, SymLink("log.lammps", "ffield.reax.cho")})},
      {"XR_log_to_ffield",
       1,
       {lmp + "its force dump geo_opt_lammps.grd" + SameAsInput("ReaxFF parameter file", "ffield.reax.cho")},
       Steps({CopyCho, HardLink("geo_opt_lammps.grd", "ffield.reax.cho")})},
      {"K4_log_lammps_to_job_inp",
       1,
       {lmp + "its citation file log.cite" + SameAsInput("job template", "geo_opt_lammps.in0")},
       Steps({eam, HardLink("log.cite", "geo_opt_lammps.in0")})},
      // The run's own files through a link to a name that LAMMPS writes.
      {"K4_log_lammps_to_job_inp",
       1,
       {lmp + "its screen output geo_opt_lammps.out" + SameAsOutput("structure report file", "CU3.opt")},
       Steps({eam, SymLink("CU3.opt", "geo_opt_lammps.out")})},
      {"K4_log_lammps_to_job_out",
       1,
       {lmp + "its log log.lammps" + SameAsOutput("PDB file", "job.pdb")},
       Steps({eam, SymLink("job.pdb", "log.lammps")})},
      // A file that a line of the template makes LAMMPS write.
      {"K4_log_lammps_to_job_inp",
       1,
       {lmp + "final.data, named on line 11 of its job template geo_opt_lammps.in0" +
        SameAsInput("job input file", inp)},
       Steps({eam, templateLine("write_data final.data"), SymLink("final.data", inp)})},
      // A file of the run that the template names as it is.
      {"K4_log_lammps_to_job_inp",
       1,
       {lmp + "job.out, named on line 11 of its job template geo_opt_lammps.in0" +
        SameAsOutput("report file", "job.out")},
       Steps({eam, templateLine("log job.out")})},
      {"K4_log_lammps_to_job_inp",
       1,
       {lmp + "CU3.opt, named on line 11 of its job template geo_opt_lammps.in0" +
        SameAsOutput("structure report file", "CU3.opt")},
       Steps({eam, templateLine("dump 5 all atom 1 CU3.opt")})},
      // Gaussian 09: the output of a job file, the checkpoint file of the
      // template made with the default text, the punch file of a route that
      // asks for it.
      {"K4_log_lammps_to_job_inp",
       1,
       {g09 + "its output geo_opt_g09_CU2.log" + SameAsInput("job input file", inp)},
       Steps({g09Job, HardLink("geo_opt_g09_CU2.log", "job.inp")})},
      {"K4_log_lammps_to_job_inp",
       1,
       {g09 + "its checkpoint file geo_opt_g09.chk, named on line 3 of its job template geo_opt_g09.gj0" +
        SameAsInput("job input file", inp)},
       Steps({g09Job, SymLink("geo_opt_g09.chk", inp)})},
      {"K4_log_lammps_to_job_inp",
       1,
       {g09 + "its punch file fort.7" + SameAsOutput("report file", "job.out")},
       Steps({g09Job, File("geo_opt_g09.gj0", "#P HF/3-21G Punch=Archive\n\ncu2\n\n0 1\n%GEO%\n"),
              SymLink("fort.7", "job.out")})},
  };
  RunFileCases(rows, "bad9");

  {
    SCOPED_TRACE("a job named geo_opt_lammps: its report is LAMMPS' screen output");
    JobDir d;
    CopyCaseFolder(d, "bad9/K4_log_lammps_to_job_inp", eam);
    fs::rename(d.path() / "job.inp", d.path() / "geo_opt_lammps.inp");
    EXPECT_EQ(d.Run("geo_opt_lammps", 120), 1);
    const std::string refusal =
        lmp + "its screen output geo_opt_lammps.out" + SameAsOutput("report file", "geo_opt_lammps.out") + "\n";
    EXPECT_NE(ReadFile(d.Console()).find(refusal), std::string::npos) << ReadFile(d.Console());
    const std::string report = ReadFile(d.path() / "geo_opt_lammps.out");
    EXPECT_EQ(report.find("LAMMPS ("), std::string::npos) << report;
    EXPECT_NE(report.find(refusal), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(d.path() / "log.lammps"));
    fs::remove(d.Console());
  }
  for (const auto& link : {SymLink("log.lammps", "Cu_u3.eam"), HardLink("log.lammps", "Cu_u3.eam")}) {
    JobDir d;
    CopyCaseFolder(d, "bad9/K4_log_lammps_to_job_inp", Steps({eam, link}));
    EXPECT_EQ(d.Run("job", 120), 0) << ReadFile(d.Console());
    EXPECT_EQ(ReadFile(d.path() / "Cu_u3.eam"), ReadFile(kLammpsPotentials / "Cu_u3.eam"));
    EXPECT_FALSE(fs::is_symlink(d.path() / "log.lammps"));
    EXPECT_EQ(ReadFile(d.path() / "log.lammps").rfind("LAMMPS (", 0), 0u);
    EXPECT_NE(ReadFile(d.path() / "CU3.opt").find(" Structure energy        E           :"), std::string::npos);
    fs::remove(d.Console());
  }
}

// A report that cannot be written to its end stops the run with an error
// naming it: the job report and a structure report (15 kB) beyond the file
// size limit of the run (ulimit -f, in blocks of 512 or 1024 bytes), whether
// the run was started with SIGXFSZ ignored or with its default (which kills
// a process that writes beyond the limit).
TEST(BadInput, ReportsBeyondTheFileSizeLimit) {
  const std::string job = "#GEOOPT\n*LJ 18 18\n 1.0 1.0\n\n@AR2 FOPT\nAr 0 0 0\nAr 1.1 0 0\n\n";
  const std::tuple<int, const char*, const char*> cases[] = {
      {2, "job.out", " ERROR! Cannot write the report file job.out"},
      {8, "AR2.opt", " ERROR! Cannot write the structure report file AR2.opt"},
  };
  for (const char* disposition : {"trap '' XFSZ; ", ""})
    for (const auto& [blocks, file, message] : cases) {
      SCOPED_TRACE(std::string(file) + " " + disposition);
      JobDir d;
      WriteFile(d.path() / "job.inp", job);
      EXPECT_EQ(d.Run("job", kBlockLimit, disposition + ("ulimit -f " + std::to_string(blocks) + "; ")), 1);
      EXPECT_NE(ReadFile(d.Console()).find(message), std::string::npos) << ReadFile(d.Console());
      if (std::string(file) != "job.out") {
        EXPECT_NE(ReadFile(d.path() / "job.out").find(message), std::string::npos);
      }
      fs::remove(d.Console());
    }
}

// A job input that cannot be read says why: a symbolic link to itself (a
// loop of links), a name through a file that is no folder.
TEST(BadInput, JobInputsThatCannotBeReadSayWhy) {
  const std::pair<const char*, std::string> cases[] = {
      {"job",
       " ERROR! Job input file job.inp cannot be read: a loop of symbolic links (or a chain of more than the system "
       "follows)."},
      {"plain/job", " ERROR! Job input file plain/job.inp cannot be read: not a directory."},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    JobDir d;
    fs::create_symlink("job.inp", d.path() / "job.inp");
    WriteFile(d.path() / "plain", "#GEOOPT\n");
    EXPECT_EQ(d.Run(name, kBlockLimit), 1);
    EXPECT_EQ(ReadFile(d.Console()), message + "\n");
    EXPECT_FALSE(fs::exists(d.path() / "job.out"));
    fs::remove(d.Console());
  }
}

// The job name is cut at the first "." of its base name, and the ERROR of a
// missing input says so when that cut something; nothing is created.
TEST(BadInput, JobNamesCutAtTheirFirstDot) {
  const std::pair<const char*, std::string> cases[] = {
      {"job.inp.inp", " ERROR! Job input file job.inp not found (the job name is cut at its first '.')."},
      {"run.v2", " ERROR! Job input file run.inp not found (the job name is cut at its first '.')."},
      {"job.inp", " ERROR! Job input file job.inp not found."},
      {"sub.d/job", " ERROR! Job input file sub.d/job.inp not found."},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    JobDir d;
    fs::create_directory(d.path() / "sub.d");
    WriteFile(d.path() / "job.inp.inp", "#GEOOPT\n");
    WriteFile(d.path() / "run.v2.inp", "#GEOOPT\n");
    EXPECT_EQ(d.Run(name, kBlockLimit), 1);
    EXPECT_EQ(ReadFile(d.Console()), message + "\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path()), fs::directory_iterator()), 3);
    fs::remove(d.Console());
  }
}

// With the console closed (standard output), no file of the run takes its
// descriptor: the job report starts with its banner and holds the ERROR of
// the input and the one of the console that could not be written.
TEST(BadInput, ClosedConsoleKeepsTheReportApart) {
  // A closed console is a console whose lines are not wanted: the run goes
  // on, and the report begins with its banner and holds its own lines only.
  struct Case {
    const char* atoms;
    int status;
  };
  for (const Case& c : {Case{"Ar 0 0 0\nAr 1.1 0 0 x\n", 1}, Case{"Ar 0 0 0\nAr 1.1 0 0\n", 0}}) {
    JobDir d;
    WriteFile(d.path() / "job.inp", std::string("#GEOOPT\n*LJ 18 18\n 1.0 1.0\n\n@AR2 SP\n") + c.atoms + "\n");
    EXPECT_EQ(d.Run("job", kBlockLimit, {}, " >&-"), c.status) << c.atoms;
    const std::string text = ReadFile(d.path() / "job.out");
    const std::vector<std::string> report = testing_files::Lines(text);
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report[0], "          " + std::string(61, '*'));
    EXPECT_EQ(text.find("console"), std::string::npos) << text;
    if (c.status == 1)
      EXPECT_NE(text.find(Stop(7, "Ar 1.1 0 0 x")), std::string::npos) << text;
    else
      EXPECT_NE(text.find(" Calculation time:"), std::string::npos) << text;
    fs::remove(d.Console());
  }
}

}  // namespace
}  // namespace torvan
