// Column-block matrix printers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control/matrixprint.h"
#include "control/units.h"

namespace torvan {
namespace {

// Gives each test an output file attached to unit 6. A test prints to that unit, calls Lines()
// once to read the file back, and compares the text by line index, so an extra or lost line shifts
// everything after it.
class MatrixPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps the directories of tests running at the same time apart.
    dir_ = std::filesystem::temp_directory_path() / ("torvan_matrixprint_" + std::to_string(getpid()) + "_" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "unit6.txt").string();
    // A fatal failure here makes GoogleTest skip the test body, though TearDown still runs.
    ASSERT_TRUE(OpenUnit(6, path_));
  }
  void TearDown() override {
    CloseUnit(6);
    std::filesystem::remove_all(dir_);
  }
  // Closes the unit before reading so that buffered output reaches the file. All printing must
  // therefore come before this call; TearDown then closes the unit a second time.
  std::vector<std::string> Lines() {
    CloseUnit(6);
    std::ifstream in(path_);
    std::vector<std::string> v;
    for (std::string s; std::getline(in, s);) v.push_back(s);
    return v;
  }
  std::filesystem::path dir_;
  std::string path_;
};

// Builds a column-major n x n matrix whose values name their own position: row 12, column 11 holds
// 12 + 0.11 = 12.11. A swapped index or wrong block start thus shows in the printed number.
std::vector<double> Matrix(int n) {
  std::vector<double> a(static_cast<size_t>(n) * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) a[i + static_cast<size_t>(j) * n] = (i + 1) + 0.01 * (j + 1);
  return a;
}

TEST_F(MatrixPrintTest, FullMatrixTwelveByTwelveInTwoBlocks) {
  auto a = Matrix(12);
  PrintSquareMatrix(0, 6, 10, 4, 10, 12, 12, a.data(), "Distance matrix");
  auto L = Lines();
  // Title between empty lines, then per block: empty line, numbers, rule, 12 rows.
  ASSERT_EQ(L.size(), 3u + 2u * 15u);
  EXPECT_EQ(L[0], "");
  EXPECT_EQ(L[1], "Distance matrix");
  EXPECT_EQ(L[2], "");
  EXPECT_EQ(L[3], "");
  // Five blanks stand over the row number and its gap; each column number then ends in the seventh
  // place of a 10-wide field.
  std::string numbers = "     ";
  for (int j = 1; j <= 10; ++j) numbers += std::string(7 - std::to_string(j).size(), ' ') + std::to_string(j) + "   ";
  EXPECT_EQ(L[4], numbers);
  EXPECT_EQ(L[5], " " + std::string(104, '-'));
  EXPECT_EQ(L[6].substr(0, 25), "   1     1.0100    1.0200");
  EXPECT_EQ(L[6].size(), 5u + 100u);
  EXPECT_EQ(L[17].substr(0, 15), "  12    12.0100");
  // Second block: columns 11-12, all 12 rows, the same full-width rule.
  EXPECT_EQ(L[19], "          11        12   ");
  // The rule is 10 columns x 10 places + 4 = 104 dashes, and is not shortened for the two columns
  // left in this block.
  EXPECT_EQ(L[20], " " + std::string(104, '-'));
  EXPECT_EQ(L[21], "   1     1.1100    1.1200");
  EXPECT_EQ(L[32], "  12    12.1100   12.1200");
}

// Mode 1 prints row i only up to column i, so block 2 has no rows before 11: row 11 shows one
// value and row 12 two. The blank title counts as none.
TEST_F(MatrixPrintTest, LowerTriangleSecondBlockStartsAtItsFirstColumn) {
  auto a = Matrix(12);
  PrintSquareMatrix(1, 6, 10, 4, 10, 12, 12, a.data(), "   ");
  auto L = Lines();
  // No title lines; block 1: 3 + 12 rows, block 2: 3 + 2 rows.
  ASSERT_EQ(L.size(), 15u + 5u);
  EXPECT_EQ(L[0], "");
  // Here the rule follows the columns of the block, 12 dashes for each: 120 for ten columns, 24
  // for two.
  EXPECT_EQ(L[2], " ----" + std::string(120, '-'));
  EXPECT_EQ(L[3], "   1     1.0100");
  EXPECT_EQ(L[4], "   2     2.0100    2.0200");
  EXPECT_EQ(L[17], " ----" + std::string(24, '-'));
  EXPECT_EQ(L[18], "  11    11.1100");
  EXPECT_EQ(L[19], "  12    12.1100   12.1200");
}

// Order 0, unit 0 and a negative unit must each suppress the title as well as the matrix, leaving
// the file on unit 6 empty.
TEST_F(MatrixPrintTest, NothingForEmptyMatrixOrUnit) {
  auto a = Matrix(2);
  PrintSquareMatrix(0, 6, 10, 4, 10, 2, 0, a.data(), "Title");
  PrintSquareMatrix(0, 0, 10, 4, 10, 2, 2, a.data(), "Title");
  PrintSquareMatrix(0, -3, 10, 4, 10, 2, 2, a.data(), "Title");
  EXPECT_TRUE(Lines().empty());
}

// The 99.0 entries are padding that must not be printed. Column 2 starts at index 1 * 3, giving
// 3.00; stepping by the order 2 instead would pick up 99.0 at index 2.
TEST_F(MatrixPrintTest, LeadingDimensionLargerThanOrder) {
  // 2 x 2 matrix stored with leading dimension 3.
  std::vector<double> a = {1.0, 2.0, 99.0, 3.0, 4.0, 99.0};
  PrintSquareMatrix(0, 6, 8, 2, 10, 3, 2, a.data(), "");
  auto L = Lines();
  ASSERT_EQ(L.size(), 5u);
  EXPECT_EQ(L[1], "           1       2 ");
  EXPECT_EQ(L[2], " " + std::string(20, '-'));
  EXPECT_EQ(L[3], "   1     1.00    3.00");
  EXPECT_EQ(L[4], "   2     2.00    4.00");
}

