// Coordinate tables, optimisation summary and PDB file against golden texts.
#include <gtest/gtest.h>

#include "test_files.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "control/coords.h"
#include "control/runstate.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/state.h"

namespace fs = std::filesystem;
using namespace torvan;

namespace {

using testing_files::JobDir;
using testing_files::ReadFile;

// Output of f written to unit 6, opened on a file of a folder of the test's own.
template <class F>
std::string Unit6Text(const std::string& tag, F f) {
  // The folder object lives until the return expression has been evaluated, so the file is read
  // while its folder is still in use.
  const JobDir dir;
  const fs::path p = dir / (tag + ".txt");
  EXPECT_TRUE(OpenUnit(6, p.string()));
  f();
  // Closing comes before reading, so buffered output has reached the file by the time ReadFile
  // opens it.
  CloseUnit(6);
  return ReadFile(p);
}

// The tests write straight into the global run state, so each one starts from a reset; otherwise
// fragments, boxes or coordinates set by one test could show up in the expected text of the next.
class CoordsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRunState(); }
};

// The coordinates are flat, x, y, z per atom, and mix signs and one to three integer digits to
// exercise column alignment. Each value is exact in binary, so the printed decimals involve no
// rounding.
const int kZ[3] = {6, 1, 8};
const double kXyz[9] = {1.5, 0.0, -2.25, 0.125, 10.0, 0.0, -0.5, 0.25, 100.0};

}  // namespace

// Runs one structure through styles 0 to 4 and 6 and compares the whole text, blanks included.
// Styles 0 and 3 must give identical rows, and style 6 prints the title without rows. Style 5
// needs charges and is covered by the fragment test.
TEST_F(CoordsTest, WriteCoordsEveryStyle) {
  struct Case {
    int istyle;
    const char* rows;
  };
  const Case cases[] = {
      {0,
       "C1       6        1.50000000000000      0.00000000000000     -2.25000000000000\n"
       "H2       1        0.12500000000000     10.00000000000000      0.00000000000000\n"
       "O3       8       -0.50000000000000      0.25000000000000    100.00000000000000\n"},
      {3,
       "C1       6        1.50000000000000      0.00000000000000     -2.25000000000000\n"
       "H2       1        0.12500000000000     10.00000000000000      0.00000000000000\n"
       "O3       8       -0.50000000000000      0.25000000000000    100.00000000000000\n"},
      {1,
       "   6       1.50000000     0.00000000    -2.25000000\n"
       "   1       0.12500000    10.00000000     0.00000000\n"
       "   8      -0.50000000     0.25000000   100.00000000\n"},
      {2,
       "   6  C1          1.50000000     0.00000000    -2.25000000\n"
       "   1  H2          0.12500000    10.00000000     0.00000000\n"
       "   8  O3         -0.50000000     0.25000000   100.00000000\n"},
      {4,
       "C1            1.50000000000000      0.00000000000000     -2.25000000000000\n"
       "H2            0.12500000000000     10.00000000000000      0.00000000000000\n"
       "O3           -0.50000000000000      0.25000000000000    100.00000000000000\n"},
      {6, ""},
  };
  for (const Case& c : cases) {
    const std::string out = Unit6Text(
        "styles", [&] { WriteCoords(6, c.istyle, 3, kZ, kXyz, 1, " [cartcoord] Cartesian coordinates:   "); });
    // The title goes in with three trailing blanks and must come out trimmed. A count of 1 adds no
    // number to it, and a blank line closes the table even when there are no rows.
    EXPECT_EQ(out, std::string(" [cartcoord] Cartesian coordinates:\n") + c.rows + "\n") << "istyle " << c.istyle;
  }
}

TEST_F(CoordsTest, TitleCountAndNoTitle) {
  // The count's sign is dropped: -12 is printed as 12 after the title. Style 6 has no rows, so the
  // title line and the closing blank line are the whole output.
  const std::string withCount =
      Unit6Text("count", [] { WriteCoords(6, 6, 3, kZ, kXyz, -12, " [cartcoord] Cartesian coordinates:"); });
  EXPECT_EQ(withCount, " [cartcoord] Cartesian coordinates:  12\n\n");
  // A count of 0 suppresses the title even though a text is passed, which leaves just the closing
  // blank line.
  const std::string none = Unit6Text("none", [] { WriteCoords(6, 7, 3, kZ, kXyz, 0, " [x] ignored"); });
  EXPECT_EQ(none, "\n");
}

