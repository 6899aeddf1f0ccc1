// Z-matrix input, placement, back-conversion and printout.
#include <gtest/gtest.h>

#include <unistd.h>
#include "test_files.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "control/input.h"
#include "control/linefile.h"
#include "control/optvec.h"
#include "control/runstate.h"
#include "control/state.h"
#include "control/structinput.h"
#include "control/units.h"
#include "control/zmatrix.h"
#include "energy/geometry.h"

namespace fs = std::filesystem;
using namespace torvan;

namespace {

// Radians per degree: the inputs give angles in degrees and std::cos takes radians.
constexpr double kDeg = 3.141592653589793 / 180.0;

using testing_files::ReadFile;

// Reads a job input (file or text) with units 6 and 7 on files; keeps what
// they received.
class ZMatrixTest : public ::testing::Test {
 protected:
  // The process number and the test name are both part of the folder name, so tests running side
  // by side do not share files.
  fs::path dir;
  // The text of units 6 and 7 from the latest ReadPath; the next call replaces both.
  std::string u6, u7;

  // Reading an input fills the global gCtl, so every test starts with a reset. A failed ASSERT in
  // here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(ValidStructureName("H2O"));
    ResetRunState();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir = fs::temp_directory_path() / ("torvan_zm_" + std::to_string(getpid()) + "_" + info->name());
    fs::create_directories(dir);
  }
  // Tests open unit 6 again for their own printouts. Closing here covers a test that an ASSERT
  // ended between opening and closing.
  void TearDown() override {
    CloseUnit(6);
    CloseUnit(7);
    JobInput().Close();
  }
  // Returns true when the input stopped the run.
  bool ReadPath(const fs::path& p) {
    // The units have to be open before the input is read, because its messages go to them.
    OpenUnit(6, (dir / "u6.txt").string());
    OpenUnit(7, (dir / "u7.txt").string());
    EXPECT_TRUE(JobInput().Open(p.string()));
    bool stopped = false;
    try {
      ReadJobInput(0);
    } catch (const RunStop&) {
      stopped = true;
    }
    // Closed after a stop as well as after a normal end, and before the files are read, so that
    // all the text written has reached them.
    CloseUnit(6);
    CloseUnit(7);
    u6 = ReadFile(dir / "u6.txt");
    // The stop line is taken off unit 7 so that its text can be compared directly with that of
    // unit 6.
    u7 = testing_files::WithoutStopLine(ReadFile(dir / "u7.txt"));
    return stopped;
  }
  bool ReadText(const std::string& text) {
    const fs::path p = dir / "job.inp";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before ReadPath opens it.
    std::ofstream(p) << text;
    return ReadPath(p);
  }
  static fs::path Fixture(const char* name) { return fs::path(TORVAN_TEST_DATA) / "structures" / name; }
};

// atom counts from 0 and refers to the working structure, where dummy rows are left out; it can
// therefore be smaller than the index of the Z-matrix row.
void ExpectXyz(int atom, double x, double y, double z, double tol = 1e-12) {
  const auto& X = gCtl.cur.Xyz;
  EXPECT_NEAR(X[3 * atom], x, tol) << "atom " << atom;
  EXPECT_NEAR(X[3 * atom + 1], y, tol) << "atom " << atom;
  EXPECT_NEAR(X[3 * atom + 2], z, tol) << "atom " << atom;
}

// Fills a name up to the 50 columns it takes in a message. The name must not be longer than 50
// characters: the unsigned difference would wrap around to a huge length.
std::string Pad50(const std::string& s) { return s + std::string(50 - s.size(), ' '); }

}  // namespace

