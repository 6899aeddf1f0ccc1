// List of local minima: merge rules of the ABC list, the MMC-SA list, and the
// LM file layouts.
#include <gtest/gtest.h>
#include <unistd.h>

#include "test_files.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control/state.h"
#include "control/units.h"
#include "globalopt/lmlist.h"
#include "globalopt_setup.h"

namespace torvan {
namespace {

using testing_files::ReadFile;

using testing_files::Lines;

// Two argon atoms; population columns are dimers along x, y or z with half
// length h, already centred.
std::vector<double> Dimer(int axis, double h) {
  std::vector<double> x(6, 0.0);
  x[axis] = -h;
  x[3 + axis] = h;
  return x;
}

class LMListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("torvan_lmlist_" + std::to_string(getpid()) + "_" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(dir_);
    file_ = (dir_ / "job.lm").string();
    testing_lj::SetUpArgon(2, {}, (dir_ / "job.inp").string());
  }
  void TearDown() override {
    CloseAllUnits();
    std::filesystem::remove_all(dir_);
  }
  // Population from (energy, column) pairs.
  void SetPop(const std::vector<double>& E, const std::vector<std::vector<double>>& X) {
    Epop_ = E;
    Xpop_.clear();
    for (const auto& c : X) Xpop_.insert(Xpop_.end(), c.begin(), c.end());
  }
  int Merge(LMList& lm, int cycle, int LMFreq = 0) {
    return UpdateAbcLMList(cycle, static_cast<int>(Epop_.size()), LMFreq, Epop_.data(), Xpop_.data(), lm, file_);
  }
  std::filesystem::path dir_;
  std::string file_;
  std::vector<double> Epop_, Xpop_;
};

TEST_F(LMListTest, AbcFileMatchesLayoutAndExistingEntriesWinTies) {
  LMList lm;
  lm.Init(6, 6, 3, BadF);
  SetPop({-1.0, std::nan("")}, {Dimer(0, 1.9), Dimer(2, 7.0)});
  EXPECT_EQ(Merge(lm, 0), 1);
  // Within 1e-6 below the kept -1.0: the same minimum, not inserted.
  SetPop({-1.0 - 9e-7, -0.5}, {Dimer(2, 1.8), Dimer(1, 2.5)});
  EXPECT_EQ(Merge(lm, 3), 1);
  EXPECT_EQ(lm.CountFilled(), 2);
  EXPECT_EQ(lm.ELM[0], -1.0);
  EXPECT_EQ(lm.CycLM[0], 0);
  EXPECT_EQ(lm.X(0)[0], -1.9);

  const std::string want = ReadFile(std::filesystem::path(TORVAN_TEST_DATA) / "globalopt" / "abc_two_entries.lm");
  ASSERT_FALSE(want.empty());
  const std::string got = ReadFile(file_);
  EXPECT_EQ(got, want);

  // Line 3 by its columns.
  const std::string l3 = Lines(got)[2];
  EXPECT_EQ(l3.substr(0, 7), " Cycle:");
  EXPECT_EQ(l3.substr(7, 11), "          3");
  EXPECT_EQ(l3.substr(18, 15), "  Minima found:");
  EXPECT_EQ(l3.substr(33, 8), "       2");
  EXPECT_EQ(l3.substr(41, 6), "  Best");
  EXPECT_EQ(l3.substr(47, 7), "      2");
  EXPECT_EQ(l3.substr(54, 40), " minima are listed (of maximum requested");
  EXPECT_EQ(l3.substr(94, 7), "      3");
  EXPECT_EQ(l3.substr(101), ")");
  // The current geometry holds the last entry written.
  EXPECT_DOUBLE_EQ(gCtl.cur.Xyz[4], 2.5);
}

TEST_F(LMListTest, BatchDuplicatesAndOrder) {
  LMList lm;
  lm.Init(6, 6, 5, BadF);
  // -3 and -3+5e-7 are one minimum (the first member is kept); -3-2e-6 is
  // another one; NaN never enters.
  SetPop({-3.0, -3.0 + 5e-7, std::nan(""), -3.0 - 2e-6}, {Dimer(0, 1.0), Dimer(0, 2.0), Dimer(0, 3.0), Dimer(0, 4.0)});
  EXPECT_EQ(Merge(lm, 0), 2);
  ASSERT_EQ(lm.CountFilled(), 2);
  EXPECT_EQ(lm.ELM[0], -3.0 - 2e-6);
  EXPECT_EQ(lm.X(0)[3], 4.0);
  EXPECT_EQ(lm.ELM[1], -3.0);
  EXPECT_EQ(lm.X(1)[3], 1.0);
  EXPECT_EQ(lm.ELM[2], BadF);
}

TEST_F(LMListTest, ShiftsDropTheLastAndBatchKeepsTheLowest) {
  LMList lm;
  lm.Init(6, 6, 3, BadF);
  SetPop({-6.0, -10.0, -8.0}, {Dimer(0, 6.0), Dimer(0, 10.0), Dimer(0, 8.0)});
  EXPECT_EQ(Merge(lm, 0), 3);
  EXPECT_EQ(lm.ELM, (std::vector<double>{-10.0, -8.0, -6.0}));
  // -11 goes first, -9 between -10 and -8; -8 and -6 drop out; -1 is above
  // every kept entry once the list is full.
  SetPop({-9.0, -1.0, -11.0}, {Dimer(1, 9.0), Dimer(1, 1.0), Dimer(1, 11.0)});
  EXPECT_EQ(Merge(lm, 5), 2);
  EXPECT_EQ(lm.ELM, (std::vector<double>{-11.0, -10.0, -9.0}));
  EXPECT_EQ(lm.CycLM, (std::vector<int>{5, 0, 5}));
  EXPECT_EQ(lm.X(0)[4], 11.0);
  EXPECT_EQ(lm.X(1)[3], 10.0);
  EXPECT_EQ(lm.X(2)[4], 9.0);

  // A batch of MaxLM = 2 from three new members keeps the two lowest.
  LMList small;
  small.Init(6, 6, 2, BadF);
  SetPop({-1.0, -2.0, -3.0}, {Dimer(0, 1.0), Dimer(0, 2.0), Dimer(0, 3.0)});
  EXPECT_EQ(Merge(small, 0), 2);
  EXPECT_EQ(small.ELM, (std::vector<double>{-3.0, -2.0}));
}

TEST_F(LMListTest, FileRewrittenAtCyclesZeroAndOneThenOnlyOnChange) {
  LMList lm;
  lm.Init(6, 6, 4, BadF);
  SetPop({-2.0, -2.0 + 1e-7, -2.0 - 9e-7}, {Dimer(0, 1.9), Dimer(1, 1.9), Dimer(2, 1.9)});
  EXPECT_EQ(Merge(lm, 0), 1);
  // All within 1e-6 of the first member: one entry, shown twice on line 3.
  auto lines = Lines(ReadFile(file_));
  EXPECT_EQ(lines[2].substr(33, 8), "       1");
  EXPECT_EQ(lines[2].substr(47, 7), "      1");
  EXPECT_EQ(lines.size(), 3u + 4u + 2u + 1u);

  std::filesystem::remove(file_);
  EXPECT_EQ(Merge(lm, 1), 0);
  ASSERT_TRUE(std::filesystem::exists(file_));
  EXPECT_EQ(Lines(ReadFile(file_))[2].substr(7, 11), "          1");

  std::filesystem::remove(file_);
  EXPECT_EQ(Merge(lm, 2), 0);
  EXPECT_FALSE(std::filesystem::exists(file_));

  SetPop({-1.5}, {Dimer(0, 2.2)});
  EXPECT_EQ(Merge(lm, 7), 1);
  ASSERT_TRUE(std::filesystem::exists(file_));
  lines = Lines(ReadFile(file_));
  EXPECT_EQ(lines[2].substr(7, 11), "          7");
  EXPECT_EQ(lines[2].substr(33, 8), "       2");
  EXPECT_EQ(lines[2].substr(94, 7), "      4");
}

TEST_F(LMListTest, FrequenciesOfTheArgonTriangle) {
  // Equilateral LJ triangle at the pair minimum r0 = 2^(1/6) sigma: the
  // breathing mode sqrt(3k/m) and the pair sqrt(3k/2m), k = 72 eps/(2^(1/3)
  // sigma^2), times 108.516 for cm-1.
  testing_lj::SetUpArgon(3, {}, (dir_ / "job.inp").string());
  const double r0 = std::pow(2.0, 1.0 / 6.0) * testing_lj::kSigma;
  std::vector<double> x = {0, 0, 0, r0, 0, 0, r0 / 2, r0 * std::sqrt(3.0) / 2, 0};
  for (int k = 0; k < 2; ++k) {
    const double c = (x[k] + x[3 + k] + x[6 + k]) / 3.0;
    for (int j = 0; j < 3; ++j) x[3 * j + k] -= c;
  }
  LMList lm;
  lm.Init(9, 9, 2, BadF);
  Epop_ = {-3.0};
  Xpop_ = x;
  EXPECT_EQ(Merge(lm, 0, 1), 1);
  const double kf = 72.0 / (std::pow(2.0, 1.0 / 3.0) * testing_lj::kSigma * testing_lj::kSigma);
  const double wA = std::sqrt(3.0 * kf / testing_lj::kArMass) * 108.516;
  const double wE = std::sqrt(1.5 * kf / testing_lj::kArMass) * 108.516;
  const auto lines = Lines(ReadFile(file_));
  // Atom lines: A10, 5X, 3F15.6, 20X, 3F12.3.
  for (int j = 0; j < 3; ++j) {
    const std::string& l = lines[4 + j];
    ASSERT_EQ(l.size(), 10u + 5u + 45u + 20u + 36u) << l;
    EXPECT_EQ(l.substr(60, 20), std::string(20, ' '));
  }
  auto f = [&](int j, int m) { return std::stod(lines[4 + j].substr(80 + 12 * m, 12)); };
  for (int m = 0; m < 3; ++m) EXPECT_NEAR(f(0, m), 0.0, 1.0);
  for (int m = 0; m < 3; ++m) EXPECT_NEAR(f(1, m), 0.0, 1.0);
  EXPECT_NEAR(f(2, 0), wE, 0.2);
  EXPECT_NEAR(f(2, 1), wE, 0.2);
  EXPECT_NEAR(f(2, 2), wA, 0.2);
  EXPECT_NEAR(lm.FreqLM[8], wA, 0.2);
}

TEST_F(LMListTest, MmcListAndFile) {
  LMList lm;
  lm.Init(6, 6, 10, EmptyMmcLM);
  const auto x1 = Dimer(0, 1.9);
  InitLMList(0, -0.75, x1.data(), lm, file_);
  auto lines = Lines(ReadFile(file_));
  EXPECT_EQ(lines[0], " Global optimization of geometry using MMC-SA algorithm");
  EXPECT_EQ(lines[1], " RunID code:261215-101010-123456");
  EXPECT_EQ(lines[2], " Cycle:         0   Best   10  minima found:");
  EXPECT_EQ(lines[3],
            " LMstructure   1            OptFunction value:           -0.750000       "
            "Vibrational frequencies, cm-1   Gnorm:  0.0000000    ");
  EXPECT_EQ(lines[4], "Ar1                  -1.900000       0.000000       0.000000");
  // Empty entries are written too: 999999 with zero coordinates.
  EXPECT_EQ(lines[7],
            " LMstructure   2            OptFunction value:       999999.000000       "
            "Vibrational frequencies, cm-1   Gnorm:  0.0000000    ");
  EXPECT_EQ(lines[8], "Ar1                   0.000000       0.000000       0.000000");
  ASSERT_EQ(lines.size(), 3u + 10u * 4u + 2u + 10u);
  EXPECT_EQ(lines[44], " LM energies:      E          E over LM1");
  EXPECT_EQ(lines[45], "    1           -0.750000         0.0000");
  EXPECT_EQ(lines[46], "    2       999999.000000    999999.7500");

  // Within 1e-6 of a kept entry: no change; the file is still rewritten at
  // cycle 1, not later.
  const auto x2 = Dimer(1, 2.0);
  EXPECT_EQ(UpdateLMList(1, -0.75 - 5e-7, x2.data(), lm, file_), 0);
  EXPECT_EQ(Lines(ReadFile(file_))[2], " Cycle:         1   Best   10  minima found:");
  std::filesystem::remove(file_);
  EXPECT_EQ(UpdateLMList(2, -0.75 + 5e-7, x2.data(), lm, file_), 0);
  EXPECT_FALSE(std::filesystem::exists(file_));
  EXPECT_EQ(lm.X(0)[0], -1.9);

  // A new lowest energy goes first and shifts the others down.
  EXPECT_EQ(UpdateLMList(4, -0.9, x2.data(), lm, file_), 1);
  EXPECT_EQ(lm.ELM[0], -0.9);
  EXPECT_EQ(lm.ELM[1], -0.75);
  EXPECT_EQ(lm.ELM[2], EmptyMmcLM);
  EXPECT_EQ(lm.X(1)[0], -1.9);
  EXPECT_EQ(lm.X(0)[4], 2.0);
  lines = Lines(ReadFile(file_));
  EXPECT_EQ(lines[2], " Cycle:         4   Best   10  minima found:");
  EXPECT_EQ(lines[46], "    2           -0.750000         0.1500");
}

}  // namespace
}  // namespace torvan
