// WARNINGs of whole jobs: every one stands in the job report (the console
// keeps what it shows), repeated ones of a kind are capped with a line that
// counts the rest, and input text in a message shows its control characters;
// every field of reals takes denormals and exponents. The hostile inputs of
// tests/data/bad9 and neighbours of each kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "test_files.h"

namespace torvan {
namespace {

namespace fs = std::filesystem;
using testing_files::CountOf;
using testing_files::JobDir;
using testing_files::ReadFile;
using testing_files::WriteFile;

// This ReaxFF parameter file comes with the lammps-data package. Only the last block of the
// Numbers test reads it, and that block is skipped when the file is not there.
const fs::path kCho = "/usr/share/lammps/potentials/ffield.reax.cho";

const std::string kLj = "#GEOOPT\n*LJ 18 18\n 1.0 1.0\n\n";
// A structure that raises no WARNING of its own. Appended to a faulty input, it gives the job
// something to compute, so the run can still end with status 0.
const std::string kAr3 = "@AR3 SP\nAr 0.0 0.0 0.0\nAr 1.1 0.0 0.0\nAr 0.55 0.95 0.0\n\n";
// An O-H Lennard-Jones pair for the Z-matrix jobs.
const std::string kOh = "#GEOOPT\n*LJ 1 8\n 0.1 0.8553\n\n*LJ 1 1\n 0.01 1.3\n\n";

// A job: its input written by setup into the folder (or copied from
// tests/data/bad9/FOLDER first), run there.
struct Job {
  JobDir dir;
  // No run has happened yet: a Job that was never started fails a comparison with 0 as well as one
  // with 1.
  int status = -1;
  std::string console, report, input;