TEST_F(ZMatrixTest, WaterFromNumbersOnly) {
  ASSERT_FALSE(ReadPath(Fixture("water_gz.inp")));
  ASSERT_EQ(gCtl.store.nstr, 2);  // the blank line after the rows was consumed
  const StoredStructure& s = gCtl.store.s[0];
  EXPECT_EQ(s.rec.CoordType, Coord::ZMatrix);
  EXPECT_EQ(s.rec.OptCoord, Coord::ZMatrix);
  ASSERT_EQ(s.StrNAt, 3);
  EXPECT_EQ(s.StrZ, (std::vector<int>{8, 1, 1}));
  // The second hydrogen lies at 0.96 cos 104.5 = -0.240365 and 0.96 sin 104.5 = 0.929422. The
  // numbers have six decimals, hence the tolerance of half a unit in the last one; the cosine is
  // checked to full precision below.
  const double xyz[9] = {0, 0, 0, 0.96, 0, 0, -0.240365, 0.929422, 0};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(s.StrXyz[i], xyz[i], 5e-7) << i;
  EXPECT_NEAR(s.StrXyz[6], 0.96 * std::cos(104.5 * kDeg), 1e-15);
  EXPECT_EQ(gCtl.zstore[0].natomsSt, 3);
  EXPECT_EQ(gCtl.zstore[0].nvarsSt, 0);
  EXPECT_EQ(gCtl.store.s[1].StrName, "AFTER");
  EXPECT_EQ(gCtl.store.s[1].StrNAt, 1);
}

