// FOPT of the built-in ReaxFF from shaken starts of three molecules
// with pairs near the thresholds (tests/data/localopt/reaxff_shaken.xyz):
// methyl formate with ffield.reax.cho, whose carbonyl O...methyl C pair at
// the bond order 0.0003 made a minimum of its own inside the fade below the
// threshold, and 1,3-pentadiene and tetrahydropyran with ffield.reax.rdx,
// with 1-3 C...C pairs at 0.001 (on the kink of the valence-angle factor)
// and H...H and O...H pairs just below it. Every start is moved by up to
// 0.05 to 0.25 A along each axis (seeded); every end meets the gradient
// test, FREQ there finds no imaginary mode, and, with LAMMPS' REAXFF, its
// FIRE from each end of another energy stays there: no end is a minimum of
// the fades or the roundings alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "control/state.h"
#include "energy/energy.h"
#include "energy/state.h"
#include "lammps_reaxff.h"
#include "localopt/fineopt.h"
#include "localopt/localopt.h"
#include "localopt/state.h"
#include "reax_setup.h"
#include "reaxff_modes.h"
#include "test_files.h"

namespace torvan {
namespace {

using namespace testing_reax;
using namespace testing_modes;

struct Start : Atoms {
  std::string name, ffield;
};

void PrintTo(const Start& s, std::ostream* os) { *os << s.name << ' ' << s.ffield; }

// The frames of the XYZ file: a count line, "NAME FFIELD comment", atoms.
std::vector<Start> ReadStarts() {
  std::ifstream in(std::string(TORVAN_TEST_DATA) + "/localopt/reaxff_shaken.xyz");
  std::vector<Start> starts;
  std::string line;
  while (std::getline(in, line) && !line.empty()) {
    const int nat = std::stoi(line);
    Start s;
    std::getline(in, line);
    std::istringstream(line) >> s.name >> s.ffield;
    std::string atoms;
    for (int a = 0; a < nat && std::getline(in, line); ++a) atoms += line + "\n";
    static_cast<Atoms&>(s) = ParseAtoms(atoms);
    starts.push_back(s);
  }
  return starts;
}

// Starts per molecule: methyl formate 20, the others 5 (amplitudes over the
// same range); TORVAN_SHAKEN_STARTS sets one count for all (20 for the
// figures of docs/reaxff.md). Under AddressSanitizer methyl formate alone,
// from one start, whose end the thresholds' branch leaves.
#ifdef TORVAN_TEST_ASAN
int Starts(const Start&) { return 1; }
std::vector<Start> Molecules() {
  std::vector<Start> s = ReadStarts();
  std::erase_if(s, [](const Start& m) { return m.name != "MFORMATE"; });
  return s;
}
#else
int Starts(const Start& m) {
  const char* env = std::getenv("TORVAN_SHAKEN_STARTS");
  if (env && std::atoi(env) > 0) return std::atoi(env);
  return m.name == "MFORMATE" ? 20 : 5;
}
std::vector<Start> Molecules() { return ReadStarts(); }
#endif

// X with every coordinate moved by up to amp (uniform, seeded).
std::vector<double> Shaken(std::vector<double> X, double amp, uint32_t seed) {
  std::mt19937 gen(seed);
  for (double& c : X) c += amp * (2.0 * ((static_cast<double>(gen()) + 0.5) / 4294967296.0) - 1.0);
  return X;
}

double LargestShift(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0.0;
  for (size_t i = 0; i + 2 < a.size(); i += 3)
    d = std::max(d, std::hypot(a[i] - b[i], a[i + 1] - b[i + 1], a[i + 2] - b[i + 2]));
  return d;
}

class ReaxShakenStarts : public ::testing::TestWithParam<Start> {};

TEST_P(ReaxShakenStarts, EndAtMinimaOfLammpsWithoutImaginaryModes) {
  TORVAN_NEED_CHO();
  const Start& m = GetParam();
  if (m.ffield == "rdx" && !std::filesystem::exists(kRdxFile)) GTEST_SKIP() << kRdxFile << " not found";
  const bool lammps = !testing_lammps::LammpsReaxff().empty();
  const int n = static_cast<int>(m.xyz.size());
  const int starts = Starts(m);
  std::vector<double> checked;  // the energies of the ends LAMMPS was run from
  for (int k = 0; k < starts; ++k) {
    const double amp = 0.05 + 0.2 * k / (starts > 1 ? starts - 1 : 1);
    SCOPED_TRACE(m.name + " start " + std::to_string(k) + ", shaken by up to " + std::to_string(amp) + " A");
    LoadCho();
    if (m.ffield == "rdx") ReadReaxRPM(kRdxFile, gReax.set);
    std::vector<double> X = Shaken(m.xyz, amp, static_cast<uint32_t>(k + 1)), G(m.xyz.size());
    SetMolecule(m.Z, X);
    UseBuiltInReax(m.Z);
    gCtl.store.rec().OptMaxCyc = 100000;
    double E = 0.0, Gnorm = 0.0, GeoDiscr = 0.0;
    int iCall = 0;
    LocalOpt(n, X.data(), E, G.data(), Gnorm, GeoDiscr, iCall);
    EXPECT_TRUE(gLoc.ShortEnd.empty()) << gLoc.ShortEnd << " after " << iCall << " cycles, Gnorm " << Gnorm;

    std::vector<double> H(m.xyz.size() * m.xyz.size());
    NumHessianWork work;
    NumHessian(n, X.data(), H.data(), work, HessianStep());
    const Modes modes = ModesOf(X, H);
    EXPECT_EQ(ImaginaryModes(modes), 0) << "lowest mode " << modes.F.front() << " cm-1 at E = " << E;

    if (!lammps || std::any_of(checked.begin(), checked.end(), [&](double e) { return std::fabs(e - E) < 2e-5; }))
      continue;
    checked.push_back(E);
    const testing_lammps::LammpsMin fire =
        testing_lammps::MinimizeLammpsReax(m.Z, X, m.ffield == "rdx" ? kRdxFile : kChoFile, 0.25, 1e-8, 200000);
    // (LAMMPS' FIRE may stop on the step of a threshold of its own, with
    // a force norm above its tolerance: methyl formate's 0.28.)
    EXPECT_LT(LargestShift(X, fire.xyz), 0.005) << "LAMMPS' FIRE leaves the end at E = " << E << " (" << fire.iterations
                                                << " steps, force norm " << fire.fnorm << ")";
  }
  if (!lammps) GTEST_SKIP() << "LAMMPS with REAXFF not found: the ends were not checked with its FIRE";
}

// Methyl formate from a shaken start that rested in the fade's well of its
// carbonyl O...methyl C (bond order 0.0003): L-BFGS meets its test there,
// 0.024 kcal/mol below the minimum, the gradient with the onsets at their
// thresholds does not, and the job ends at the one minimum of every start
// (test_reaxopt.cpp), where FREQ finds no imaginary mode.
TEST(ReaxShakenStarts, JobFromTheFadesWellEndsAtTheMinimum) {
  TORVAN_NEED_CHO();
#ifdef TORVAN_TEST_ASAN
  GTEST_SKIP() << "a job of 1100 cycles: the Release pass runs it, the shaken starts above run the branch";
#endif
  std::ifstream in(std::string(TORVAN_TEST_DATA) + "/localopt/reaxff_formate_well.inp");
  std::stringstream job;
  job << in.rdbuf();
  std::string text = job.str();
  const std::string ff = "*REAX ffield.reax.cho";
  ASSERT_NE(text.find(ff), std::string::npos);
  text.replace(text.find(ff), ff.size(), "*REAX " + kChoFile);
  const testing_files::JobDir dir;
  ASSERT_EQ(dir.Run("job", text), 0) << dir.Read("console.txt");
  const std::string opt = dir.Read("MFORMATE.opt");
  EXPECT_NE(opt.find(" A ReaxFF onset holds this end: on along the force field at its thresholds"), std::string::npos);
  EXPECT_EQ(opt.find("Number of imaginary frequencies"), std::string::npos);
  const size_t e = opt.rfind(" Optimized Energy =");
  ASSERT_NE(e, std::string::npos);
  EXPECT_NEAR(std::stod(opt.substr(e + 19)), -849.501749, 1e-4);
  EXPECT_EQ(dir.Read("job.out").find("WARNING"), std::string::npos) << dir.Read("job.out");
}

INSTANTIATE_TEST_SUITE_P(Molecules, ReaxShakenStarts, ::testing::ValuesIn(Molecules()),
                         [](const ::testing::TestParamInfo<Start>& p) { return p.param.name + "_" + p.param.ffield; });

}  // namespace
}  // namespace torvan
