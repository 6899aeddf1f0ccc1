// Keyword values and words of task, structure and potential lines, run as
// whole jobs: a value that is not a number, not finite or beyond what its
// keyword can serve stops the run with " ERROR!" naming the keyword and the
// line; an unknown task method or energy server stops it too; any other word
// that no keyword of its line reads is named by a warning and the job runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_files.h"

namespace torvan {
namespace {

using testing_files::JobDir;

const std::string kLJ = "*LJ 18 18\n 1.0 1.0\n\n";
const std::string kAr2 = "Ar 0 0 0\nAr 1.1 0 0\n\n";
const std::string kEnergy = " Energy =     -0.98337245";  // 4(1.1^-12 - 1.1^-6)

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string Replace(std::string text, const std::string& value) {
  const size_t at = text.find('%');
  return text.replace(at, 1, value);
}

// One numeric keyword: the job with % where its value goes, the line that
// holds it, the name its messages give and a value just outside its range.
struct NumericKeyword {
  const char* key;
  std::string job;
  int line;
  const char* outside;
  // Set for the keywords whose values out of range keep the default with a
  // warning (1e300 and the outside value): the warning.
  const char* warning = nullptr;
  bool textIsAWord = false;  // a word is a value of its own kind (CHARGE=(ATOM))
  bool namesValue = true;    // the out-of-range message names the value
};

std::string Task(const std::string& words) { return "#GEOOPT " + words + "\n" + kLJ + "@AR2 SP\n" + kAr2; }
std::string Structure(const std::string& words, const char* flags = "SP") {
  return "#GEOOPT\n" + kLJ + "@AR2 " + flags + " " + words + "\n" + kAr2;
}
std::string Potential(const std::string& words) { return "#GEOOPT\n*LJ " + words + "\n 1.0 1.0\n\n@AR2 SP\n" + kAr2; }

void CheckKeyword(const NumericKeyword& k) {
  SCOPED_TRACE(k.key);
  const std::vector<std::string> values = {"NaN", "Inf", "1e300", "abc", k.outside};
  for (const std::string& v : values) {
    SCOPED_TRACE(v);
    JobDir job;
    const std::string input = Replace(k.job, v);
    const int status = job.Run("job", input);
    const std::string console = job.Read("console.txt");
    const bool outOfRange = v == "1e300" || v == k.outside;
    if ((k.warning && outOfRange) || (k.textIsAWord && v == "abc")) {
      EXPECT_EQ(status, 0) << console;
      const std::string report = job.Read("job.out");
      EXPECT_NE(report.find(k.warning && outOfRange ? k.warning : " WARNING! Line "), std::string::npos) << report;
      EXPECT_EQ(report.find(" ERROR!"), std::string::npos) << report;
      EXPECT_NE(job.Read("AR2.opt").find(kEnergy), std::string::npos);
      continue;
    }
    EXPECT_EQ(status, 1) << console;
    // The error names the keyword (and the value), the line of the job follows.
    std::string error;
    for (const std::string& l : testing_files::Lines(console + job.Read("job.out")))
      if (l.find("ERROR! ") != std::string::npos && l.find(k.key) != std::string::npos) error = l;
    EXPECT_FALSE(error.empty()) << console;
    if (k.namesValue || !outOfRange) {
      EXPECT_NE(Upper(error).find(Upper(v)), std::string::npos) << error;
    }
    const std::vector<std::string> lines = testing_files::Lines(input);
    const std::string stop = " ERROR! Stopped at line " + std::to_string(k.line) + " of job.inp: " + lines[k.line - 1];
    EXPECT_NE(console.find(stop), std::string::npos) << console;
  }
}

TEST(KeywordValues, TaskLines) {
  const std::string growth = "\n" + kLJ + "@AR1 FOPT\nAr 0 0 0\n\n";
  const NumericKeyword keys[] = {
      {"MAXCYC", Task("MAXCYC=%"), 1, "-1"},
      {"SEED", Task("SEED=(1,%)"), 1, "99999999999"},
      {"ABCO MAXCYC", Task("ABCO=(MAXCYC=%)"), 1, "0"},
      {"BEE", Task("ABCO=(BEE=%)"), 1, "4"},
      {"SCOUTLIMIT", Task("ABCO=(SCOUTLIMIT=%)"), 1, "-1"},
      {"AMPLITUDE", Task("ABCO=(AMPLITUDE=%)"), 1, "1001"},
      {"AMPL2", Task("ABCO=(AMPL2=%)"), 1, "-0.5"},
      {"MAXLM", Task("ABCO=(MAXLM=%)"), 1, "10001"},
      {"SCOUTMEMO", Task("ABCO=(SCOUTMEMO=%)"), 1, "1.5"},
      {"NSCOUTS", Task("ABCO=(NSCOUTS=%)"), 1, "-1"},
      {"TEMP", Task("MMCOPT=(TEMP=%)"), 1, "-1.0"},
      {"COOL", Task("MMCOPT=(COOL=%)"), 1, "1.5", " WARNING! CoolingRate should be in interval ]0,1["},
      {"PARBOUNDARYFACTOR", Task("PARBOUNDARYFACTOR=%"), 1, "0.5",
       "WARNING! ParBoundaryFactor should be in range [1.,1000.]."},
      {"MAXGEOCYC", Task("MAXGEOCYC=%"), 1, "0"},
      {"PRINTLEVEL", Task("PRINTLEVEL=%"), 1, "-1"},
      {"GROWTH NBEG", "#GROWTH=(NBEG=%)" + growth, 1, "0"},
      {"GROWTH NEND", "#GROWTH=(NEND=%)" + growth, 1, "1501"},
      {"GROWTH MAXCYCINCR", "#GROWTH=(MAXCYCINCR=%)" + growth, 1, "-1"},
      {"GROWTH MAXCYCEXP", "#GROWTH=(MAXCYCEXP=%)" + growth, 1, "1001"},
      {"ANALYS NLM", "#ANALYS=(FILE=run.lm,NLM=%)\n" + kLJ, 1, "-3"},
  };
  for (const NumericKeyword& k : keys) CheckKeyword(k);
}

// A keyword of a fixed count of values given more: the extra values are
// named, the first ones read, and the job runs.
TEST(KeywordValues, ExtraValuesNamed) {
  const std::string line1 = " WARNING! Line 1 of job.inp: ";
  const std::string line2 = " WARNING! Line 2 of job.inp: ";
  const std::string ar2 = " WARNING! Structure AR2: ";
  const std::pair<std::string, std::string> cases[] = {
      {Task("MAXCYC=(5,6)"), line1 + "MAXCYC takes 1 value, and MAXCYC=(5,6) gives 2: 6 is not read."},
      {Task("MAXGEOCYC=(50;60;70)"),
       line1 + "MAXGEOCYC takes 1 value, and MAXGEOCYC=(50;60;70) gives 3: 60 and 70 are not read."},
      {Task("PRINTLEVEL=(1,3)"), line1 + "PRINTLEVEL takes 1 value, and PRINTLEVEL=(1,3) gives 2: 3 is not read."},
      {Task("PARBOUNDARYFACTOR=(5,6)"),
       line1 + "PARBOUNDARYFACTOR takes 1 value, and PARBOUNDARYFACTOR=(5,6) gives 2: 6 is not read."},
      {Task("SEED=(1,2,3)"), line1 + "SEED takes 2 values, and SEED=(1,2,3) gives 3: 3 is not read."},
      {Structure("DISTORT=(0.0,1)"), ar2 + "DISTORT takes 1 value, and DISTORT=(0.0,1) gives 2: 1 is not read."},
      {Structure("PBC=(0,1)"), ar2 + "PBC takes 1 value, and PBC=(0,1) gives 2: 1 is not read."},
      {Structure("MULT=(1,2)"), ar2 + "MULT takes 1 value, and MULT=(1,2) gives 2: 2 is not read."},
      {Potential("18 18 NUMPAR=(2,3)"), line2 + "NUMPAR takes 1 value, and NUMPAR=(2,3) gives 2: 3 is not read."},
      {Potential("18 18 CUTOFF=(6,7,8)"), line2 + "CUTOFF takes 2 values, and CUTOFF=(6,7,8) gives 3: 8 is not read."},
      {Potential("18 18 SWITCH=(6.5,7.5,9,10)"),
       line2 + "SWITCH takes 2 values, and SWITCH=(6.5,7.5,9,10) gives 4: 9 and 10 are not read."},
  };
  for (const auto& [input, warning] : cases) {
    SCOPED_TRACE(input);
    JobDir job;
    EXPECT_EQ(job.Run("job", input), 0) << job.Read("console.txt");
    const std::string report = job.Read("job.out");
    EXPECT_EQ(testing_files::CountOf(report, " not read."), 1u) << report;
    EXPECT_NE(report.find(warning), std::string::npos) << report;
    EXPECT_NE(job.Read("AR2.opt").find(kEnergy), std::string::npos);
  }
}

TEST(KeywordValues, StructureLines) {
  const NumericKeyword keys[] = {
      {"FOPT MAXCYC", Structure("FOPT=(CG,MAXCYC=%)", ""), 5, "0"},
      {"POPT MAXCYC", Structure("POPT=(MAXCYC=%)", ""), 5, "0"},
      {"DISTORT", Structure("DISTORT=%"), 5, "-0.5"},
      {"IRC MAXCYC", Structure("IRC=(MAXCYC=%)", "FREQ"), 5, "0"},
      {"IRC STEP", Structure("IRC=(STEP=%)", "FREQ"), 5, "0", nullptr, false, false},
      {"IRC MODE", Structure("IRC=(MODE=%)", "FREQ"), 5, "0"},
      {"PBC", Structure("PBC=%"), 5, "4", nullptr, false, false},
      {"CELL", Structure("CELL=(%,10,10)"), 5, "2e6"},
      {"SUPERCELL", Structure("SUPERCELL=(%,1,1)"), 5, "101"},
      {"BOX", Structure("BOX=(-5,%,-5,5,-5,5)"), 5, "-2e6"},
      {"CHARGE", Structure("CHARGE=%"), 5, "-1001", nullptr, true},
      {"MULT", Structure("MULT=%"), 5, "0"},
      {"WEIGHT", Structure("WEIGHT=(1,%)"), 5, "1e11"},
      {"VDISCREP", Structure("VDISCREP=(%)"), 5, "-1e11"},
  };
  for (const NumericKeyword& k : keys) CheckKeyword(k);
}

TEST(KeywordValues, PotentialLines) {
  const NumericKeyword keys[] = {
      {"ATOMS", Potential("ATOMS=(18,%)"), 2, "121"},
      {"NUMPAR", Potential("18 18 NUMPAR=%"), 2, "-1"},
      {"CUTOFF", Potential("18 18 CUTOFF=%"), 2, "-1.0"},
      {"SWITCH", Potential("18 18 SWITCH=(%)"), 2, "-1.0"},
  };
  for (const NumericKeyword& k : keys) CheckKeyword(k);
}

// A value spelt like a method is no method: the single point stays a single
// point, and the word that no keyword reads is named.
TEST(KeywordValues, AMethodIsReadFromItsTaskWordOnly) {
  JobDir job;
  ASSERT_EQ(job.Run("job", Task("FOO=ABC")), 0) << job.Read("console.txt");
  const std::string report = job.Read("job.out");
  EXPECT_NE(report.find(" Local optimization of geometry by gradient algorithm"), std::string::npos);
  EXPECT_EQ(report.find("Artificial Bee Colony"), std::string::npos);
  EXPECT_NE(report.find(" WARNING! Line 1 of job.inp: no task-line keyword reads FOO=ABC; it is ignored."),
            std::string::npos)
      << report;
  EXPECT_NE(job.Read("AR2.opt").find(kEnergy), std::string::npos);
}

TEST(KeywordWords, UnknownMethodsAndServersStop) {
  struct Case {
    std::string input;
    const char* message;
  };
  const Case cases[] = {
      {Task("").replace(0, 7, "#GEOOPT=ABX"), " ERROR! Unknown method ABX of GEOOPT (ABC or MC)."},
      {"#PAROPT=SIMPLEX\n" + kLJ, " ERROR! Unknown method SIMPLEX of PAROPT (SQP, TN, MC or ABC)."},
      {Task("SERVER=(PROG=NWCHEM)"),
       " ERROR! Unknown energy server PROG=NWCHEM of SERVER: PROG= takes LAMMPS, TORVAN or G09."},
      {Task("SERVER=LAMMPS"), " ERROR! Unknown energy server LAMMPS of SERVER: PROG= takes LAMMPS, TORVAN or G09."},
      {Task("SERVER"), " ERROR! SERVER names no energy server: PROG= takes LAMMPS, TORVAN or G09."},
      {Task("REAX=(PROG=G09)"), " ERROR! Unknown energy server PROG=G09 of REAX: PROG= takes LAMMPS or VEXA."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    JobDir job;
    EXPECT_EQ(job.Run("job", c.input), 1);
    const std::string console = job.Read("console.txt");
    EXPECT_EQ(console.rfind(std::string(c.message) + "\n ERROR! Stopped at line 1 of job.inp: ", 0), 0u) << console;
  }
}

// A value list whose parenthesis is not closed (often a blank inside it)
// stops the run on its line: its values were lost before.
TEST(KeywordWords, UnclosedParenthesisStopsOnItsLine) {
  const struct {
    std::string input;
    int line;
    const char* key;
    const char* word;
  } cases[] = {
      {"#GROWTH=(NBEG=2, NEND=4)\n" + kLJ + "@AR FOPT\nAr 0 0 0\n\n", 1, "GROWTH", "GROWTH=(NBEG=2,"},
      {Task("ABCO=(BEE=5,MAXCYC=1"), 1, "ABCO", "ABCO=(BEE=5,MAXCYC=1"},
      // Named before MAXCYC, a keyword of the line, reads the rest of the list.
      {Task("ABCO=(BEE=5, MAXCYC=1)"), 1, "ABCO", "ABCO=(BEE=5,"},
      {Structure("EDISCREP=((E-1),0"), 5, "EDISCREP", "EDISCREP=((E-1),0"},
      {Structure("DISTORT=(0.1"), 5, "DISTORT", "DISTORT=(0.1"},
      {Potential("18 18 CUTOFF=(6.0"), 2, "CUTOFF", "CUTOFF=(6.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    JobDir job;
    EXPECT_EQ(job.Run("job", c.input), 1);
    const std::string console = job.Read("console.txt");
    const std::string stop = " ERROR! Stopped at line " + std::to_string(c.line) +
                             " of job.inp: " + testing_files::Lines(c.input)[static_cast<size_t>(c.line - 1)];
    EXPECT_NE(
        console.find(std::string(" ERROR! The values of ") + c.key + " open a parenthesis that is not closed in \"" +
                     c.word + "\" (a keyword and its values form one word, without blanks).\n" + stop),
        std::string::npos)
        << console;
  }
}

TEST(KeywordWords, OtherUnknownWordsWarnAndTheJobRuns) {
  struct Case {
    std::string input;
    std::vector<std::string> warnings;  // in the job report, in this order
  };
  const auto warning = [](int line, const char* kind, const char* word) {
    return " WARNING! Line " + std::to_string(line) + " of job.inp: no " + kind + " keyword reads " + word +
           "; it is ignored.";
  };
  const auto after = [](int line, const char* text, const char* word) {
    return " WARNING! Line " + std::to_string(line) + " of job.inp: no keyword reads the text " + text +
           " after the closing parenthesis of " + word + "; it is ignored.";
  };
  const Case cases[] = {
      {Task("SPEED=3 ABCO=(WASP=2) MMCOPT=(HEAT)"),
       {warning(1, "ABCO", "WASP=2"), warning(1, "MMCOPT", "HEAT"), warning(1, "task-line", "SPEED=3")}},
      // Sub-words are matched by the beginning of the value, never inside it.
      {Task("ABCO=(INIT=XGAUSS,CLUSTER=SPHERE,CLUSTER=XFCC)"),
       {warning(1, "ABCO INIT", "XGAUSS"), warning(1, "ABCO CLUSTER", "XFCC")}},
      {Structure("WIBBLE FOPT=(QUICK) CHARGE=(0,XYZ)", ""),
       {warning(5, "FOPT", "QUICK"), warning(5, "CHARGE", "XYZ"), warning(5, "structure-line", "WIBBLE")}},
      // Flags on further structure lines are read in upper case only; their
      // text after "!" is a comment.
      {"#GEOOPT\n" + kLJ + "@AR2 SP\n@ sp DISTORT=(0.0)!still ! no shake\n" + kAr2,
       {warning(6, "structure-line", "sp")}},
      {"#GEOOPT\n*LJ 18 18 NOTE=X\n 1.0 1.0\n\n@AR2 SP\n" + kAr2, {warning(2, "potential-line", "NOTE=X")}},
      // Text after the closing parenthesis of a keyword's values.
      {"#GEOOPT ABCO=(BEE=5,MAXCYC=1)junk SEED=(1,2)x\n*LJ 18 18 CUTOFF=(6.0)A\n 1.0 1.0\n\n@AR2 SP CHARGE=(0)q\n" +
           kAr2,
       {after(1, "X", "SEED=(1,2)X"), after(1, "JUNK", "ABCO=(BEE=5,MAXCYC=1)JUNK"), after(2, "A", "CUTOFF=(6.0)A"),
        after(5, "Q", "CHARGE=(0)Q")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    JobDir job;
    EXPECT_EQ(job.Run("job", c.input), 0) << job.Read("console.txt");
    const std::string report = job.Read("job.out");
    EXPECT_EQ(testing_files::CountOf(report, " keyword reads "), c.warnings.size()) << report;
    size_t at = 0;
    for (const std::string& w : c.warnings) {
      at = report.find(w, at);
      EXPECT_NE(at, std::string::npos) << w << "\n" << report;
    }
    EXPECT_EQ(report.find(" ERROR!"), std::string::npos) << report;
    EXPECT_NE(job.Read("AR2.opt").find(kEnergy), std::string::npos);
  }
}

// REAX and EAM lines read no keyword: their further words are named, and a
// server keyword there is named with its place. The REAX job runs the
// built-in ReaxFF; the EAM job, without a server on a task line, stops.
TEST(KeywordWords, ReaxAndEamLinesNameTheirWordsAndWhereTheServerGoes) {
  const std::string cho = "/usr/share/lammps/potentials/ffield.reax.cho";
  if (!std::filesystem::exists(cho)) GTEST_SKIP() << cho << " not found (install lammps-data)";
  const std::string server =
      " is a task-line keyword: give it on a line that begins with # (such as #GEOOPT SERVER=(PROG=LAMMPS)).";
  struct Case {
    std::string input;
    int exit;
    std::vector<std::string> warnings;  // in the job report, in this order
    const char* then;                   // in the job report besides
  };
  const Case cases[] = {
      {"#GEOOPT\n*REAX " + cho + " SERVER=(PROG=LAMMPS) note\n\n@H2 SP\nH 0 0 0\nH 0.74 0 0\n\n",
       0,
       {"no potential-line keyword reads SERVER=(PROG=LAMMPS); it is ignored. SERVER" + server,
        "no potential-line keyword reads NOTE; it is ignored.\n"},
       " REAX force field by TORVAN"},
      {"#GEOOPT\n*EAM Cu_u3.eam REAX=(PROG=LAMMPS)\n\n@CU2 SP\nCu 0 0 0\nCu 2.5 0 0\n\n",
       1,
       {"no potential-line keyword reads CU_U3.EAM; it is ignored.\n",
        "no potential-line keyword reads REAX=(PROG=LAMMPS); it is ignored. REAX" + server},
       " ERROR! An EAM potential is computed only by LAMMPS: add SERVER=(PROG=LAMMPS) to a task line."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    JobDir job;
    EXPECT_EQ(job.Run("job", c.input), c.exit) << job.Read("console.txt");
    const std::string report = job.Read("job.out");
    EXPECT_EQ(testing_files::CountOf(report, " keyword reads "), c.warnings.size()) << report;
    size_t at = 0;
    for (const std::string& w : c.warnings) {
      at = report.find(" WARNING! Line 2 of job.inp: " + w, at);
      EXPECT_NE(at, std::string::npos) << w << "\n" << report;
    }
    EXPECT_NE(report.find(c.then), std::string::npos) << report;
  }
}

}  // namespace
}  // namespace torvan