TEST_F(ZMatrixTest, VariablesConstantsScanAndDihedralSign) {
  ASSERT_FALSE(ReadPath(Fixture("hooh.inp")));
  ASSERT_EQ(gCtl.store.nstr, 2);
  const ZMatrixStore& st = gCtl.zstore[0];
  ASSERT_EQ(st.nvarsSt, 4);
  EXPECT_EQ(st.VarNameSt, (std::vector<std::string>{"R1", "R2", "A", "D"}));
  EXPECT_EQ(st.VarKindSt, (std::vector<int>{1, 2, 1, 2}));  // R2 scanned, D a constant
  EXPECT_EQ(st.VarValSt, (std::vector<double>{0.96, 1.45, 105.0, 60.0}));
  // Each row has three slots, length, angle and dihedral, so 3 * 3 + 2 is the dihedral of the
  // fourth row. The value 3 is the index of D, counted from 0 like the atom references.
  EXPECT_EQ(st.ZmVarIdxSt[3 * 3 + 2], 3);
  EXPECT_EQ(st.ZmRef3St[3], 0);
  const StrRec& rec = gCtl.store.s[0].rec;
  ASSERT_EQ(rec.NScan, 1);
  // The scanned variable is index 1, R2, which also has kind 2 above: a scanned value is not
  // optimised.
  EXPECT_EQ(st.scan.ScanVar[0], 1);
  EXPECT_EQ(st.scan.ScanN[0], 10);
  EXPECT_DOUBLE_EQ(st.scan.ScanStep[0], 0.05);

  // Load the stored copy (the second structure overwrote the working tables).
  gCtl.store.istr = 0;
  // istr is set before the load so that the current structure and the working Z-matrix belong
  // together.
  LoadZMatrix(0);
  ZMatrixToCartesian();
  ASSERT_EQ(gCtl.cur.NAt, 4);
  const double* X = gCtl.cur.Xyz.data();
  EXPECT_NEAR(AtomDistance(2, 3, X), 0.96, 1e-12);
  EXPECT_NEAR(ValenceAngle(3, 2, 1, 0, X), 105.0, 1e-10);
  double phi = 0.0;
  // The atoms are passed from the fourth to the first. Reversing all four leaves a dihedral as it
  // is, so the minus sign comes from the placement and not from this order.
  DihedralSel(&X[9], &X[6], &X[3], &X[0], 0, phi);
  EXPECT_NEAR(phi, -60.0, 1e-10);  // the placement builds -f

  // Back from Cartesian coordinates, moved and rotated first.
  std::vector<double> Y(gCtl.cur.Xyz);
  // A rotation and a shift change no distance, angle or dihedral, so the values recovered must not
  // depend on where the molecule lies.
  const double axis[3] = {0.3, -1.0, 0.7};
  RotateAtoms(axis, 37.0, 0, 4, Y.data(), Y.data());
  for (int i = 0; i < 4; ++i) Y[3 * i] += 2.5;
  // The call does two things that are checked below: it writes the variables of gCtl.zmat and
  // moves Y into the standard frame.
  CartesianToZMatrix(Y.data());
  const ZMatrix& z = gCtl.zmat;
  EXPECT_NEAR(z.VarVal[0], 0.96, 1e-10);
  EXPECT_NEAR(z.VarVal[1], 1.45, 1e-10);
  EXPECT_NEAR(z.VarVal[2], 105.0, 1e-9);
  // The input gives D as 60 but the atoms are placed at -60, so reading the atoms back yields -60
  // and not the number of the input.
  EXPECT_NEAR(z.VarVal[3], -60.0, 1e-9);
  // Standard frame: atom 1 at the origin, atom 2 on +x, atom 3 in the xy plane.
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(Y[k], 0.0, 1e-12);
  EXPECT_NEAR(Y[3], 0.96, 1e-12);
  EXPECT_NEAR(Y[4], 0.0, 1e-12);
  EXPECT_NEAR(Y[5], 0.0, 1e-12);
  EXPECT_NEAR(Y[8], 0.0, 1e-12);
  EXPECT_GT(Y[7], 0.0);

  // Variables R1 and A form the optimisation vector; R2 and D come from the rows.
  gCtl.cur.iOptCoord = Coord::ZMatrix;
  // The back-conversion has just overwritten the variable values, D with the other sign among
  // them. Loading again restores the stored ones, which is why V can be compared exactly with 0.96
  // and 105.
  LoadZMatrix(0);
  double V[8];
  int n = 0;
  GeometryToVars(n, V);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(V[0], 0.96);
  EXPECT_EQ(V[1], 105.0);
  // R1 stands in two rows, so the one entry V[0] has to move both O-H distances to 1.1, while the
  // O-O distance keeps the 1.45 of R2.
  V[0] = 1.1;
  V[1] = 95.0;
  VarsToGeometry(n, V);
  // X is fetched again because the coordinates may have been given new storage since it was set.
  EXPECT_NEAR(AtomDistance(0, 1, X = gCtl.cur.Xyz.data()), 1.1, 1e-12);
  EXPECT_NEAR(AtomDistance(2, 3, X), 1.1, 1e-12);
  EXPECT_NEAR(AtomDistance(1, 2, X), 1.45, 1e-12);
  EXPECT_NEAR(ValenceAngle(0, 1, 2, 0, X), 95.0, 1e-10);
  double w[2];
  GetZMatrixVariables(2, w);
  EXPECT_EQ(w[0], 1.1);
  EXPECT_EQ(w[1], 95.0);
}

TEST_F(ZMatrixTest, PrintZMatrixLayouts) {
  // ReadPath has closed unit 6 when it returns, so the printouts below can go to a file of their
  // own.
  ASSERT_FALSE(ReadPath(Fixture("hooh.inp")));
  LoadZMatrix(0);
  const fs::path p = dir / "print.txt";
  OpenUnit(6, p.string());
  PrintZMatrix(6, 0);
  PrintZMatrix(6, 1);
  PrintZMatrix(6, 2);
  CloseUnit(6);
  // The three printouts are compared as one text, blank lines included. R2 is listed among the
  // constants because it is scanned, and the substituted table keeps the sign D had in the input.
  EXPECT_EQ(ReadFile(p),
            "\n"
            " Z-matrix:\n"
            "H1        \n"
            "O2        H1        R1            \n"
            "O3        O2        R2            H1        A             \n"
            "H4        O3        R1            O2        A             H1        D             \n"
            " Variables:\n"
            "R1               0.96000\n"
            "A              105.00000\n"
            " Constants:\n"
            "R2               1.45000\n"
            "D               60.00000\n"
            "\n"
            "\n"
            " Substituted Z-matrix:\n"
            "H1           0.00000   0.00000   0.00000    0    0    0\n"
            "O2           0.96000   0.00000   0.00000    1    0    0\n"
            "O3           1.45000 105.00000   0.00000    2    1    0\n"
            "H4           0.96000 105.00000  60.00000    3    2    1\n"
            "\n");
}