TEST_F(MatrixPrintTest, LabelledMatrixWithHeaderKinds) {
  // 3 x 3 matrix, ncol 2: blocks 1-2 and 3. Header rows: reals (row 1 of the
  // value arrays), integers (row 0), texts (row 1), and a kind-0 row that
  // prints nothing. Leading dimension of the header arrays 4.
  const int n = 3, ldh = 4, nhead = 4;
  std::vector<double> a = Matrix(n);
  std::vector<double> hreal(ldh * n);
  std::vector<int> hint(ldh * n);
  std::vector<std::string> hstr(ldh * n);
  for (int j = 0; j < n; ++j) {
    hreal[1 + j * ldh] = -10.5 * (j + 1);
    hint[0 + j * ldh] = 100 + j;
    hstr[1 + j * ldh] = j == 0 ? "abcdefghijkl" : "T" + std::to_string(j);
  }
  // Entry h is the kind of header row h, and entry nhead + h the zero-based row of its value
  // array: entries 0 and 4 select reals from row 1.
  std::vector<int> hkind = {1, 2, 3, 0, 1, 0, 1, 0};  // kinds, then value rows
  std::vector<std::string> hlabel = {"Freq", "Number", "Name", "None"};
  // Labels are cut to the 6 characters passed below, so "X" and "Y" in the eighth place vanish and
  // row 2 appears unlabelled.
  std::vector<std::string> rlabel = {"Ar1    X", "       Y", "LongLabelOverTen"};
  PrintLabelledMatrix(6, 10, 3, 2, ldh, n, nhead, n, 0, hkind.data(), hreal.data(), hint.data(), hstr.data(), a.data(),
                      6, hlabel.data(), rlabel.data());
  auto L = Lines();
  // Block: empty, numbers, 3 header lines, empty, 3 rows = 9; two blocks + final empty line.
  ASSERT_EQ(L.size(), 19u);
  EXPECT_EQ(L[0], "");
  EXPECT_EQ(L[1], std::string(12, ' ') + "       1         2  ");
  EXPECT_EQ(L[2], "      Freq  " + std::string("   -10.500   -21.000"));
  EXPECT_EQ(L[3], "      Number" + std::string("     100       101  "));
  EXPECT_EQ(L[4], "      Name  " + std::string("abcdefghijT1        "));
  EXPECT_EQ(L[5], "");
  EXPECT_EQ(L[6], "   1  Ar1        1.010     1.020");
  EXPECT_EQ(L[7], "   2             2.010     2.020");
  EXPECT_EQ(L[8], "   3  LongLa     3.010     3.020");
  EXPECT_EQ(L[9], "");
  EXPECT_EQ(L[10], std::string(12, ' ') + "       3  ");
  EXPECT_EQ(L[11], "      Freq     -31.500");
  EXPECT_EQ(L[17], "   3  LongLa     3.030");
  EXPECT_EQ(L[18], "");
}

// The only header row has kind 0, so the value arrays may be null. Its label is not printed
// either, but the empty line between column numbers and rows stays.
TEST_F(MatrixPrintTest, LabelledMatrixWithoutHeaderRowsKeepsTheEmptyLine) {
  std::vector<double> a = {1.0};
  std::vector<int> hkind = {0, 0};
  std::vector<std::string> hlabel = {"X"};
  std::vector<std::string> rlabel = {"R"};
  PrintLabelledMatrix(6, 8, 2, 10, 1, 1, 1, 1, 0, hkind.data(), nullptr, nullptr, nullptr, a.data(), 2, hlabel.data(),
                      rlabel.data());
  auto L = Lines();
  ASSERT_EQ(L.size(), 5u);
  EXPECT_EQ(L[1], "        " + std::string("      1 "));
  EXPECT_EQ(L[2], "");
  EXPECT_EQ(L[3], "   1  R     1.00");
  EXPECT_EQ(L[4], "");
}

// Coefficients are column-major, one orbital per column, so the first row reads 0.6 and -0.8.
TEST_F(MatrixPrintTest, MolecularOrbitalTable) {
  // Two orbitals in one block: numbers, energies in eV and au, occupancies.
  std::vector<double> c = {0.6, 0.8, -0.8, 0.6};
  // Energies go in as eV and are printed twice, the second time converted: -27.21 appears as
  // -1.0000 au and 54.42, twice the size, as 2.0000.
  std::vector<double> e = {-27.21, 54.42};
  std::vector<int> occ = {2, 0};
  std::vector<std::string> rl = {"H1 s", "H2 s"};
  PrintMOTable(6, 10, 4, 10, 2, 2, c.data(), 1, 1, e.data(), 1, 1, occ.data(), 10, rl.data());
  auto L = Lines();
  ASSERT_EQ(L.size(), 9u);
  EXPECT_EQ(L[0], "");
  EXPECT_EQ(L[1], "      MO number       1         2   ");
  EXPECT_EQ(L[2], "      Energy, eV  -27.2100   54.4200");
  EXPECT_EQ(L[3], "      Energy, au   -1.0000    2.0000");
  EXPECT_EQ(L[4], "      Occupancy       2         0   ");
  EXPECT_EQ(L[5], "");
  EXPECT_EQ(L[6], "   1  H1 s          0.6000   -0.8000");
  EXPECT_EQ(L[7], "   2  H2 s          0.8000    0.6000");
  EXPECT_EQ(L[8], "");
}

}  // namespace
}  // namespace torvan