// The number in a label is the atom's position in the list, not a count per element: the single
// carbon here follows six hydrogens and is C7, not C1.
TEST_F(CoordsTest, SeventhCarbonLabelInStyle4) {
  int z[7] = {1, 1, 1, 1, 1, 1, 6};
  double x[21] = {};
  // Index 18 is 3 * 6, the x coordinate of the seventh atom.
  x[18] = 1.0;
  const std::string out = Unit6Text("c7", [&] { WriteCoords(6, 4, 7, z, x, 0, ""); });
  // The leading newline in the pattern ties the match to the start of a row.
  EXPECT_NE(out.find("\nC7            1.00000000000000      0.00000000000000      0.00000000000000\n"),
            std::string::npos)
      << out;
}

TEST_F(CoordsTest, FragmentsFlagsAndCharges) {
  gCtl.store.s.resize(1);
  gCtl.store.nstr = 1;
  // istr is a 0-based index, so this selects the one stored structure whose fragment numbers the
  // table prints.
  gCtl.store.istr = 0;
  gCtl.store.s[0].StrFrag = {2, 0, 7};
  gCtl.cur.Resize(3);
  // Fix holds three flags per atom, and the table prints their inverse, 1 meaning free to move.
  // Atom 1 with 1, 0, 0 is therefore printed as 0 1 1, and the fully frozen atom 3 as 0 0 0.
  gCtl.cur.Fix = {1, 0, 0, 0, 0, 0, 1, 1, 1};  // x of atom 1 frozen, atom 3 all frozen
  gCtl.cur.Q = {-0.25, 0.0, 1.5};
  const std::string s4 = Unit6Text("frag4", [] { WriteCoordsFrag(6, 4, 3, kZ, kXyz, 0, " "); });
  EXPECT_EQ(s4,
            "C1            1.50000000000000      0.00000000000000     -2.25000000000000         2         0    1    1\n"
            "H2            0.12500000000000     10.00000000000000      0.00000000000000         0         1    1    1\n"
            "O3           -0.50000000000000      0.25000000000000    100.00000000000000         7         0    0    0\n"
            "\n");
  // Style 5 appends the charge after the fragment and flag columns. With n = 1, just the first
  // atom of the three-atom arrays is listed.
  const std::string s5 = Unit6Text("frag5", [] { WriteCoordsFrag(6, 5, 1, kZ, kXyz, 0, " "); });
  EXPECT_EQ(s5,
            "C1            1.50000000000000      0.00000000000000     -2.25000000000000         2         0    1    1"
            "        -0.250000\n\n");
  // The plain writer in style 5 also prints the charge, but without fragment and flag columns.
  const std::string c5 = Unit6Text("coords5", [] { WriteCoords(6, 5, 1, kZ, kXyz, 0, " "); });
  EXPECT_EQ(c5, "C1            1.50000000000000      0.00000000000000     -2.25000000000000             -0.250000\n\n");
  const std::string s0 = Unit6Text("frag0", [] { WriteCoordsFrag(6, 0, 1, kZ, kXyz, 0, " "); });
  EXPECT_EQ(
      s0,
      "C1       6        1.50000000000000      0.00000000000000     -2.25000000000000         2         0    1    1"
      "\n\n");
  // Styles 1 and 2 have no extra columns.
  const std::string s1 = Unit6Text("frag1", [] { WriteCoordsFrag(6, 1, 1, kZ, kXyz, 0, " "); });
  EXPECT_EQ(s1, "   6       1.50000000     0.00000000    -2.25000000\n\n");
}

TEST_F(CoordsTest, PdbFileHoldsTheLatestStructure) {
  const JobDir dir;
  // The PDB name comes from the output name with its extension replaced, so job.out leads to
  // job.pdb in the same folder.
  gCtl.files.OutName = (dir / "job.out").string();
  // The CRYST1 lengths are upper minus lower bound: 10 - 0 = 10, 6 - (-6) = 12 and 15 - 1 = 14.
  gCtl.box.Set({{{0.0, 10.0}, {-6.0, 6.0}, {1.0, 15.0}}});
  gCtl.cur.Resize(3);
  gCtl.cur.iZ = {8, 1, 29};
  gCtl.cur.Xyz = {0.0, 0.0, 0.0, 0.9572, 0.0, 0.0, -1.25, 2.5, -3.125};
  WritePdb(9);
  EXPECT_EQ(ReadFile(dir / "job.pdb"),
            "CRYST1  10.0000  12.0000  14.0000  90.00  90.00  90.00              0\n"
            "ATOM      1    O REX     1      0.0000  0.0000  0.0000  1.00  0.00      0    O\n"
            "ATOM      2    H REX     1      0.9572  0.0000  0.0000  1.00  0.00      0    H\n"
            "ATOM      3   Cu REX     1     -1.2500  2.5000 -3.1250  1.00  0.00      0   Cu\n");
  // A second write with fewer atoms and an empty box must replace the file, not append to it: no
  // row of the three-atom structure may remain. The shrunken arrays still hold the first atom.
  gCtl.cur.Resize(1);
  gCtl.box = PbcBox{};
  WritePdb(9);
  EXPECT_EQ(ReadFile(dir / "job.pdb"),
            "CRYST1   0.0000   0.0000   0.0000  90.00  90.00  90.00              0\n"
            "ATOM      1    O REX     1      0.0000  0.0000  0.0000  1.00  0.00      0    O\n");
  // WritePdb has to release the unit it was given, so that the number can be used again.
  EXPECT_FALSE(UnitIsOpen(9));
}