// One input for the freedoms of a row: labels in any case and with any digits, a reference by
// number or by label with row number, a number as the label, text after the seventh word, a minus
// sign that turns the last value into a second angle, and a reference 0 that announces Cartesian
// coordinates.
TEST_F(ZMatrixTest, LabelsSnapDummyCartesianLinearAndTwoAngleRows) {
  ASSERT_FALSE(
      ReadText("@ MIX COORD=GZ\n"
               "O7\n"
               "Du 1 1.0\n"
               "h17 O1 0.96 DU2 109.4701\n"
               "1.0 1 RH 2 A 3 180.0 remarks after the seventh word\n"
               "Cl 1 1.5 H3 90.0 -H4 100.0\n"
               "1 o1 1.2 Du2 180.0 H3 109.5\n"
               "H 0 1.0 2.0 XC\n"
               "CONSTANTS\n"
               "rh 0.9\n"
               "a 109.47\n"
               "XC 3.0\n"
               "A 50.0\n"
               "\n"));
  const ZMatrix& z = gCtl.zmat;
  ASSERT_EQ(z.natoms, 7);
  EXPECT_EQ(z.ZmZ, (std::vector<int>{8, 99, 1, 1, 17, 1, 1}));
  EXPECT_EQ(gCtl.cur.AtomLbl[2], "H3");  // the row number, not the digits of the label
  // Kind 0 is a row with length, angle and dihedral, kind 1 one with two angles, kind 2 a
  // Cartesian one.
  EXPECT_EQ(z.ZmKind, (std::vector<int>{0, 0, 0, 0, 1, 0, 2}));
  // The names stand in the order in which the rows use them and are in capitals, although the
  // value lines write rh and a.
  EXPECT_EQ(z.VarName, (std::vector<std::string>{"RH", "A", "XC"}));
  EXPECT_EQ(z.VarKind, (std::vector<int>{2, 2, 2}));
  EXPECT_EQ(z.VarVal[1], 50.0);                              // the later value of a name given twice
  // The tetrahedral angle, arccos(-1/3). The input 109.4701 is about 0.001 degrees away and is
  // replaced by it; 109.5 is about 0.03 away and stays.
  EXPECT_DOUBLE_EQ(z.ZmVal[3 * 2 + 1], 109.47122063449069);  // 109.4701 snapped
  EXPECT_DOUBLE_EQ(z.ZmVal[3 * 5 + 2], 109.5);               // not snapped

  // The dummy row 2 is left out: atoms O1 H3 H4 Cl5 H6 H7.
  const CurStructure& c = gCtl.cur;
  ASSERT_EQ(c.NAt, 6);
  EXPECT_EQ(std::vector<int>(c.iZ.begin(), c.iZ.begin() + 6), (std::vector<int>{8, 1, 1, 17, 1, 1}));
  // ZmXyz keeps the dummy, so P is indexed by row: row 4 is index 3 here, while it is atom 3,
  // index 2, among the atoms without the dummy.
  const double* P = z.ZmXyz.data();
  // Row 4: 50 degrees from the dummy, in the plane of H3 on the far side.
  EXPECT_NEAR(AtomDistance(3, 0, P), 0.9, 1e-12);
  EXPECT_NEAR(ValenceAngle(3, 0, 1, 0, P), 50.0, 1e-9);
  // Dummy and H3 lie on opposite sides of the new atom's bond, so the two angles add up, to about
  // 159.47 degrees.
  EXPECT_NEAR(ValenceAngle(3, 0, 2, 0, P), 50.0 + 109.47122063449069, 1e-9);
  // Row 5, two angles: 90 degrees towards H3 and 100 degrees towards H4.
  EXPECT_NEAR(AtomDistance(4, 0, P), 1.5, 1e-12);
  EXPECT_NEAR(ValenceAngle(4, 0, 2, 0, P), 90.0, 1e-9);
  EXPECT_NEAR(ValenceAngle(4, 0, 3, 0, P), 100.0, 1e-9);
  // Row 6, angle 180: on the line from the dummy row 2 through O1.
  EXPECT_NEAR(P[15], -1.2, 1e-12);
  EXPECT_NEAR(P[16], 0.0, 1e-12);
  EXPECT_NEAR(P[17], 0.0, 1e-12);
  // Row 7: Cartesian with a named z.
  ExpectXyz(5, 1.0, 2.0, 3.0);
}

