// The built-in ReaxFF against LAMMPS' REAXFF at LAMMPS' own minima
// (tests/data/localopt/reaxff_lammps_modes.txt: the molecules of
// tests/data/localopt/reaxff_minima.xyz and bench/data/reaxff_more.xyz with
// ffield.reax.cho and ffield.reax.rdx, each with LAMMPS' minimum, its energy
// and the Hessian of its forces; bench/reaxff_lammps_figures writes them;
// then butanone, ethyl formate and dimethoxymethane with cho from
// bench/data/reaxff_unseen_modes.txt, whose pairs lie inside the kink
// rounding and the sigma rise at LAMMPS' minimum, and dimethyl carbonate
// and 1,3-cyclohexadiene with cho, whose O...O, C...O and 1-3 C...C pairs
// lie at bond orders of 1.5e-4 to 5.9e-4 there, where fades wider than
// those of the program moved the minima).
// FOPT from LAMMPS' minimum ends within 0.1 kcal/mol of LAMMPS' energy (its
// polarisation at this program's unit factor) at a minimum where LAMMPS has
// one, and FREQ there gives every mode LAMMPS' Hessian resolves (the same
// for its steps of 1e-3 and 3e-4 A and with the molecule turned in space)
// within 3 % above 400 cm-1 and within 25
// cm-1 below, the modes paired by eigenvector overlap. The cases where the
// two surfaces differ by design (docs/reaxff.md) have their measured
// difference as the bound.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control/state.h"
#include "energy/elements.h"
#include "energy/energy.h"
#include "energy/state.h"
#include "localopt/fineopt.h"
#include "localopt/localopt.h"
#include "reax_setup.h"
#include "reaxff_modes.h"
#include "test_files.h"

namespace torvan {
namespace {

using namespace testing_reax;
using namespace testing_modes;

using Case = LammpsCase;

std::vector<Case> ReadCases() {
  return ReadLammpsCases(std::string(TORVAN_TEST_DATA) + "/localopt/reaxff_lammps_modes.txt");
}

// Under AddressSanitizer three small molecules, among them the conjugated
// one whose C=C stretches came out above its C-H stretches.
std::vector<Case> Cases() {
  std::vector<Case> cases = ReadCases();
#ifdef TORVAN_TEST_ASAN
  const std::vector<std::string> keep = {"BUTADIENE cho", "METHANOL cho", "H2ODIMER rdx"};
  std::erase_if(
      cases, [&](const Case& c) { return std::find(keep.begin(), keep.end(), c.name + " " + c.ffield) == keep.end(); });
#endif
  return cases;
}

// Cases whose modes differ by more (largest difference in percent, all
// modes): the water tetramer and hexamer with cho, where LAMMPS' FIRE ended
// at a saddle, from which FOPT goes on downhill (the tetramer's O...H pairs
// at the bond order 0.001001, on the kink of the valence-angle factor,
// 0.002 A to 0.001015; the hexamer 0.001 A): their modes of 293 and 440
// cm-1 against the saddle's Hessian.
struct Wider {
  const char* name;
  double percent;
};
const Wider kWider[] = {{"W4RING cho", 9.0}, {"W6RING cho", 5.5}};
// Cases without a minimum of LAMMPS' to start from: methyl formate with
// ffield.reax.cho, where LAMMPS' minimize stops at a force norm of 0.19 on
// its threshold step, and propyne, the tip of the cone of its linear C-C-C
// on both surfaces.
const char* const kNoMinimum[] = {"MFORMATE cho", "PROPYNE cho", "PROPYNE rdx"};

void LoadCase(const Case& c) {
  LoadCho();
  if (c.ffield == "rdx") ReadReaxRPM(kRdxFile, gReax.set);
  SetMolecule(c.Z, c.xyz);
  UseBuiltInReax(c.Z);
  gCtl.store.rec().OptMaxCyc = 100000;
}

class ReaxLammpsMinima : public ::testing::TestWithParam<Case> {};

TEST_P(ReaxLammpsMinima, FoptFreqFromLammpsMinimumGivesItsEnergyAndModes) {
  TORVAN_NEED_CHO();
  const Case& c = GetParam();
  if (c.ffield == "rdx" && !std::filesystem::exists(kRdxFile)) GTEST_SKIP() << kRdxFile << " not found";
  const std::string tag = c.name + " " + c.ffield;
  for (const char* n : kNoMinimum)
    if (tag == n) GTEST_SKIP() << tag << ": LAMMPS' minimize ends off a minimum";
  double wider = 0.0;
  for (const Wider& w : kWider)
    if (tag == w.name) wider = w.percent;
  LoadCase(c);
  const int n = static_cast<int>(c.xyz.size());
  std::vector<double> X = c.xyz, G(c.xyz.size());
  double E = 0.0, Gnorm = 0.0, GeoDiscr = 0.0;
  int iCall = 0;
  LocalOpt(n, X.data(), E, G.data(), Gnorm, GeoDiscr, iCall);
  EXPECT_NEAR(E, c.energy, 0.1) << "FOPT's end against LAMMPS' minimum (kcal/mol)";
  EXPECT_LT(Gnorm, 1e-4) << "after " << iCall << " cycles";

  const Modes lammps = ModesOf(c.xyz, c.H);
  ASSERT_EQ(lammps.n(), c.F.size());
  std::vector<double> H(c.xyz.size() * c.xyz.size());
  NumHessianWork work;
  NumHessian(n, X.data(), H.data(), work, HessianStep());
  const Modes ours = ModesOf(X, H);
  if (ImaginaryModes(lammps) == 0) {
    EXPECT_EQ(ImaginaryModes(ours), 0) << "imaginary modes where LAMMPS has none";
  }
  const std::vector<int> pair = PairByOverlap(lammps, ours);
  for (size_t k = 0; k < lammps.n(); ++k) {
    if (!c.stable[k]) continue;
    ASSERT_GE(pair[k], 0);
    const double f = ours.F[pair[k]], r = lammps.F[k];
    EXPECT_TRUE(wider > 0.0 ? std::fabs(f - r) <= 0.01 * wider * std::fabs(r) : FrequencyMatches(f, r))
        << "LAMMPS mode " << k + 1 << " at " << lammps.F[k] << " cm-1, this program's " << ours.F[pair[k]]
        << " (overlap " << Overlap(lammps, k, ours, pair[k]) << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaxLammpsMinima, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name + "_" + i.param.ffield; });

}  // namespace
}  // namespace torvan