TEST_F(CoordsTest, OptimisationSummaryOfFractionalStructure) {
  StructureStore& st = gCtl.store;
  st.s.resize(1);
  st.nstr = 1;
  st.istr = 0;
  // The labels Ar1 and Kr2 expected below rest on these atomic numbers, since the test leaves the
  // current structure's iZ unfilled.
  st.s[0].StrZ = {18, 36};
  st.s[0].StrFrag = {0, 1};
  st.s[0].StrSuperCell = {2, 1, 1};
  st.s[0].rec.PBC = 3;
  CurStructure& c = gCtl.cur;
  c.iCoordType = Coord::Fractional;
  c.NAtCell = 2;
  c.FrXyz = {0.0, 0.0, 0.0, 0.5, 0.5, 0.5};
  c.CellLen = {3.0, 4.0, 5.0};
  // Two cell atoms times a 2 x 1 x 1 supercell give 4 atoms, while the table must stop at NAtCell
  // = 2.
  c.Resize(4);  // the supercell: only the unit-cell atoms are listed
  // The box spans the supercell: 2 * 3.0 = 6.0 along x, and the plain cell lengths 4.0 and 5.0
  // along y and z.
  gCtl.box.Set({{{-3.0, 3.0}, {-2.0, 2.0}, {-2.5, 2.5}}});
  gEn.pot.NPot = 2;
  gEn.pot.Npairs[0] = 6;
  gEn.pot.Npairs[1] = 1;
  gEn.pot.Nangles[0] = 0;
  gEn.pot.Nangles[1] = 12;
  gEn.es.StrDiam = 7.5;
  const std::string head =
      " PBC conditions:         3\n"
      " Unit cell,  A :    3.0000    4.0000    5.0000\n"
      " Supercell     :         2         1         1\n"
      " Box  size,  A :    6.0000    4.0000    5.0000\n"
      " Xmin, Xmax, A :   -3.0000    3.0000\n"
      " Ymin, Ymax, A :   -2.0000    2.0000\n"
      " Zmin, Zmax, A :   -2.5000    2.5000\n"
      "\n"
      " [frcoord] Fractional coordinates:                                             Fragment      Optimizable\n"
      "Ar1           0.00000000000000      0.00000000000000      0.00000000000000         0         1    1    1\n"
      "Kr2           0.50000000000000      0.50000000000000      0.50000000000000         1         1    1    1\n"
      "\n";
  // With these arguments the summary is the cell block and coordinate table alone, without cycle
  // line, pair counts or energies.
  EXPECT_EQ(Unit6Text("sumcell", [] { PrintOptSummary(-1, 1, 0.0, 0.0); }), head);
  const std::string full = Unit6Text("sumfull", [] { PrintOptSummary(25, 0, -12.345678912, 0.5e-7); });
  // Pair counts of both potentials come before the angle counts, and a count of zero still gets
  // its row. Energy and gradient norm carry eight significant digits: -12.345678912 becomes
  // -12.345679 followed by four blanks where an exponent would stand, while 0.5e-7 is small enough
  // to be written with one.
  EXPECT_EQ(full, " OptCycle:         25\n" + head +
                      "\n"
                      " Atom pairs and angles of   2 potential(s) within rCut:\n"
                      " Npairs  =          6\n"
                      " Npairs  =          1\n"
                      " Nangles =          0\n"
                      " Nangles =         12\n"
                      " Structure diameter:     7.50000 A\n"
                      "\n"
                      " Optimized Energy =      -12.345679    \n"
                      " Optimized Gnorm  =      0.50000000E-07\n");
}

// A Cartesian structure gets neither cell block nor coordinate table, and cycle 0 prints no
// OptCycle line. With NPot = 0 the pair heading stays but has no rows under it. StrDiam is not set
// here, so the expected 0.00000 relies on it being zero when the test starts.
TEST_F(CoordsTest, SummaryOfCartesianStructureHasNoCellBlock) {
  gCtl.cur.iCoordType = Coord::Cartesian;
  gEn.pot.NPot = 0;
  const std::string out = Unit6Text("sumcart", [] { PrintOptSummary(0, 0, 1.0, 0.0); });
  EXPECT_EQ(out,
            "\n Atom pairs and angles of   0 potential(s) within rCut:\n"
            " Structure diameter:     0.00000 A\n"
            "\n"
            " Optimized Energy =       1.0000000    \n"
            " Optimized Gnorm  =       0.0000000    \n");
}