// The minus sign before H3 makes 110.0 the angle to H3 instead of a dihedral. Two angles and a
// length leave two mirror positions, so the side has to be checked as well.
TEST_F(ZMatrixTest, TwoAngleRowMeetsBothAngles) {
  ASSERT_FALSE(
      ReadText("@ TWO COORD=GZ\n"
               "O\n"
               "H 1 0.96\n"
               "H 1 0.96 2 104.5\n"
               "H 1 1.0 H2 100.0 -H3 110.0\n"
               "\n"));
  const double* X = gCtl.cur.Xyz.data();
  EXPECT_NEAR(AtomDistance(0, 3, X), 1.0, 1e-12);
  EXPECT_NEAR(ValenceAngle(3, 0, 1, 0, X), 100.0, 1e-9);
  EXPECT_NEAR(ValenceAngle(3, 0, 2, 0, X), 110.0, 1e-9);
  // X[11] is z of the fourth atom. With u from O to H2 along +x and w from O to H3 in the xy plane
  // at positive y, u x w points to +z.
  EXPECT_GT(X[11], 0.0);  // on the side of u x w
}

TEST_F(ZMatrixTest, RowsEndingWithConstantsAndNamesLikeNumbers) {
  ASSERT_FALSE(
      ReadText("@ C COORD=GZ\n"
               "O\n"
               "H 1 .5\n"
               "CONSTANTS\n"
               ".5 0.75\n"
               "\n"));
  // A word that reads as a number is still taken as a name once a value line defines it: the
  // length is 0.75, not 0.5.
  EXPECT_EQ(gCtl.zmat.VarName[0], ".5");
  EXPECT_EQ(gCtl.zmat.VarKind[0], 2);
  ExpectXyz(1, 0.75, 0.0, 0.0);
  // Started at -1 so that the 0 expected below can only come from the call. There is no variable
  // to optimise because the only one is a constant.
  int n = -1;
  gCtl.cur.iOptCoord = Coord::ZMatrix;
  CountOptVariables(n);
  EXPECT_EQ(n, 0);
}

