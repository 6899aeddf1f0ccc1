// Starting-cluster generators and the random index pickers, driven by a
// scripted sequence of uniform numbers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "control/random.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/elements.h"
#include "globalopt/clusters.h"
#include "globalopt/globalopt.h"
#include "globalopt_setup.h"

namespace torvan {
namespace {

constexpr double kBadF = 9.99999e104;

// Replays the given numbers in a loop and counts the draws.
class ScriptedRandom {
 public:
  explicit ScriptedRandom(std::vector<double> u) : u_(std::move(u)) {
    SetRandomSource([this] {
      const double v = u_[pos_ % u_.size()];
      ++pos_;
      return v;
    });
  }
  ~ScriptedRandom() { SetRandomSource({}); }
  size_t draws() const { return pos_; }

 private:
  std::vector<double> u_;
  size_t pos_ = 0;
};

// The uniform number that draws index k (0-based) of n.
double U(int k, int n) { return (k + 0.5) / n; }

double MinPairDistance(int n, const double* X) {
  double dmin = 1e300;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const double dx = X[3 * i] - X[3 * j], dy = X[3 * i + 1] - X[3 * j + 1], dz = X[3 * i + 2] - X[3 * j + 2];
      dmin = std::min(dmin, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
  return dmin;
}

class ClusterTest : public ::testing::Test {
 protected:
  FccSiteList fcc;
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("torvan_clusters_" + std::to_string(getpid()) + "_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    CloseAllUnits();
    SetRandomSource({});
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(ClusterTest, RandomBoxFillsAndPerturbs) {
  ScriptedRandom rnd({0.0, 0.25, 0.5, 0.75, 0.999});
  std::vector<double> X(5, 0.0);
  RandomBoxCoords(0, 2.0, 5, X.data());
  const std::vector<double> want = {-2.0, -1.0, 0.0, 1.0, 1.996};
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(X[k], want[k], 1e-12) << k;
  EXPECT_EQ(rnd.draws(), 5u);

  // Adding mode: a perturbation of the current contents.
  RandomBoxCoords(1, 1.0, 5, X.data());
  // The sequence starts over: each value gains (u - 0.5)*2, that is want/2.
  for (int k = 0; k < 5; ++k) EXPECT_NEAR(X[k], want[k] + want[k] / 2.0, 1e-12) << k;
  // Amplitude 0 leaves X unchanged but still takes n numbers.
  const std::vector<double> before = X;
  RandomBoxCoords(1, 0.0, 5, X.data());
  EXPECT_EQ(X, before);
  EXPECT_EQ(rnd.draws(), 15u);
}

TEST_F(ClusterTest, FccSiteCountsAndSpacing) {
  struct Case {
    int nat, sites;
  };
  for (const Case c :
       {Case{1, 4}, Case{4, 32}, Case{13, 32}, Case{38, 108}, Case{104, 108}, Case{108, 256}, Case{1500, 2048}}) {
    testing_lj::SetUpArgon(c.nat, {}, (dir_ / "job.inp").string());
    FccFragmentCoords(0, 3 * c.nat, nullptr, fcc);
    ASSERT_EQ(fcc.nSites, c.sites) << c.nat;
    EXPECT_GT(fcc.nSites, c.nat);
  }
  // Nearest neighbours lie 2R apart; lattice constant 2*sqrt(2)*R; site order
  // x fastest, the four basis vectors within a cell.
  testing_lj::SetUpArgon(13, {}, (dir_ / "job.inp").string());
  FccFragmentCoords(0, 39, nullptr, fcc);
  const double R = AtomRad(18);
  const double a = 2.8284271247461903 * R;
  std::vector<double> sites;
  for (int s = 0; s < fcc.nSites; ++s) sites.insert(sites.end(), fcc.Site(s), fcc.Site(s) + 3);
  EXPECT_NEAR(MinPairDistance(fcc.nSites, sites.data()), 2.0 * R, 1e-12);
  const double expect[8][3] = {{0, 0, 0}, {0.5, 0.5, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5},
                               {1, 0, 0}, {1.5, 0.5, 0}, {1, 0.5, 0.5}, {1.5, 0, 0.5}};
  for (int s = 0; s < 8; ++s)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(fcc.Site(s)[k], expect[s][k] * a, 1e-12) << s << "," << k;
  // Last site: cell (1,1,1), basis (1/2, 0, 1/2).
  EXPECT_NEAR(fcc.Site(31)[0], 1.5 * a, 1e-12);
  EXPECT_NEAR(fcc.Site(31)[1], 1.0 * a, 1e-12);
  EXPECT_NEAR(fcc.Site(31)[2], 1.5 * a, 1e-12);

  // Mixed elements: the mean radius sets the spacing.
  testing_lj::SetUpArgon(4, {}, (dir_ / "job.inp").string());
  gCtl.cur.iZ = {18, 18, 29, 29};
  FccFragmentCoords(0, 12, nullptr, fcc);
  const double Rm = (2 * AtomRad(18) + 2 * AtomRad(29)) / 4.0;
  EXPECT_NEAR(fcc.Site(1)[0], 0.5 * 2.8284271247461903 * Rm, 1e-12);
}

TEST_F(ClusterTest, FccPickTakesDistinctSitesInSiteOrderAndCentres) {
  testing_lj::SetUpArgon(4, {}, (dir_ / "job.inp").string());
  FccFragmentCoords(0, 12, nullptr, fcc);
  ASSERT_EQ(fcc.nSites, 32);
  ASSERT_TRUE(OpenUnit(6, (dir_ / "unit6.txt").string()));
  // s = NINT(u*31 + 1): u = 9/31 -> site 10 (index 9), 0 -> index 0, a repeat
  // of index 9, 1/62 rounds up to index 1, 30.4/31 -> index 30.
  ScriptedRandom rnd({9.0 / 31.0, 0.0, 9.0 / 31.0, 1.0 / 62.0 + 1e-9, 30.4 / 31.0});
  std::vector<double> X(12, 0.0);
  FccFragmentCoords(1, 12, X.data(), fcc);
  EXPECT_EQ(rnd.draws(), 5u);
  CloseUnit(6);

  // Picked sites 0, 1, 9, 30 in site order, shifted by their centre.
  std::vector<double> want;
  for (int s : {0, 1, 9, 30}) want.insert(want.end(), fcc.Site(s), fcc.Site(s) + 3);
  double com[3] = {0, 0, 0};
  for (int j = 0; j < 4; ++j)
    for (int k = 0; k < 3; ++k) com[k] += want[3 * j + k] / 4.0;
  const auto& cs = gCtl.cur;
  for (int j = 0; j < 4; ++j)
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(cs.Xyz[3 * j + k], want[3 * j + k] - com[k], 1e-12);
      EXPECT_EQ(X[3 * j + k], cs.Xyz[3 * j + k]);
    }
  std::ifstream f(dir_ / "unit6.txt");
  std::stringstream ss;
  ss << f.rdbuf();
  EXPECT_EQ(ss.str(), "\n");
}

TEST_F(ClusterTest, FccPickWithoutSiteListStops) {
  testing_lj::SetUpArgon(200, {}, (dir_ / "job.inp").string());
  FccFragmentCoords(0, 600, nullptr, fcc);  // 256 sites
  testing_lj::SetUpArgon(600, {}, (dir_ / "job.inp").string());
  std::vector<double> X(1800);
  EXPECT_THROW(FccFragmentCoords(1, 1800, X.data(), fcc), RunStop);
}

TEST_F(ClusterTest, SphericShell) {
  testing_lj::SetUpArgon(2, {}, (dir_ / "job.inp").string());
  gCtl.abc.ScoutAmpl = 6.0;
  const double rmin = 2.0 * AtomRad(18);
  // Atom 1: r halfway, theta 90, phi 90 degrees; atom 2: r = rmin, theta 0.
  ScriptedRandom rnd({0.5, 0.5, 0.25, 0.0, 0.0, 0.7});
  std::vector<double> X(6, 0.0);
  SphericCoords(X.data());
  const double r1 = 0.5 * (6.0 - rmin) + rmin;
  EXPECT_NEAR(X[0], 0.0, 1e-12);
  EXPECT_NEAR(X[1], r1, 1e-12);
  EXPECT_NEAR(X[2], 0.0, 1e-12);
  EXPECT_NEAR(X[3], 0.0, 1e-12);
  EXPECT_NEAR(X[4], 0.0, 1e-12);
  EXPECT_NEAR(X[5], rmin, 1e-12);
  EXPECT_EQ(rnd.draws(), 6u);
}

TEST_F(ClusterTest, SphericRadiiStayInShell) {
  testing_lj::SetUpArgon(50, {}, (dir_ / "job.inp").string());
  gCtl.abc.ScoutAmpl = 8.0;
  SeedRandom(7, 7);
  std::vector<double> X(150);
  SphericCoords(X.data());
  const double rmin = 2.0 * AtomRad(18);
  for (int k = 0; k < 50; ++k) {
    const double r = std::sqrt(X[3 * k] * X[3 * k] + X[3 * k + 1] * X[3 * k + 1] + X[3 * k + 2] * X[3 * k + 2]);
    EXPECT_GE(r, rmin - 1e-12);
    EXPECT_LT(r, 8.0);
  }
}

TEST_F(ClusterTest, CopyCoordsCopiesThreePerAtom) {
  const std::vector<double> src = {1, 2, 3, 4, 5, 6, 7};
  std::vector<double> dst(7, -1.0);
  CopyCoords(2, src.data(), 7, dst.data());
  EXPECT_EQ(dst, (std::vector<double>{1, 2, 3, 4, 5, 6, -1}));
}

TEST_F(ClusterTest, ThreePartnersSkipSelfAndRepeats) {
  // n = 4, i = 2: draws 2 (self), 0, 0 (repeat), 3, 2 (self), 1.
  ScriptedRandom rnd({U(2, 4), U(0, 4), U(0, 4), U(3, 4), U(2, 4), U(1, 4)});
  int j1 = -1, j2 = -1, j3 = -1;
  PickThreePartners(4, 2, j1, j2, j3);
  EXPECT_EQ(j1, 0);
  EXPECT_EQ(j2, 3);
  EXPECT_EQ(j3, 1);
  EXPECT_EQ(rnd.draws(), 6u);
}

TEST_F(ClusterTest, ThreePartnersWithRealGeneratorAreDistinct) {
  SeedRandom(11, 12);
  for (int rep = 0; rep < 200; ++rep) {
    int j1, j2, j3;
    PickThreePartners(4, rep % 4, j1, j2, j3);
    std::set<int> s = {j1, j2, j3, rep % 4};
    EXPECT_EQ(s.size(), 4u);
    EXPECT_EQ(*s.begin(), 0);
    EXPECT_EQ(*s.rbegin(), 3);
  }
}

TEST_F(ClusterTest, PickersGiveUpInsteadOfLooping) {
  int a, b, c, d, e;
  EXPECT_THROW(PickThreePartners(3, 0, a, b, c), RunStop);
  {
    // A source stuck on the excluded index never yields a partner.
    ScriptedRandom rnd({U(1, 6)});
    EXPECT_THROW(PickThreePartners(6, 1, a, b, c), RunStop);
  }
  const std::vector<double> E = {1, 2, 3, 4, 5, 6};
  EXPECT_THROW(TournamentSelect5(4, E.data(), a, b, c, d, e), RunStop);
  const std::vector<double> failed(6, kBadF);
  EXPECT_THROW(TournamentSelect5(6, failed.data(), a, b, c, d, e), RunStop);
  const std::vector<double> nans(6, std::nan(""));
  EXPECT_THROW(TournamentSelect5(6, nans.data(), a, b, c, d, e), RunStop);
}

TEST_F(ClusterTest, TournamentWinnerTiesAndSlots) {
  // Draws 3, 1, 4, 0, 2: energies 7, 1, 9, 5, 1. The first 1 (slot 2) wins
  // the tie with slot 5; slot 2 then takes slot 5's index.
  const std::vector<double> E = {5.0, 1.0, 1.0, 7.0, 9.0};
  ScriptedRandom rnd({U(3, 5), U(1, 5), U(4, 5), U(0, 5), U(2, 5)});
  int w = -1, j1 = -1, j2 = -1, j3 = -1, j4 = -1;
  TournamentSelect5(5, E.data(), w, j1, j2, j3, j4);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(j1, 3);
  EXPECT_EQ(j2, 2);
  EXPECT_EQ(j3, 4);
  EXPECT_EQ(j4, 0);
  EXPECT_EQ(rnd.draws(), 5u);
}

TEST_F(ClusterTest, TournamentRedrawsSetsWithoutValidEnergyAndRepeats) {
  // Only source 5 has a usable energy. Round 1 draws 0, 0 (repeat), 1, 2, 3, 4:
  // no winner; round 2 draws 5, 0, 1, 2, 3: source 5 wins in slot 1, which
  // takes slot 5's index 3.
  std::vector<double> E(6, kBadF);
  E[5] = -2.0;
  E[1] = std::nan("");
  ScriptedRandom rnd(
      {U(0, 6), U(0, 6), U(1, 6), U(2, 6), U(3, 6), U(4, 6), U(5, 6), U(0, 6), U(1, 6), U(2, 6), U(3, 6)});
  int w, j1, j2, j3, j4;
  TournamentSelect5(6, E.data(), w, j1, j2, j3, j4);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(j1, 3);
  EXPECT_EQ(j2, 0);
  EXPECT_EQ(j3, 1);
  EXPECT_EQ(j4, 2);
  EXPECT_EQ(rnd.draws(), 11u);
}

TEST_F(ClusterTest, TournamentOfFiveDrawsEveryIndexOnce) {
  SeedRandom(3, 4);
  const std::vector<double> E = {4.0, -1.0, 3.0, -1.0, 0.5};
  for (int rep = 0; rep < 100; ++rep) {
    int w, j1, j2, j3, j4;
    TournamentSelect5(5, E.data(), w, j1, j2, j3, j4);
    EXPECT_TRUE(w == 1 || w == 3);
    std::set<int> s = {w, j1, j2, j3, j4};
    EXPECT_EQ(s.size(), 5u);
  }
}

}  // namespace
}  // namespace torvan
