// The LAMMPS exchange files without running LAMMPS: the data file, the job
// file made from a template, and the reading of the screen output and dumps.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "energy/elements.h"
#include "energy/lammps_files.h"
#include "test_files.h"

namespace torvan {
namespace {

using testing_files::Lines;

// Checks the text exchanged with LAMMPS entirely in memory: inputs are built as strings and
// arrays, passed to the functions of lammps_files, and the returned text, numbers or cause are
// compared. Writing starts with TypeAtoms, whose typing gives the job file its element symbols and
// the data file its types and masses. The reading side takes a screen log, a force dump or a
// trajectory, and signals success by an empty cause. Tables of cases cover most rules, and the
// tests share no changing state, so their order does not matter.
std::vector<std::string> TemplateLines(const std::string& text) { return Lines(text); }

// ------------------------------------------------------------ atom types

TEST(LammpsTypes, FirstAppearanceOrderAndTheFirstAtomsElement) {
  const int iZ[] = {8, 1, 1, 7, 1, 8};
  LmpTyping t;
  // The element numbers serve as both key and element here. O is met first and becomes type 1, H
  // type 2 and N type 3, so the last atom, O again, returns to type 1.
  TypeAtoms(6, iZ, iZ, t);
  EXPECT_EQ(t.type, (std::vector<int>{1, 2, 2, 3, 2, 1}));
  EXPECT_EQ(t.typeZ, (std::vector<int>{8, 1, 7}));
  // Keys other than the element (ReaxFF types) may split one element.
  const int key[] = {5, 2, 3, 4, 2, 5};
  // The same typing object is filled again, so the call has to replace the earlier result and not
  // append to it. Keys 5, 2, 3, 4 become types 1 to 4 in that order. The two H atoms with keys 2
  // and 3 get separate types, which is why typeZ holds 1 twice.
  TypeAtoms(6, key, iZ, t);
  EXPECT_EQ(t.type, (std::vector<int>{1, 2, 3, 4, 2, 1}));
  EXPECT_EQ(t.typeZ, (std::vector<int>{8, 1, 1, 7}));
}

// ------------------------------------------------------------- job file

// One table over the template rules: which line each setting rewrites.
TEST(LammpsJobFile, TemplateRulesTable) {
  const std::string eam = LammpsDefaultTemplate(6);
  const std::string reax = LammpsDefaultTemplate(4);
  // Unlike the default EAM template, this one has metal units, a pair_coeff line for the type pair
  // 1 1, and an undump before the minimisation. Its row in the table checks that such a pair_coeff
  // line gets no element symbols appended.
  const std::string funcfl =
      "units metal\nboundary f f f\natom_style charge\nread_data geo_opt_lammps.dat\npair_style eam\n"
      "pair_coeff 1 1 Cu_u3.eam\ndump 2 all xyz 1 geo_opt_lammps.xyz\nundump 2\nminimize 1e-10 1e-10\n";
  // The atoms O, H, H, N: three types, their symbols in that order.
  const int ohhn[] = {8, 1, 1, 7};
  LmpTyping typing;
  TypeAtoms(4, ohhn, ohhn, typing);
  std::vector<std::string> ohn;
  for (int z : typing.typeZ) {
    std::string sym = AtomSym(z);
    // Cuts the symbol at its first blank, so that padding cannot reach the expected lines. With no
    // blank, find returns npos and substr keeps the whole string.
    ohn.push_back(sym.substr(0, sym.find(' ')));
  }
  ASSERT_EQ(ohn, (std::vector<std::string>{"O", "H", "N"}));
  // The two lists are checked differently: an entry of present must equal a whole output line,
  // blanks included, while an entry of absent must not occur anywhere in the text, not even inside
  // a longer line.
  struct Case {
    const char* what;
    const std::string* templ;
    int extKind, reaxFormat;
    const char* reaxName;
    int pbc;
    long long maxIter;
    bool forces;
    std::vector<std::string> present, absent;
    bool metal;
  };
  // The minimize line keeps its tolerances and gains two numbers, each right-aligned in ten
  // columns after a blank. A maxIter of 100000 gives 100000 and 1000000, and 0 gives two zeros, so
  // LAMMPS evaluates the starting geometry without moving the atoms. A blank at the end of the
  // template line, as in the default templates, does not widen the gap.
  const Case cases[] = {
      {"EAM default, single point with forces",
       &eam,
       6,
       0,
       "",
       0,
       0,
       true,
       {"boundary f f f", "units\t\treal", "pair_style eam/fs", "pair_coeff * * Pt.lammps.eam O H N",
        "dump 2 all xyz 1 geo_opt_lammps.xyz", "dump_modify 2 format line \"%s %20.15g %20.15g %20.15g\"",
        "dump 3 all custom 1 geo_opt_lammps.grd type fx fy fz", "dump_modify 3 sort id format float %20.15g",
        "minimize 1.0e-8 1.0e-9          0         0"},
       {"boundary    f f f"},
       false},
      {"minimisation without forces",
       &eam,
       6,
       0,
       "",
       0,
       100000,
       false,
       {"minimize 1.0e-8 1.0e-9     100000   1000000"},
       {"dump 3 all custom 1 geo_opt_lammps.grd type fx fy fz"},
       false},
      {"PBC 1", &eam, 6, 0, "", 1, 0, false, {"boundary p f f"}, {"boundary f f f"}, false},
      {"PBC 2", &eam, 6, 0, "", 2, 0, false, {"boundary p p f"}, {"boundary f f f"}, false},
      {"PBC 3", &eam, 6, 0, "", 3, 0, false, {"boundary p p p"}, {"boundary f f f"}, false},
      {"PBC outside 0..3 drops the line", &eam, 6, 0, "", 7, 0, false, {"dimension   3"}, {"boundary"}, false},
      {"type-pair line kept, force dump once, units metal",
       &funcfl,
       6,
       0,
       "",
       0,
       0,
       true,
       {"pair_coeff 1 1 Cu_u3.eam", "undump 2", "minimize 1e-10 1e-10          0         0"},
       {"pair_coeff 1 1 Cu_u3.eam O H N"},
       true},
      {"REAX with an .rps file",
       &reax,
       4,
       1,
       "WATER.RPS",
       0,
       0,
       false,
       {"# Parameter file is converted from WATER.RPS", "pair_coeff * * geo_opt_lammps.rpm O H N",
        "pair_style reax/c NULL", "fix 1 all qeq/reax 1 0.0 10.0 1.0e-6 reax/c"},
       {},
       false},
      {"REAX with an .rpm file",
       &reax,
       4,
       2,
       "ffield.rpm ",
       0,
       0,
       false,
       {"# Parameter file is ffield.rpm", "pair_coeff * * ffield.rpm O H N"},
       {"geo_opt_lammps.rpm"},
       false},
  };
  for (const Case& c : cases) {
    LmpJobSettings js;
    js.extKind = c.extKind;
    js.reaxFormat = c.reaxFormat;
    js.reaxName = c.reaxName;
    js.symbols = ohn;
    js.pbc = c.pbc;
    js.maxIter = c.maxIter;
    js.forces = c.forces;
    std::string out;
    // Starts as the opposite of the expected value, so a call that never sets the flag fails the
    // check below instead of passing by chance.
    bool metal = !c.metal;
    LammpsJobText(TemplateLines(*c.templ), js, out, metal);
    const std::vector<std::string> lines = Lines(out);
    // Whole-line comparison matters for lines that could be extended: "pair_coeff 1 1 Cu_u3.eam"
    // with symbols added after it would still contain the expected text but would not equal it.
    auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
    for (const std::string& l : c.present) EXPECT_TRUE(has(l)) << c.what << ": no line \"" << l << "\" in\n" << out;
    for (const std::string& l : c.absent)
      EXPECT_EQ(out.find(l), std::string::npos) << c.what << ": \"" << l << "\" in\n" << out;
    EXPECT_EQ(metal, c.metal) << c.what;
    // The force dump comes at most once: a second "dump 3" stops LAMMPS.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "dump 3 all custom 1 geo_opt_lammps.grd type fx fy fz"),
              c.forces ? 1 : 0)
        << c.what;
  }
}

// The comparison is exact, tabs and trailing blanks included. Kinds 4 and 6 differ only in the
// block between the shared head and tail, and kind 0 has no such block, so it yields a template
// without any pair_style.
TEST(LammpsJobFile, DefaultTemplatesAsWritten) {
  const std::string common =
      "# LAMMPS job parameters autogenerated by VEXA -- check whether the parameters correct\n\n"
      "dimension   3\nboundary    f f f\nunits\t\treal\n\natom_style\tcharge\nread_data\tgeo_opt_lammps.dat\n\n";
  const std::string tail =
      "dump 2 all xyz 1 geo_opt_lammps.xyz\n#min_style sd\nmin_style cg\nminimize 1.0e-8 1.0e-9 \n\n";
  EXPECT_EQ(LammpsDefaultTemplate(4), common +
                                          "pair_style reax/c NULL\npair_coeff * *\n"
                                          "fix 1 all qeq/reax 1 0.0 10.0 1.0e-6 reax/c\n\n" +
                                          tail);
  EXPECT_EQ(LammpsDefaultTemplate(6), common +
                                          "pair_style eam/fs\n### ATTENTION! Correct filename (*.eam ) if needed!\n"
                                          "pair_coeff * * Pt.lammps.eam\n###\n" +
                                          tail);
  EXPECT_EQ(LammpsDefaultTemplate(0), common + tail);
}

// ------------------------------------------------------------ data file

TEST(LammpsDataFile, WholeFileWithEveryDigit) {
  const int iZ[] = {8, 1, 1};
  // The values are chosen to strain the number format: 1/3 needs 16 digits to read back unchanged,
  // 1e-17 would become 0 with a fixed number of decimals, and 3.61492507 must not gain spurious
  // digits.
  const double xyz[] = {0.1, 0.2, 0.3, 1.0 / 3.0, -0.8553, 3.61492507, 1e-17, -2.5, 0.0};
  const double q[] = {-0.8, 0.4, 0.4};
  LmpStructure s;
  s.nat = 3;
  s.iZ = iZ;
  s.xyz = xyz;
  s.q = q;
  LmpTyping t;
  TypeAtoms(3, iZ, iZ, t);
  std::string out;
  // No box or periodicity is set, so the expected bounds are the extent of the atoms plus 5 A on
  // each side. In y the atoms run from -2.5 to 0.2, giving -7.5 to 5.2. In x the lowest atom is at
  // 1e-17, which vanishes when 5 is subtracted, giving -5.
  LammpsDataText(s, t, out);
  EXPECT_EQ(out,
            "# LAMMPS data file\n"
            "    3 atoms\n"
            "    2 atom types\n"
            "                      -5        5.333333333333333 xlo xhi\n"
            "                    -7.5                      5.2 ylo yhi\n"
            "                      -5               8.61492507 zlo zhi\n"
            "\n\nMasses\n\n"
            "  1  15.99491  #  O\n"
            "  2   1.00782  #  H\n"
            "\n\nAtoms\n\n"
            "1 1 -0.8 0.1 0.2 0.3  # O1\n"
            "2 2 0.4 0.3333333333333333 -0.8553 3.61492507  # H2\n"
            "3 2 0.4 1e-17 -2.5 0  # H3\n"
            "\n");
  // Every coordinate reads back as the same number.
  const std::vector<std::string> lines = Lines(out);
  for (int i = 0; i < 3; ++i) {
    // The text ends with an empty line, so the three atom rows start four lines from the end.
    // Extraction stops after the six numbers and never reaches the trailing "# O1" label.
    std::istringstream ls(lines[lines.size() - 4 + i]);
    int id, type;
    double qi, x[3];
    ls >> id >> type >> qi >> x[0] >> x[1] >> x[2];
    // Exact equality is intended: a tolerance would hide digits lost in writing, and lost digits
    // shift atoms off their lattice sites.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(x[k], xyz[3 * i + k]);
    EXPECT_EQ(qi, q[i]);
  }
}

// The box rules: a missing box gets 5 A margins without a note; a
// non-periodic axis whose atoms touch its box is widened with one note; a
// periodic box stays as given.
TEST(LammpsDataFile, BoxRules) {
  const int iZ[] = {29, 29};
  // The atoms span 0 to 2, 0 to 3 and 0 to 4, so 5 A margins give the boxes -5 7, -5 8 and -5 9
  // that recur in the table.
  const double xyz[] = {0.0, 0.0, 0.0, 2.0, 3.0, 4.0};
  struct Case {
    bool pbc[3];
    double lo[3], hi[3];
    const char* box;
    bool note;
  };
  // In the second case only z touches its box, at the lower bound 0. Both z bounds are then
  // replaced, so the roomy upper bound 10 becomes 9, while x and y keep -1 to 10. In the periodic
  // case the atom at z = 4 lies outside 0 to 3 and the box still stays. The last case adjusts all
  // three axes but expects a single note.
  const Case cases[] = {
      {{false, false, false}, {0, 0, 0}, {0, 0, 0}, "-5 7 xlo xhi|-5 8 ylo yhi|-5 9 zlo zhi", false},
      {{false, false, false}, {-1, -1, 0}, {10, 10, 10}, "-1 10 xlo xhi|-1 10 ylo yhi|-5 9 zlo zhi", true},
      {{true, true, true}, {0, 0, 0}, {3, 3, 3}, "0 3 xlo xhi|0 3 ylo yhi|0 3 zlo zhi", false},
      {{false, false, false}, {0, 0, 0}, {2, 3, 4}, "-5 7 xlo xhi|-5 8 ylo yhi|-5 9 zlo zhi", true},
  };
  for (const Case& c : cases) {
    LmpStructure s;
    s.nat = 2;
    s.iZ = iZ;
    s.xyz = xyz;
    for (int k = 0; k < 3; ++k) {
      s.pbc[k] = c.pbc[k];
      s.boxMin[k] = c.lo[k];
      s.boxMax[k] = c.hi[k];
    }
    LmpTyping t;
    TypeAtoms(2, iZ, iZ, t);
    std::string out;
    LammpsDataText(s, t, out);
    std::string box;
    int notes = 0;
    for (const std::string& l : Lines(out)) {
      // Selects the three bound lines by their ending. Splitting them into words drops the column
      // padding, so the table can state the bounds without it.
      if (l.size() > 2 && l.compare(l.size() - 2, 2, "hi") == 0) {
        std::istringstream ls(l);
        std::string a, b, n1, n2;
        ls >> a >> b >> n1 >> n2;
        box += (box.empty() ? "" : "|") + a + " " + b + " " + n1 + " " + n2;
      }
      if (l == "# Note: box boundaries were adjusted to fit the structure size in non-periodic calculations") ++notes;
    }
    EXPECT_EQ(box, c.box);
    EXPECT_EQ(notes, c.note ? 1 : 0) << box;
  }
}

// ------------------------------------------------------- reading results

// Lines as the Debian lmp writes them after "minimize ... 0 0".
const char* const kLogHead = "LAMMPS (29 Sep 2021 - Update 2)\nSetting up cg style minimization ...\n";
// The middle energy is a subnormal number, far below the smallest normal double of about 2.2e-308.
// The line must still count as readable, even though some C conversion functions report a range
// error for such values.
const char* const kLogGood =
    "Minimization stats:\n"
    "  Stopping criterion = max iterations\n"
    "  Energy initial, next-to-last, final = \n"
    "     -2.04440647695788 4.63874512937435e-310  -2.04440647695788\n"
    "  Force two-norm initial, final = 2.4951122 2.4951122\n"
    "  Force max component initial, final = 1.7643108 1.7643108\n";

TEST(LammpsLog, CausesTable) {
  struct Case {
    std::string log;
    const char* cause;  // empty: read
  };
  // A std::string is needed here because two C string pointers cannot be joined with +.
  const std::string head = kLogHead;
  // An ERROR line decides the outcome even when complete statistics follow it. One bad number is
  // enough to reject a line: a force norm of "1.0 nan" fails although its first value is finite.
  // The forms -1.#QNAN and -1.#IND are how older Windows C libraries print NaN. An absent energy
  // line and an absent force-norm line have causes of their own.
  const Case cases[] = {
      {head + kLogGood, ""},
      {head + "ERROR on proc 0: cannot open eam potential file Nope.eam: No such file or directory "
              "(src/potential_file_reader.cpp:59)\n",
       "LAMMPS stopped: \"ERROR on proc 0: cannot open eam potential file Nope.eam"},
      {head + "ERROR: Illegal dump_modify command (src/dump.cpp:1031)\n" + kLogGood, "LAMMPS stopped"},
      {head + "  Energy initial, next-to-last, final = \n"
              "    inf                4.64971521375097e-310 inf               \n"
              "  Force two-norm initial, final = -nan -nan\n",
       "non-finite or unreadable energy line"},
      {head + "  Energy initial, next-to-last, final = \n     -2.0 -2.0 -2.0\n"
              "  Force two-norm initial, final = 1.0 nan\n",
       "non-finite or unreadable force-norm line"},
      {head + "  Energy initial, next-to-last, final = \n     -1.#QNAN -1.#IND -1.#IND\n", "non-finite"},
      {head + "Total wall time: 0:00:00\n", "no energy line"},
      {head + "  Energy initial, next-to-last, final = \n     -2.0 -2.0 -2.0\n", "no force-norm line"},
  };
  for (const Case& c : cases) {
    LmpLogScan r;
    ScanLammpsLog(c.log, r);
    if (*c.cause == '\0') {
      EXPECT_EQ(r.cause, "");
      EXPECT_EQ(r.E, -2.04440647695788);
      EXPECT_EQ(r.Gnorm, 2.4951122);
      EXPECT_EQ(r.stop, "max iterations");
    } else {
      // rfind with start position 0 can match only at the beginning, so this tests that the cause
      // starts with the expected text and leaves its ending free.
      EXPECT_EQ(r.cause.rfind(c.cause, 0), 0u) << r.cause << "\n for\n" << c.log;
    }
  }
}

// The atom count is taken from the rows, so a frame built here agrees with itself. A mismatch has
// to come from the atom number passed to the reader or from Counted.
std::string DumpFrame(int step, const std::vector<std::string>& rows) {
  std::string f = "ITEM: TIMESTEP\n" + std::to_string(step) + "\nITEM: NUMBER OF ATOMS\n" +
                  std::to_string(rows.size()) + "\nITEM: BOX BOUNDS ff ff ff\n-10 10\n-10 10\n-10 10\n" +
                  "ITEM: ATOMS type fx fy fz\n";
  for (const std::string& r : rows) f += r + "\n";
  return f;
}

// A frame of two atoms whose count line reads count.
std::string Counted(const std::string& count) {
  std::string f = DumpFrame(0, {"1 1 2 3", "1 4 5 6"});
  // The offset 6 skips "ATOMS" and its line break, leaving the single digit 2 to be replaced. The
  // search cannot hit the later "ITEM: ATOMS type" header, because that is not followed by a line
  // break.
  return f.replace(f.find("ATOMS\n2\n") + 6, 1, count);
}

TEST(LammpsForceDump, LastFrameScaledAndNegated) {
  const std::string two =
      DumpFrame(0, {"1 1 2 3", "1 4 5 6"}) +
      DumpFrame(7, {"1     40.6859745342691                    0 0", "1 -40.6859745342691 1.5e-05 -0.25"});
  double g[6];
  // With scale 2 each gradient component is -2 times the force of the second frame:
  // 40.6859745342691 becomes -81.3719490685382 and -0.25 becomes 0.5. Doubling is exact in binary,
  // which allows the exact comparison below, and a negated zero still compares equal to 0.
  EXPECT_EQ(ReadForceDump(two, 2, 2.0, g), "");
  const double want[6] = {-81.3719490685382, 0, 0, 81.3719490685382, -3e-05, 0.5};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(g[k], want[k]) << k;

  struct Bad {
    std::string text;
    int nat;
    const char* cause;
  };
  // The cut at 122 characters falls right after the first atom's row, so the header promises two
  // atoms and one is there. When several forces are not finite, the message names the first such
  // atom, counting from 1.
  const Bad bad[] = {
      {"", 2, "no frame"},
      {DumpFrame(0, {"1 1 2 3"}), 2, "the force dump geo_opt_lammps.grd holds 1 atoms, not 2"},
      {DumpFrame(0, {"1 -nan -nan -nan", "1 -nan -nan -nan"}), 2, "non-finite or unreadable force of atom 1"},
      {DumpFrame(0, {"1 1 2 3", "1 4 5 6"}).substr(0, 122), 2, "a short frame"},
      // Counts that are no whole number of atoms are no integers to cast.
      {Counted("-1e300"), 2, "the force dump geo_opt_lammps.grd holds -1 atoms, not 2"},
      {Counted("2.5"), 2, "the force dump geo_opt_lammps.grd holds -1 atoms, not 2"},
  };
  for (const Bad& b : bad) {
    const std::string cause = ReadForceDump(b.text, b.nat, 1.0, g);
    EXPECT_EQ(cause.rfind(b.cause, 0), 0u) << cause;
  }
}

TEST(LammpsTrajectory, FramesInOrderAndBrokenFrames) {
  const std::string text =
      "2\nAtoms. Timestep: 0\n1 0 0 0\n1 2.5 0 0\n"
      "2\nAtoms. Timestep: 1\n1    0.177084281888872 0 0\n1 2.32291571811113 0 0\n";
  std::vector<double> x(6);
  XyzFrames f(text, 2);
  // Successive calls overwrite the same six coordinates, so a caller that needs an earlier frame
  // must copy it before asking for the next.
  ASSERT_TRUE(f.Next(x.data()));
  EXPECT_EQ(x, (std::vector<double>{0, 0, 0, 2.5, 0, 0}));
  ASSERT_TRUE(f.Next(x.data()));
  EXPECT_EQ(x, (std::vector<double>{0.177084281888872, 0, 0, 2.32291571811113, 0, 0}));
  // Next returns false both at the end of the text and at a broken frame. Only cause() tells them
  // apart: it is empty at a regular end, so callers must look at it after the loop.
  EXPECT_FALSE(f.Next(x.data()));
  EXPECT_EQ(f.cause(), "");

  XyzFrames wrongCount("3\nAtoms. Timestep: 0\n1 0 0 0\n", 2);
  EXPECT_FALSE(wrongCount.Next(x.data()));
  EXPECT_NE(wrongCount.cause(), "");
  // 1e300 is a whole number but far beyond the range of int, so it has to be refused while it is
  // still a double. The message must still name the expected count of 2.
  for (const char* count : {"1e300", "-1e300", "2.5"}) {
    const std::string frame = std::string(count) + "\nAtoms. Timestep: 0\n1 0 0 0\n1 2.5 0 0\n";
    XyzFrames hugeCount(frame, 2);
    EXPECT_FALSE(hugeCount.Next(x.data()));
    EXPECT_NE(hugeCount.cause().find("atoms, not 2"), std::string::npos) << hugeCount.cause();
  }
  XyzFrames shortFrame("2\nAtoms. Timestep: 0\n1 0 0 0\n", 2);
  EXPECT_FALSE(shortFrame.Next(x.data()));
  EXPECT_NE(shortFrame.cause(), "");
}

// ------------------------------------------------- files LAMMPS writes itself

// The names of every run first, then the files the template lines name, by
// their line; names made from variables or with wildcards, roots that a step
// number completes, "none", comments and quoted "#" are no file names.
TEST(LammpsOwnOutputs, EveryRunNamesThenTheTemplatesByLine) {
  const std::vector<std::string> templ = {
      "log run.log append",                                        // 1
      "dump 2 all xyz 1 geo_opt_lammps.xyz",                       // 2: a name of every run
      "dump 4 all atom 10 dump.*.atom",                            // 3: one file a step
      "write_data final.data  # the last geometry",                // 4
      "write_restart \"final restart\"",                           // 5
      "print \"E = $(pe) # no comment\" file energies.txt",        // 6
      "fix 5 all ave/time 1 1 1 c_thermo_pe file ave.txt",         // 7
      "fix 6 all reaxff/species 1 1 1 species.out element C H O",  // 8
      "fix 7 all reax/c/bonds 1 bonds.reax",                       // 9
      "restart 100 a.rst b.rst",                                   // 10
      "restart 100 root.rst",                                      // 11: a root
      "log none",                                                  // 12
      "# log commented.log",                                       // 13
      "write_dump all xyz &",                                      // 14
      "   last.xyz",                                               // 15
      "log ${name}.log",                                           // 16
      "fix 8 all print 10 \"x\" append printed.txt",               // 17
      "write_coeff coeffs.txt",                                    // 18
      "pair_coeff * * ffield.reax.cho C H O",                      // 19: read, not written
  };
  std::vector<ProgramOutput> out;
  LammpsOwnOutputs(templ, out);
  std::vector<std::string> got;
  for (const ProgramOutput& o : out) got.push_back(o.name + ":" + std::to_string(o.templateLine) + ":" + o.what);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "log.lammps:0:its log", "log.cite:0:its citation file", "geo_opt_lammps.out:0:its screen output",
                     "geo_opt_lammps.grd:0:its force dump", "geo_opt_lammps.xyz:0:its trajectory dump", "run.log:1:",
                     "final.data:4:", "final restart:5:", "energies.txt:6:", "ave.txt:7:", "species.out:8:",
                     "bonds.reax:9:", "a.rst:10:", "b.rst:10:", "last.xyz:14:", "printed.txt:17:", "coeffs.txt:18:"}));
  // The default templates name no file beyond those of every run.
  for (int kind : {4, 6}) {
    // out still holds the names from the larger template, so the size matches only if the call
    // empties the list first. The xyz dump in the default templates adds nothing, being one of the
    // names of every run.
    LammpsOwnOutputs(Lines(LammpsDefaultTemplate(kind)), out);
    EXPECT_EQ(out.size(), std::size(kLmpEveryRunOutputs)) << kind;
  }
}

}  // namespace
}  // namespace torvan