TEST_F(ZMatrixTest, ErrorsOfTheInput) {
  struct Case {
    const char* rows;
    const char* u6;
    const char* u7;  // nullptr: the same as u6
  };
  // Most messages go to both units; an empty string says that a unit must receive nothing. In the
  // row with -2 a sign before a number is refused, whereas the last row shows that -H3, a sign
  // before a label, is accepted. The message on undefined variables names all of them and not just
  // the first.
  const Case cases[] = {
      {"O H 1.0\n", "\n ERROR! Atom center H          is not found before atom    1\n Current line:\n O H 1.0\n",
       nullptr},
      {"O\nH 1x 0.96\n",
       "\n ERROR! Can not recognize atom center 1x         at atom    2\n Current line:\n H 1x 0.96\n", nullptr},
      {"O\nH 2 0.96\n", "\n ERROR! Atom center     2 is not found before atom    2\n Current line:\n H 2 0.96\n",
       nullptr},
      {"O\nH O2 0.96\n", "\n ERROR! Atom center O2         is not found before atom    2\n Current line:\n H O2 0.96\n",
       nullptr},
      {"O\nH 1 0.9.6\n", "\n ERROR! Can not recognize word  3 at atom    2\n Current line:\n H 1 0.9.6\n", nullptr},
      {"O\nH 1 0.96\nH 1 0.96 2 -A\n",
       "\n ERROR! Can not recognize word  5 at atom    3\n Current line:\n H 1 0.96 2 -A\n", nullptr},
      {"O\nH 1 1.0\nH 1 1.0 2 90.0\nH 1 1.0 2 90.0 -2 90.0\n",
       "\n ERROR! Atom center -2         is not found before atom    4\n Current line:\n H 1 1.0 2 90.0 -2 90.0\n",
       nullptr},
      {"O\nH 1 R\n\nR abc\n",
       "\n ERROR! Can not recognize value of variable  R                                                 \n"
       " Current line:\n R abc\n",
       nullptr},
      {"O\nH 1 R1\nH 1 R2 2 A1\nH 1 R3 2 A2 3 D\n\nR1 1.0 S 1 0.1\nR2 1.0 S 1 0.1\nR3 1.0 S 1 0.1\nA1 90 S 1 1.0\n", "",
       "\n\n ERROR! Too many SCAN variables! Not more than 3 variables of the same structure can be scanned "
       "simultaneously.\n"},
      {"O\nH 1 R\n\nR 1.0 S 10\n", "",
       "\n\n ERROR! Too few data for SCAN variable! Structure:   1  Z-matrix variable:   1\n"},
      {"O\nH 1 R\nH 1 R 2 ANGLE\n",
       "\n ERROR! Some variables are not defined:\nR                                                 \n"
       "ANGLE                                             \n",
       nullptr},
      {"O\nH 1 0.0\nH 1 1.0 2 90.0\nH 1 1.0 2 90.0 -H3 90.0\n\n",
       " ERROR! Atoms  1 and  2 coinside in Z-matrix!   1     0.00000   0.00000   0.00000\n"
       "   2     0.00000   0.00000   0.00000\n"
       "   3     0.00000   1.00000   0.00000\n",
       ""},
  };
  for (const Case& c : cases) {
    // SetUp ran once for the whole test, so the state left by the stopped case before has to be
    // cleared here.
    ResetRunState();
    EXPECT_TRUE(ReadText(std::string("@ E COORD=GZ\n") + c.rows)) << c.rows;
    EXPECT_EQ(u6, c.u6) << c.rows;
    // The units are compared separately, so a message that reaches the wrong one fails even when
    // its text is right.
    EXPECT_EQ(u7, c.u7 ? c.u7 : c.u6) << c.rows;
  }
}

TEST_F(ZMatrixTest, SingleWordValueLineIsReportedAndReadAsZero) {
  // The line R holds a name without a value. That is a WARNING and no error: the length becomes 0,
  // the reading goes on with W, and the run is not stopped.
  EXPECT_FALSE(ReadText("@ E COORD=GZ\nO\nH 1 R\nH 1 0.5 2 W\n\nR\nW 90.0\n\n"));
  EXPECT_EQ(u6, "\n WARNING! Can not get value for symbol" + Pad50("R") + " It is read as 0.\n Current line:\n R\n");
  EXPECT_EQ(u7, u6);
  EXPECT_EQ(gCtl.zmat.VarVal[0], 0.0);
  // The variable keeps kind 1, so it would still be optimised from the value 0.
  EXPECT_EQ(gCtl.zmat.VarKind[0], 1);
  ExpectXyz(1, 0.0, 0.0, 0.0);
}

