// Histograms of value lists and the bond-length / valence-angle histograms of
// the current structure.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "control/constants.h"
#include "control/histo.h"
#include "control/runstate.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/bondhisto.h"
#include "energy/geometry.h"
#include "test_files.h"

namespace torvan {
namespace {

namespace fs = std::filesystem;

constexpr int kUnit = 41;

// Captures what a routine writes on kUnit.
class UnitCapture {
 public:
  UnitCapture() {
    dir_ = fs::temp_directory_path() / ("torvan_histo_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    path_ = (dir_ / "unit.txt").string();
    OpenUnit(kUnit, path_);
  }
  ~UnitCapture() {
    CloseUnit(kUnit);
    fs::remove_all(dir_);
  }
  std::string Text() {
    CloseUnit(kUnit);
    return testing_files::ReadFile(path_);
  }

 private:
  fs::path dir_;
  std::string path_;
};

using testing_files::Lines;

std::string Stars(int n) { return std::string(n, '*'); }

TEST(MakeHisto, ThreeValuesPrintExactly) {
  HistoData histo;
  const double x[] = {1.0, 1.2, 1.9};
  UnitCapture cap;
  MakeHisto(0.5, 3, x, histo);
  PrintHisto(kUnit, histo);
  const std::string expected =
      " Nvals :         3\n"
      " Nbins :         2\n"
      " Xmin  :    1.0000\n"
      " Xmax  :    2.0000\n"
      " dX    :    0.5000\n"
      "    1    1.0000    1.5000    1.2500       2 100   " +
      Stars(101) +
      "\n"
      "    2    1.5000    2.0000    1.7500       1  50   " +
      Stars(51) +
      "\n"
      "\n";
  EXPECT_EQ(cap.Text(), expected);
}

TEST(MakeHisto, EqualValuesAndEmptyBins) {
  HistoData histo;
  {
    const double x[] = {3.25, 3.25, 3.25, 3.25};
    UnitCapture cap;
    MakeHisto(0.1, 4, x, histo);
    PrintHisto(kUnit, histo);
    const auto l = Lines(cap.Text());
    ASSERT_EQ(l.size(), 7u);
    EXPECT_EQ(l[1], " Nbins :         1");
    EXPECT_EQ(l[5], "    1    3.2500    3.3500    3.3000       4 100   " + Stars(101));
  }
  {
    // The middle bin is empty: count 0, percent 0, one star. Making a new
    // histogram replaces the previous one.
    const double x[] = {0.0, 0.1, 2.5};
    UnitCapture cap;
    MakeHisto(1.0, 3, x, histo);
    PrintHisto(kUnit, histo);
    const auto l = Lines(cap.Text());
    ASSERT_EQ(l.size(), 9u);
    EXPECT_EQ(l[0], " Nvals :         3");
    EXPECT_EQ(l[1], " Nbins :         3");
    EXPECT_EQ(l[6], "    2    1.0000    2.0000    1.5000       0   0   *");
    EXPECT_EQ(l[7], "    3    2.0000    3.0000    2.5000       1  50   " + Stars(51));
    EXPECT_EQ(histo.Count.size(), 3u);
  }
}

// The largest value lands in the last bin for every range, also where the
// summed bin edges drift past it (0.1 added fifteen times exceeds 1.5).
TEST(MakeHisto, LargestValueAlwaysInLastBin) {
  HistoData histo;
  for (double lo : {0.0, 0.1, -1.3, 2.7})
    for (double dx : {0.1, 0.2, 0.3, 0.05, 0.7, 0.01})
      for (int k = 0; k < 60; ++k) {
        const double x[] = {lo, lo + 0.37 * k * dx, lo + k * dx};
        MakeHisto(dx, 3, x, histo);
        const HistoData& h = histo;
        ASSERT_GE(h.Nbins, 1);
        double total = 0.0;
        for (double c : h.Count) total += c;
        EXPECT_EQ(total, 3.0) << lo << " " << dx << " " << k;
        EXPECT_GE(h.Count.back(), 1.0) << lo << " " << dx << " " << k;
        EXPECT_GE(h.Count.front(), 1.0);
      }
}

TEST(MakeHisto, NoValuesOrBadWidthGiveNoBins) {
  HistoData histo;
  const double x[] = {1.0, 2.0};
  for (auto [dx, n] : {std::pair{0.5, 0}, std::pair{0.0, 2}, std::pair{-1.0, 2}}) {
    UnitCapture cap;
    MakeHisto(dx, n, x, histo);
    EXPECT_EQ(histo.Nbins, 0);
    PrintHisto(kUnit, histo);
    EXPECT_EQ(Lines(cap.Text()).size(), 6u);  // five head lines and the empty line
  }
}

// Places atoms (atomic number z) at the given positions.
void SetAtoms(int z, const std::vector<double>& xyz) {
  ResetRunState();
  const int n = static_cast<int>(xyz.size() / 3);
  gCtl.cur.Resize(n);
  for (int i = 0; i < n; ++i) gCtl.cur.iZ[i] = z;
  gCtl.cur.Xyz = xyz;
}

TEST(BondAngleHistograms, DistancesOfTriangle) {
  // Equilateral Ar3 with side 1.2: three equal distances in one bin.
  SetAtoms(18, {0.0, 0.0, 0.0, 1.2, 0.0, 0.0, 0.6, 1.0392304845413263, 0.0});
  UnitCapture cap;
  BondAngleHistograms(kUnit, 1, 0.0);
  const auto l = Lines(cap.Text());
  ASSERT_GE(l.size(), 9u);
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[1], "");
  EXPECT_EQ(l[2], " Histogram of bond lengths:");
  EXPECT_EQ(l[3], " Bonds :         6");
  EXPECT_EQ(l[4], " Nvals :         3");
  EXPECT_EQ(l[6], " Xmin  :    0.7000");
  EXPECT_EQ(l[7], " Xmax  :    1.7000");
  EXPECT_EQ(l[8], " dX    :    0.0500");
  const int nbins = std::stoi(l[5].substr(8));
  ASSERT_EQ(static_cast<int>(l.size()), 9 + nbins);
  int full = 0;
  for (int k = 0; k < nbins; ++k) {
    const std::string& row = l[9 + k];
    ASSERT_GE(row.size(), 50u);
    const double lower = std::stod(row.substr(5, 10));
    const double upper = std::stod(row.substr(15, 10));
    const double middle = std::stod(row.substr(25, 10));
    EXPECT_NEAR(upper - lower, 0.05, 1e-9);
    EXPECT_NEAR(middle, lower + 0.025, 1e-9);  // bin centre
    const int count = std::stoi(row.substr(35, 8));
    if (count == 3) {
      ++full;
      EXPECT_EQ(row.substr(43), " 100   " + Stars(101));
      EXPECT_LE(lower, 1.2 + 1e-9);
      EXPECT_GT(upper, 1.2 - 1e-9);
    } else {
      EXPECT_EQ(row.substr(35), "       0   0   *");
    }
  }
  EXPECT_EQ(full, 1);
}

TEST(BondAngleHistograms, LinearTriatomicAngle) {
  // O=C=O: one bonded angle of 180 degrees, in the last of 37 bins.
  ResetRunState();
  gCtl.cur.Resize(3);
  gCtl.cur.iZ = {8, 6, 8};
  gCtl.cur.Xyz = {-1.16, 0.0, 0.0, 0.0, 0.0, 0.0, 1.16, 0.0, 0.0};
  UnitCapture cap;
  BondAngleHistograms(kUnit, 2, 1.2);
  const auto l = Lines(cap.Text());
  ASSERT_EQ(l.size(), 9u + 37u);
  EXPECT_EQ(l[2], " Histogram of valence angles:");
  EXPECT_EQ(l[3], " Angles:         3");
  EXPECT_EQ(l[4], " Nvals :         1");
  EXPECT_EQ(l[5], " Nbins :        37");
  EXPECT_EQ(l[6], " Xmin  :    0.0000");
  EXPECT_EQ(l[7], " Xmax  :  180.0000");
  EXPECT_EQ(l[8], " dX    :    5.0000");
  EXPECT_EQ(l[9], "    1   0.00000   5.00000   2.50000       0   0   *");
  EXPECT_EQ(l[9 + 36], "   37 180.00000 185.00000 182.50000       1 100   " + Stars(101));
}

// Triangles whose apex angle lies at, or a little off, a limit of the
// 5-degree bins (0 and 180 degrees too), where the rounding of the angle
// decides the bin: each of the three angles is counted in the bin of its
// ValenceAngle.
TEST(BondAngleHistograms, AnglesAtTheBinLimitsGoToTheBinsOfTheirAngles) {
  for (int m = 0; m <= 36; ++m)
    for (double off : {0.0, 1e-13, -1e-13, 1e-9, -1e-9, 1e-6, -1e-6, 0.01}) {
      const double deg = 5.0 * m + off;
      if (deg < 0.0 || deg > 180.0) continue;
      SCOPED_TRACE(deg);
      const double th = deg * kDegToRad;
      SetAtoms(18, {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.3 * std::cos(th), 1.3 * std::sin(th), 0.0});
      const double* X = gCtl.cur.Xyz.data();
      std::vector<int> want(37, 0);
      for (const auto& [a, apex, b] : {std::array{1, 0, 2}, std::array{0, 1, 2}, std::array{0, 2, 1}})
        ++want[HistoBin(ValenceAngle(a, apex, b, 0, X), 0.0, 5.0, 37)];
      UnitCapture cap;
      BondAngleHistograms(kUnit, 2, 1.2);
      const auto l = Lines(cap.Text());
      ASSERT_EQ(l.size(), 9u + 37u);
      EXPECT_EQ(l[4], " Nvals :         3");
      for (int k = 0; k < 37; ++k) EXPECT_EQ(std::stoi(l[9 + k].substr(35, 8)), want[k]) << "bin " << k + 1;
    }
}

// An apex angle whose cosine is the largest double below 1 (1 - 2^-53, so
// c + 1 rounds to 2): it is counted in the first bin like the others, read
// within the bin table.
TEST(BondAngleHistograms, CosineJustBelowOne) {
  SetAtoms(18, {0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0 - std::ldexp(1.0, -53), std::ldexp(1.0, -26), 0.0});
  const double* X = gCtl.cur.Xyz.data();
  std::vector<int> want(37, 0);
  for (const auto& [a, apex, b] : {std::array{1, 0, 2}, std::array{0, 1, 2}, std::array{0, 2, 1}})
    ++want[HistoBin(ValenceAngle(a, apex, b, 0, X), 0.0, 5.0, 37)];
  EXPECT_EQ(want[0], 1);  // the apex at atom 1; the other two angles are right angles
  UnitCapture cap;
  BondAngleHistograms(kUnit, 2, 1.2);
  const auto l = Lines(cap.Text());
  ASSERT_EQ(l.size(), 9u + 37u);
  for (int k = 0; k < 37; ++k) EXPECT_EQ(std::stoi(l[9 + k].substr(35, 8)), want[k]) << "bin " << k + 1;
}

TEST(BondAngleHistograms, OneAtomAndUnknownModeGiveEmptyHistograms) {
  SetAtoms(29, {0.0, 0.0, 0.0});
  {
    UnitCapture cap;
    BondAngleHistograms(kUnit, 1, 0.0);
    const auto l = Lines(cap.Text());
    ASSERT_EQ(l.size(), 9u);
    EXPECT_EQ(l[3], " Bonds :         0");
    EXPECT_EQ(l[4], " Nvals :         0");
    EXPECT_EQ(l[5], " Nbins :         0");
  }
  {
    UnitCapture cap;
    BondAngleHistograms(kUnit, 3, 0.0);
    EXPECT_EQ(cap.Text(),
              " Nvals :         0\n Nbins :         0\n Xmin  :    0.0000\n Xmax  :    0.0000\n dX    :    0.0000\n");
  }
}

}  // namespace
}  // namespace torvan