  // The order matters: the fixture is copied first, then setup writes, so a generated job.inp or
  // parameter file is what the program reads. The output files are read back once the run is over,
  // and the tests look only at these strings or at further files in dir.
  void Run(const std::string& folder, const std::function<void(const fs::path&)>& setup = {}) {
    if (!folder.empty())
      for (const auto& e : fs::directory_iterator(fs::path(TORVAN_TEST_DATA) / "bad9" / folder))
        fs::copy(e.path(), dir.path() / e.path().filename());
    if (setup) setup(dir.path());
    // Taken after setup and before the run, so that the comparison at the end sees a change made
    // by the program and not one made by the test.
    input = ReadFile(dir / "job.inp");
    status = dir.Run("job");
    console = ReadFile(dir / "console.txt");
    report = ReadFile(dir / "job.out");
    // The run leaves its input as it was.
    EXPECT_EQ(ReadFile(dir / "job.inp"), input);
  }
  // The empty folder name means that nothing is copied. The lambda holds text by reference, which
  // is sound because Run calls it before it returns.
  void RunInput(const std::string& text) {
    Run({}, [&](const fs::path& d) { WriteFile(d / "job.inp", text); });
  }
  // A row of a table: the folder of tests/data/bad9, or else the input.
  void RunRow(const std::string& folder, const std::string& text) {
    // A folder wins over an input text when a row gives both; a row with an empty folder has to
    // give its input.
    if (folder.empty())
      RunInput(text);
    else
      Run(folder);
  }
  // Every report of the folder and the console.
  std::string AllText() const {
    // The iterator promises no order of files, so a test may search this text for something inside
    // one report but not for the order of two reports. The extension .out takes in job.out itself.
    std::string t = console;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().extension() == ".out" || e.path().extension() == ".opt") t += ReadFile(e.path());
    return t;
  }
};

// n is the number of messages left out, not the total: 25 messages of a kind give n = 5. The line
// quotes the first message of its kind, so a capped kind is found 20 + 1 = 21 times in a report.
std::string CountLine(long long n, const std::string& first) {
  return " WARNING! " + std::to_string(n) +
         " more WARNINGs of this kind are not written (20 of each kind are): " + first + "\n";
}

// WARNINGs that reached the console alone, or a structure report alone, stand
// in the job report too, in their words; the console shows what it showed.
TEST(Warnings, EveryOneStandsInTheJobReport) {
  // The atom line gets 4 + 60 = 64 words, 14 more than the 50 that are read. The first word left
  // over is a 0, which is what the message quotes.
  std::string wide = "@AR2 SP\nAr 0 0 0";
  for (int i = 0; i < 60; ++i) wide += " 0";
  wide += "\nAr 1.1 0 0\n\n";
  struct Row {
    const char* what;
    std::string folder, input;
    std::string warning;
    bool console;  // where it went before, and goes still
  };
  // Each expected text is searched for as it stands, leading blank lines included, so the layout
  // is checked too. Texts without a closing newline, such as the one for 9G, match only the start
  // of a longer message. Words of the task line come back in capitals: 2.5e3 is reported as 2.5E3.
  const Row rows[] = {
      {"CELL with six values (C_cell_warning_console_only)", "C_cell_warning_console_only", "",
       "\n\n *** WARNING! Only 3 CELL parameters (a,b,c) are in effect. Structure:    1\n\n", true},
      {"CELL with four values on a second structure line", "",
       kLj + "@AR COORD=FR PBC=3 SP\n@ CELL=(6,6,6,90)\nAr 0 0 0\n\n",
       " *** WARNING! Only 3 CELL parameters (a,b,c) are in effect. Structure:    1\n", true},
      {"two Z-matrix centres at one point", "",
       kOh + "@W1 COORD=GZ SP\nO\nH 1 0.0\nH 1 1.0 2 90.0\nH 1 1.0 2 90.0 3 0.0\n\n",
       "\n\n WARNING ! Atoms  2(H ) and  1(O ) are separated by distance   0.000000 A.\n", true},
      {"a Z-matrix label of no element", "", kOh + "@W1 COORD=GZ SP\nO\nH 1 1.0\nQ 1 1.0 2 100.0\n\n",
       " WARNING! Atom label Q matches no element (Z-matrix of structure W1); taken as a dummy atom.\n", true},
      {"a SCAN line of a name no row uses", "",
       kOh + "@W1 COORD=GZ SP\nO\nH 1 r\nH 1 r 2 100.0\nVARIABLES\nr 0.96\nq 1.0 S 2 0.1\n\n",
       " WARNING! SCAN variable q is not used in the Z-matrix rows; line ignored.\n", true},
      {"an atom line of more than 50 words", "", kLj + wide, " WARNING! More than 50 words in a line; ignored from: 0",
       true},
      {"a structure without optimisation variables", "", kLj + "@AR2 POPT\nAr 0 0 0 0 0 0 0\nAr 1.1 0 0 0 0 0 0\n\n",
       "\n WARNING! Structure has no optimization variables. Single Point calculations will be performed.\n", false},
      {"a molecular charge that is not the sum of the atom charges", "",
       kLj + "@AR2 SP CHARGE=1\nAr 0 0 0\nAr 1.1 0 0\n\n",
       " WARNING! Molecular charge of structure AR2 is not equal to the sum of atom charges:  0.000000\n", false},
      // Input WARNINGs of a run that ends well reach the console; those on
      // text that is not read, and the closing warnings, stand in the job
      // report alone.
      {"a real MAXCYC", "", "#GEOOPT MAXCYC=2.5e3\n*LJ 18 18\n 1.0 1.0\n\n" + kAr3,
       " WARNING! MAXCYC takes an integer; the value 2.5E3 is ignored.\n", true},
      {"a negative sigma", "", "#GEOOPT\n*LJ 18 18\n 1.0 -1.0\n\n" + kAr3,
       " WARNING! Line 3 of job.inp: the sigma -1.0000 of potential  1 (LJ) is negative; the energy takes its "
       "square, so it acts as 1.0000.\n",
       true},
      {"the type word 9G", "", "#GEOOPT\n*9G 18 18\n 1.0 1.0 0.5\n\n" + kAr3,
       " WARNING! Line 2 of job.inp: the type word 9G of potential  1 selects one Gaussian", true},
      {"a start value below its bound", "",
       "#PAROPT MAXCYC=1\n*LJ 18 18\n 0.2 1.0\n 1 0\n 0.5 0.5\n 2.0 2.0\n\n"
       "@AR2 SP EDISCREP=(E,-1)\nAr 0 0 0\nAr 1.1 0 0\n\n",
       " WARNING! The start value 0.20000 of potential 1 (LJ 18 18), parameter 1 lies below the lower bound and is "
       "moved to 0.50000.\n",
       true},
      {"a growth structure of two elements", "",
       "#GROWTH=(NBEG=3,NEND=3) ABCO=(MAXCYC=1,BEE=5) SEED=(1,2)\n*LJ 18 18\n 1.0 1.0\n\n"
       "@AR FOPT\nAr 0 0 0\nKr 1.1 0 0\n\n",
       " WARNING! A growth series grows clusters of one element, that of the first atom of its structure: "
       "structure AR (line 5 of job.inp) holds Ar and Kr",
       true},
      {"a task-line word that no keyword reads", "", "#GEOOPT FOO=3\n*LJ 18 18\n 1.0 1.0\n\n" + kAr3,
       " WARNING! Line 1 of job.inp: no task-line keyword reads FOO=3; it is ignored.\n", false},
      {"a COOL outside ]0,1[", "", "#GEOOPT=MC MAXCYC=1 MMCOPT=(COOL=1.5) SEED=(1,2)\n*LJ 18 18\n 1.0 1.0\n\n" + kAr3,
       " WARNING! CoolingRate should be in interval ]0,1[", false},
      {"the closing warning of an optimisation at its cycle limit", "",
       kLj + "@AR3 FOPT=(MAXCYC=1)\nAr 0.0 0.0 0.0\nAr 1.3 0.0 0.0\nAr 0.55 0.95 0.0\n\n",
       " WARNING! The local optimization of    1 structure(s) ended short of its gradient test: AR3 (", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Job j;
    j.RunRow(r.folder, r.input);
    // A WARNING does not fail the job: the exit status stays 0 in every row.
    EXPECT_EQ(j.status, 0) << j.console;
    EXPECT_NE(j.report.find(r.warning), std::string::npos) << j.report;
    // Two truth values are compared, so the row fails in both directions: when an expected message
    // is missing on the console, and when one meant for the report alone turns up there.
    EXPECT_EQ(j.console.find(r.warning) != std::string::npos, r.console) << j.console;
  }
  // The structure report keeps its own copy.
  Job j;
  j.RunInput(kLj + "@AR2 POPT\nAr 0 0 0 0 0 0 0\nAr 1.1 0 0 0 0 0 0\n\n");
  EXPECT_NE(ReadFile(j.dir / "AR2.opt").find(" WARNING! Structure has no optimization variables."), std::string::npos);
}

// A kind of WARNING is one message, whatever it names: the first 20 are
// written, the rest counted in one line after the input (or at the end of
// the run), in the job report and where they went, the console.
TEST(Warnings, OfOneKindTwentyAndACountLine) {
  // The part that all messages on stray lines share. The line number and the quoted text before it
  // differ from one to the next, so counting this tail counts the kind.
  const std::string stray =
      " begins with none of # (task), * (potential), @ (structure) and ! (comment); it is ignored.";
  {
    SCOPED_TRACE("H_stray_lines_300k: 300,000 lines of no kind");
    Job j;
    j.Run("H_stray_lines_300k", [](const fs::path& d) {
      std::string t = kLj;
      for (int i = 0; i < 300000; ++i) t += "junk" + std::to_string(i) + "\n";
      WriteFile(d / "job.inp", t + kAr3);
    });
    EXPECT_EQ(j.status, 0);
    // The size of the report must not grow with the number of faulty lines; one message for each
    // of the 300,000 would be far beyond this bound.
    EXPECT_LT(j.report.size(), 20000u);
    EXPECT_EQ(CountOf(j.report, stray), 21u);  // the count line quotes the first
    EXPECT_NE(j.report.find(" WARNING! Line 24 of job.inp: junk19" + stray), std::string::npos);
    // This also rules out junk200, junk2000 and the like, whose text begins the same way.
    EXPECT_EQ(j.report.find("junk20"), std::string::npos);
    // 300,000 lines less the 20 written leave 299,980.
    const size_t count = j.report.find(CountLine(299980, "Line 5 of job.inp: junk0" + stray));
    ASSERT_NE(count, std::string::npos) << j.report;
    // These messages arise while the input is read, so their count line has to come before the
    // report goes on to the structures.
    EXPECT_LT(count, j.report.find(" Structures to be optimized:"));
    // A kind that is written to the report alone must not bring its count line to the console
    // either.
    EXPECT_EQ(j.console, "");
  }
  {
    SCOPED_TRACE("kinds counted apart; a kind that goes to the console is counted there too");
    std::string t = kLj + "@AR SP\n";
    for (int i = 0; i < 30; ++i) t += "Q 0 0 " + std::to_string(2 * i) + ".0\n";
    t += "\n";
    // The two kinds alternate line by line, so the caps come out right only if each kind has a
    // counter of its own. Each has 25 messages, 20 written and 5 counted.
    for (int i = 0; i < 25; ++i) t += "junk\n#GEOOPT BAD" + std::to_string(i) + "\n";
    Job j;
    j.RunInput(t);
    EXPECT_EQ(j.status, 0);
    const std::string label = "Atom label Q of structure AR matches no element; atomic number 100 is used.";
    EXPECT_EQ(CountOf(j.console, label), 21u) << j.console;
    // 30 messages less 20 leave 10. The count line must follow its kind to both places, the
    // console here and the job report in the next check.
    EXPECT_NE(j.console.find(CountLine(10, label)), std::string::npos) << j.console;
    EXPECT_NE(j.report.find(CountLine(10, label)), std::string::npos);
    EXPECT_NE(j.report.find(CountLine(5, "Line 37 of job.inp: junk" + stray)), std::string::npos) << j.report;
    EXPECT_NE(j.report.find(CountLine(5, "Line 38 of job.inp: no task-line keyword reads BAD0; it is ignored.")),
              std::string::npos);
    EXPECT_EQ(j.console.find("junk"), std::string::npos);
  }
  {
    SCOPED_TRACE("20 of a kind: all written, no count line");
    std::string t = kLj;
    // Exactly the limit: the twentieth message is still written, and a count line for zero more
    // would be wrong.
    for (int i = 0; i < 20; ++i) t += "junk\n";
    Job j;
    j.RunInput(t + kAr3);
    EXPECT_EQ(CountOf(j.report, stray), 20u);
    EXPECT_EQ(j.report.find("more WARNING"), std::string::npos);
  }
  {
    SCOPED_TRACE("a WARNING of each of 25 structures: each structure report keeps its own");
    std::string t = kLj;
    // The potential covers Ar-Ar alone, so the Ar-Kr pair of each of the 25 structures S0 to S24
    // raises the same kind of message.
    for (int i = 0; i < 25; ++i) t += "@S" + std::to_string(i) + " SP\nAr 0 0 0\nKr 1.5 0 0\n\n";
    Job j;
    j.RunInput(t);
    EXPECT_EQ(j.status, 0);
    const std::string pair = "No potential covers the element pair Ar-Kr (18,36) of structure ";
    EXPECT_EQ(CountOf(j.report, pair), 21u);
    const size_t count = j.report.find(CountLine(5, pair + "S0: these atoms add nothing to the energy."));
    ASSERT_NE(count, std::string::npos) << j.report;
    // These messages come from the calculation and not from the input, so their count line is due
    // at the end of the run: after the discrepancy and before the closing time.
    EXPECT_LT(j.report.find(" Total discrepancy for"), count);
    EXPECT_LT(count, j.report.find(" Calculation time:"));
    // The cap holds for the job report only. S20 to S24, whose messages are merely counted there,
    // still have theirs in full in their own reports.
    for (int i = 0; i < 25; ++i)
      EXPECT_EQ(CountOf(ReadFile(j.dir / ("S" + std::to_string(i) + ".opt")), pair), 1u) << i;
  }
  {
    SCOPED_TRACE("a fit: the failed expressions of 30 structures, EDISCREP and SAVE counted apart");
    // The rows under the potential are the start values, the flags of the fitted parameters, the
    // lower bounds and the upper bounds. Both start values lie within their bounds, so no message
    // about a moved start value is added.
    std::string t = "#PAROPT MAXCYC=2\n*LJ 18 18\n 0.2 3.2\n 1 1\n 0.05 3.0\n 0.5 4.0\n\n";
    // Both expressions fail in each of the 30 structures, which differ only in their distance,
    // from 3.50 to 3.79.
    for (int i = 0; i < 30; ++i)
      t += "@D" + std::to_string(i) + " SP SAVE=(Q=LN(0)) EDISCREP=(E,1/(N-2))\nAr 0 0 0\nAr 0 0 " +
           std::to_string(3.5 + 0.01 * i) + "\n\n";
    // One structure with a term that does evaluate, so that the fit is left with something to
    // adjust.
    t += "@Z SP EDISCREP=(E,-0.2)\nAr 0 0 0\nAr 0 0 3.8\n\n";
    Job j;
    j.RunInput(t);
    EXPECT_EQ(j.status, 0) << j.console;
    const std::string expr = "EDISCREP expression 1/(N-2) fails (error code 10) and counts as 0.0";
    const std::string save = "SAVE assignment Q=LN(0) fails (error code 8); Q keeps its previous value";
    EXPECT_EQ(CountOf(j.report, expr), 21u) << j.report;
    EXPECT_EQ(CountOf(j.report, save), 21u);
    EXPECT_NE(j.report.find(" WARNING! Structure D19: " + expr + "\n"), std::string::npos);
    EXPECT_EQ(j.report.find(" WARNING! Structure D20: "), std::string::npos);
    // 30 structures less 20 leave 10. A structure counts once for each kind, whatever number of
    // times the fit evaluates it.
    const size_t count = j.report.find(CountLine(10, "Structure D0: " + expr));
    ASSERT_NE(count, std::string::npos) << j.report;
    EXPECT_NE(j.report.find(CountLine(10, "Structure D0: " + save)), std::string::npos);
    EXPECT_LT(count, j.report.rfind(" Calculation time:"));
  }
}

// Input text that a message or a report repeats shows its control
// characters as \xHH: no escape sequence reaches the terminal.
TEST(Warnings, InputTextShowsItsControlCharacters) {
  struct Row {
    const char* what;
    std::string folder, input;
    int status;
    std::vector<std::string> messages;
  };
  // Hex digits in \xHH are capitals, and a word of the task line is put in capitals as well, so
  // [31m comes back as [31M. In the last row the literal is split after \x9b because C++ would
  // otherwise read the following 2 as another hex digit. The accented letter there is printable
  // UTF-8 and has to pass unchanged.
  const Row rows[] = {
      {"E_name_escape: a structure name",
       "E_name_escape",
       "",
       1,
       {" ERROR! Invalid structure name \"\\x1B[2J\\x1B[31MRED\"",
        " ERROR! Stopped at line 5 of job.inp: @\\x1B[2J\\x1B[31mRED FOPT"}},
      {"an atom label",
       "",
       kLj + "@AR2 SP\nAr 0 0 0\nQ\x1b[2J 1.1 0 0\n\n",
       0,
       {" WARNING! Atom label Q\\x1B[2J of structure AR2 matches no element; atomic number 100 is used."}},
      {"a task-line word and a line of no kind",
       "",
       "#GEOOPT JUNK\x1b[31m\n*LJ 18 18\n 1.0 1.0\n\n\x1b]0;title\x07\n" + kAr3,
       0,
       {" WARNING! Line 1 of job.inp: no task-line keyword reads JUNK\\x1B[31M; it is ignored.",
        " WARNING! Line 5 of job.inp: \\x1B]0;title\\x07 (the bytes 1B first) begins with none of"}},
      {"a file name",
       "",
       "#GEOOPT\n*REAX ff\x1b[2J.rps\n\n" + kAr3,
       1,
       {" ERROR! ReaxFF parameter file ff\\x1B[2J.rps not found. Current line:\n*REAX ff\\x1B[2J.rps"}},
      {"a Z-matrix line after Current line:",
       "",
       kOh + "@W1 COORD=GZ SP\nO\nH 1 1.0\nH 1 1.0 \x1b[2J 90\n\n",
       1,
       {" Current line:\n H 1 1.0 \\x1B[2J 90\n"}},
      {"a structure line echoed by the structure report, a C1 control and UTF-8 text",
       "",
       kLj + "@AR3 SP\n@ FREQ ! \xc2\x9b"
             "2J caf\xc3\xa9\nAr 0.0 0.0 0.0\nAr 1.1 0.0 0.0\nAr 0.55 0.95 0.0\n\n",
       0,
       {" FREQ ! \\xC2\\x9B2J caf\xc3\xa9\n"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Job j;
    j.RunRow(r.folder, r.input);
    EXPECT_EQ(j.status, r.status) << j.console;
    // The messages of this table stand in different places, console, job report or structure
    // report, so all of them are searched together.
    const std::string text = j.AllText();
    for (const std::string& m : r.messages) EXPECT_NE(text.find(m), std::string::npos) << m << "\n" << text;
    // Finding the escaped form is not enough, since a raw copy could stand elsewhere. Neither the
    // escape byte nor the UTF-8 form of the control U+009B, which some terminals take for ESC [,
    // may appear in any output.
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << text;
  }
}

// Every field of reals reads what the others read: denormals and exponents
// in a SCAN step, an atom charge, a ReaxFF value line; a SCAN step beyond the
// lengths of a Z-matrix is named.
TEST(Numbers, DenormalsAndExponentsInEveryFieldOfReals) {
  // The text stops right after the number of steps, so that each block can add its own step length
  // before the rest of the variables.
  const std::string scan = kOh + "@H2O COORD=GZ FOPT\nO\nH  1 r1\nH  1 r2  2 a\nVARIABLES\nr1  0.90 S 2 ";
  const std::string rest = "\nr2  0.96\na   100.0\n\n";
  {
    SCOPED_TRACE("N_scanstep_denorm");
    Job j;
    j.Run("N_scanstep_denorm");
    EXPECT_EQ(j.status, 0) << j.console;
    EXPECT_NE(ReadFile(j.dir / "H2O.opt").find(" SCAN Results (   3  points):"), std::string::npos);
  }
  {
    SCOPED_TRACE("a SCAN step with an exponent");
    Job j;
    j.RunInput(scan + "1.5e-1" + rest);
    EXPECT_EQ(j.status, 0) << j.console;
    // Two steps of 0.15 from 0.90 give three points, 0.90, 1.05 and 1.20; the row looked for is
    // the third.
    EXPECT_NE(ReadFile(j.dir / "H2O.opt").find("\n   3   2   0   0     1.20000     0.00000"), std::string::npos);
  }
  {
    SCOPED_TRACE("a SCAN step beyond 1e6");
    Job j;
    // 1e308 is still a finite double, so it reads as a number and only the check of its size can
    // refuse it.
    j.RunInput(scan + "1e308" + rest);
    EXPECT_EQ(j.status, 1);
    EXPECT_NE(j.console.find(" ERROR! The SCAN step 1e308 of variable r1 lies beyond 1e6 (Angstrom or degrees)"),
              std::string::npos)
        << j.console;
  }
  {
    SCOPED_TRACE("a denormal atom charge");
    Job j;
    // 4.9e-324 is the smallest denormal double, for which strtod may report a range error although
    // it returns the value. The other charge has a Fortran D exponent. Their sum prints as
    // -0.250000.
    j.RunInput(kLj + "@AR2 SP CHARGE=(ATOM)\nAr 0 0 0 0 1 1 1 4.9e-324\nAr 1.1 0 0 0 1 1 1 -2.5D-1\n\n");
    EXPECT_EQ(j.status, 0) << j.console;
    EXPECT_NE(ReadFile(j.dir / "AR2.opt").find(" Molecular charge is set to: -0.250000\n"), std::string::npos);
  }
  // The skip leaves the test at once, so the blocks that need no parameter file have to stand
  // before it.
  if (!fs::exists(kCho)) GTEST_SKIP() << kCho << " not found (install lammps-data)";
  {
    SCOPED_TRACE("N_ffbond_denorm: the first number of the first bond line");
    Job j;
    j.Run("N_ffbond_denorm", [](const fs::path& d) {
      const std::vector<std::string> lines = testing_files::Lines(ReadFile(kCho));
      std::string out;
      // bonds holds the index of the heading of the bond section, with 0 for not seen yet. Another
      // heading line follows it, so the first line of values is at bonds + 2.
      for (size_t k = 0, bonds = 0; k < lines.size(); ++k) {
        std::string l = lines[k];
        if (l.find("Nr of bonds") != std::string::npos) bonds = k;
        if (bonds > 0 && k == bonds + 2) {
          // The two type numbers, then the first value: replaced.
          size_t e = 0;
          // Each pass skips blanks and stops at the blank after the next word. For "  1  1 12.3
          // 4.5" e becomes 3, 6 and 11, so the tail kept is "  4.5" and 12.3 is dropped.
          for (int w = 0; w < 3; ++w) e = l.find(' ', l.find_first_not_of(' ', e));
          l = "  1  1 4.9e-324" + l.substr(e);
        }
        out += l + "\n";
      }
      // Written under the name of the original, in the folder of the job, so the installed file
      // stays untouched.
      WriteFile(d / "ffield.reax.cho", out);
    });
    EXPECT_EQ(j.status, 0) << j.console;
    EXPECT_EQ(j.AllText().find(" ERROR!"), std::string::npos);
    // A run without errors could still have passed over the structure, so its row in the report is
    // checked too.
    EXPECT_NE(j.report.find("  1 H2O            3     0"), std::string::npos) << j.report;
  }
}

}  // namespace
}  // namespace torvan