TEST_F(ZMatrixTest, UnknownLabelWarnsAndRowsMustBeComplete) {
  EXPECT_FALSE(ReadText("@ UNK COORD=GZ\nO\nQ1 1 1.0\n\n"));
  EXPECT_NE(u6.find(" WARNING! Atom label Q1 matches no element (Z-matrix of structure UNK)"), std::string::npos) << u6;
  EXPECT_EQ(gCtl.cur.NAt, 1);  // treated like a dummy atom
  ResetRunState();
  // The third hydrogen names its angle atom but gives no angle. Unlike the unknown label above, an
  // incomplete row stops the run.
  EXPECT_TRUE(ReadText("@ SHORT COORD=GZ\nO\nH 1 1.0\nH 1 1.0 2\n\n"));
  EXPECT_EQ(u6, "\n ERROR! Too few data for atom    3 of the Z-matrix\n Current line:\n H 1 1.0 2\n");
}

// A whole GEOOPT job: the Z-matrix structure reaches the report and the PDB
// file with the water coordinates.
TEST(ZMatrixJob, WaterSinglePointReportAndPdb) {
  const testing_files::JobDir job;
  const fs::path& dir = job.path();
  std::ofstream(dir / "wat.inp") << "#GEOOPT\n"
                                    "*LJ 1 8\n"
                                    " 0.1 0.8553\n"
                                    "\n"
                                    "@ H2O COORD=GZ SP\n"
                                    "O\n"
                                    "H 1 0.96\n"
                                    "H 1 R 2 104.5\n"
                                    "VARIABLES\n"
                                    "R 0.96\n"
                                    "\n";
  ASSERT_EQ(job.Run("wat"), 0) << ReadFile(dir / "console.txt");
  const std::string opt = ReadFile(dir / "H2O.opt");
  EXPECT_NE(opt.find(" Substituted Z-matrix:\n"
                     "O1           0.00000   0.00000   0.00000    0    0    0\n"
                     "H2           0.96000   0.00000   0.00000    1    0    0\n"
                     "H3           0.96000 104.50000   0.00000    1    2    0\n"),
            std::string::npos)
      << opt;
  // The same position as in the test of the stored structure, now with the 14 decimals of the
  // report; the PDB file below rounds it to four.
  EXPECT_NE(opt.find("H3           -0.24036480389226      0.92942173476298      0.00000000000000"), std::string::npos)
      << opt;
  EXPECT_EQ(ReadFile(dir / "wat.pdb"),
            "CRYST1   0.0000   0.0000   0.0000  90.00  90.00  90.00              0\n"
            "ATOM      1    O REX     1      0.0000  0.0000  0.0000  1.00  0.00      0    O\n"
            "ATOM      2    H REX     1      0.9600  0.0000  0.0000  1.00  0.00      0    H\n"
            "ATOM      3    H REX     1     -0.2404  0.9294  0.0000  1.00  0.00      0    H\n");
}

// Distances of Z-matrix rows 4.. against row 4: equal ones pass, one that
// differs by more than 1e-6 is named with the Z-matrix and stops the run.
TEST_F(ZMatrixTest, CheckAStopsAtARowOfAnotherDistance) {
  const std::string head = "@ CH4 COORD=GZ SP\nC\nH 1 1.09\nH 1 1.09 2 109.4712\nH 1 1.09 2 109.4712 3 120.0\n";
  // The fifth row completes the molecule with the same length 1.09, so nothing is written and the
  // file stays empty.
  ASSERT_FALSE(ReadText(head + "H 1 1.09 2 109.4712 3 -120.0\n\n"));
  gCtl.store.istr = 0;
  LoadZMatrix(0);
  const fs::path p = dir / "check.txt";
  OpenUnit(6, p.string());
  CheckA(7);
  CloseUnit(6);
  EXPECT_EQ(ReadFile(p), "");

  ResetRunState();
  // The length differs by 2.1e-6, just above the limit of 1e-6, so this also shows that the limit
  // is not much wider.
  ASSERT_FALSE(ReadText(head + "H 1 1.0900021 2 109.4712 3 -120.0\n\n"));
  gCtl.store.istr = 0;
  LoadZMatrix(0);
  OpenUnit(6, p.string());
  EXPECT_THROW(CheckA(7), RunStop);
  CloseUnit(6);
  const std::string out = ReadFile(p);
  // rfind with position 0 finds the text only at the very start, so the message has to come first
  // in the file. Its 7 is the argument of CheckA, which tells the caller; its 5 is the row,
  // counted from 1.
  EXPECT_EQ(out.rfind(" !!!CheckA: A/r0:     7     5      1.09000210      1.09000000\n", 0), 0u) << out;
  EXPECT_NE(out.find(" Substituted Z-matrix:\n"), std::string::npos) << out;
}

// A 13-atom cluster whose twelve outer atoms lie on one sphere passes; one
// atom moved off it is named, with the coordinates, and the run stops.
TEST_F(ZMatrixTest, ChechCStopsAtAnAtomOffTheSphere) {
  const double phi = (1.0 + std::sqrt(5.0)) / 2.0;
  std::string job = "@ AR13 SP\nAr 0 0 0\n";
  std::vector<double> xyz;
  // Four pairs of signs times three cyclic orders of (0, 1, phi) give the twelve corners of an
  // icosahedron, each at the distance sqrt(1 + phi * phi), about 1.902, from the atom at the
  // origin.
  for (int s1 : {-1, 1})
    for (int s2 : {-1, 1}) {
      const double p[3][3] = {{0.0, 1.0 * s1, phi * s2}, {1.0 * s1, phi * s2, 0.0}, {phi * s2, 0.0, 1.0 * s1}};
      for (const auto& q : p) xyz.insert(xyz.end(), q, q + 3);
    }
  // to_string keeps six decimals. Every corner is rounded to the same 1.000000 and 1.618034, so
  // the distances still agree with each other.
  for (size_t i = 0; i < xyz.size(); i += 3)
    job += "Ar " + std::to_string(xyz[i]) + " " + std::to_string(xyz[i + 1]) + " " + std::to_string(xyz[i + 2]) + "\n";
  ASSERT_FALSE(ReadText(job + "\n"));
  auto& cs = gCtl.cur;
  const StoredStructure& s = gCtl.store.s[0];
  // This structure has no Z-matrix to load, so the stored copy is put into the working tables by
  // hand. Resize comes first because std::copy needs the room to be there.
  cs.Resize(s.StrNAt);
  cs.iZ = s.StrZ;
  std::copy(s.StrXyz.begin(), s.StrXyz.end(), cs.Xyz.begin());
  gCtl.store.istr = 0;
  const fs::path p = dir / "check.txt";
  OpenUnit(6, p.string());
  ChechC(3);
  CloseUnit(6);
  EXPECT_EQ(ReadFile(p), "");

  // This is the x coordinate of index 9, here -1.618034. It has to be one that is not zero, since
  // a factor would leave a zero unchanged. The distance grows from about 1.9021 to 1.9035.
  cs.Xyz[3 * 9] *= 1.001;  // atom 10
  OpenUnit(6, p.string());
  EXPECT_THROW(ChechC(3), RunStop);
  CloseUnit(6);
  const std::string out = ReadFile(p);
  // Atom 10 and structure 1 count from 1, the 3 is the argument of ChechC, and the last two
  // numbers are 0 because no Z-matrix was read.
  EXPECT_EQ(
      out.rfind(" WARNING ChechC: rij/=r0: i,istr,nstr,ilabel,natoms,nvars    10     1     1     3     0     0\n", 0),
      0u)
      << out;
  EXPECT_NE(out.find(" Coordinates:"), std::string::npos) << out;
}
