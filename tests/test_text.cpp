// Text and keyword helpers of the input reader, and the string utilities of
// the discrepancy expressions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control/linefile.h"
#include "control/strutil.h"
#include "control/text.h"
#include "control/units.h"

namespace torvan {
namespace {

// ---------------------------------------------------------------- FindKeyword

struct KeywordCase {
  const char* keyword;
  const char* line;
  // 1 if a word of the line begins with the keyword, otherwise 0. A keyword found without values
  // has found 1 and nval 0.
  int found;
  int nval;
  // Type of each value: 1 integer, 2 real, 3 text. The four lists hold just the nval expected
  // entries.
  std::vector<int> itype;
  // A real is cut towards zero, so -3.5 gives -3 and 1.0D-3 gives 0. Text gives 0 here and in
  // rval.
  std::vector<int> ival;
  std::vector<double> rval;
  std::vector<std::string> sval;
};

TEST(FindKeyword, TableOfCases) {
  // Values may follow "=" or stand directly in parentheses, separated by commas or semicolons. A
  // keyword inside another's value list, as MAXCYC in ABCO=(MAXCYC=5), is not found, because only
  // the beginning of a word is compared.
  const std::vector<KeywordCase> cases = {
      {"SEED", " SEED=(3,4)", 1, 2, {1, 1}, {3, 4}, {3.0, 4.0}, {"3", "4"}},
      {"CUTOFF", "GP CUTOFF=6", 1, 1, {1}, {6}, {6.0}, {"6"}},
      // Prefix match of a blank-free word.
      {"PRINT", "#PRINTLEVEL=2", 0, 0, {}, {}, {}, {}},  // the word begins with "#"
      {"PRINT", " PRINTLEVEL=2", 1, 1, {1}, {2}, {2.0}, {"2"}},
      {"MAXCYC", " MAXCYCLES", 1, 0, {}, {}, {}, {}},
      {"MAXCYC", " ABCO=(MAXCYC=5)", 0, 0, {}, {}, {}, {}},
      // Only the first word that begins with the keyword counts.
      {"MAXCYC", " MAXCYC=5 MAXCYC=7", 1, 1, {1}, {5}, {5.0}, {"5"}},
      {"TOL", " tol=1.0D-3", 1, 1, {2}, {0}, {0.001}, {"1.0D-3"}},
      {"V", " V=1,5", 1, 2, {1, 1}, {1, 5}, {1.0, 5.0}, {"1", "5"}},
      {"V", " V=TRUE", 1, 1, {3}, {0}, {0.0}, {"TRUE"}},
      {"V", " V=-3.5", 1, 1, {2}, {-3}, {-3.5}, {"-3.5"}},
      {"KEY", " KEY", 1, 0, {}, {}, {}, {}},
      {"KEY", " KEY(a;b)", 1, 2, {3, 3}, {0, 0}, {0.0, 0.0}, {"A", "B"}},
      {"KEY", " KEY=(2;x)", 1, 2, {1, 3}, {2, 0}, {2.0, 0.0}, {"2", "X"}},
      {"ABCO", " ABCO=(BEE=30,MAXLM=5)", 1, 2, {3, 3}, {0, 0}, {0.0, 0.0}, {"BEE=30", "MAXLM=5"}},
      {"NONE", " SEED=(3,4)", 0, 0, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + " in '" + c.line + "'");
    KeywordValues kv;
    // Old contents are planted here so that a call that does not clear kv is noticed, including
    // when the keyword is not found.
    kv.nval = 99;
    kv.sval[7] = "stale";
    EXPECT_EQ(FindKeyword(c.keyword, c.line, 0, kv), c.found);
    EXPECT_EQ(kv.nval, c.nval);
    for (int i = 0; i < c.nval; ++i) {
      EXPECT_EQ(kv.itype[i], c.itype[i]);
      EXPECT_EQ(kv.ival[i], c.ival[i]);
      EXPECT_DOUBLE_EQ(kv.rval[i], c.rval[i]);
      EXPECT_EQ(kv.sval[i], c.sval[i]);
    }
    // Entries beyond nval are always cleared.
    for (int i = c.nval; i < 50; ++i) {
      EXPECT_EQ(kv.itype[i], 0);
      EXPECT_EQ(kv.sval[i], "");
    }
  }
}

// "(" without ")" (a blank inside the value list ends the word) would
// lose the values: the run stops, naming the keyword and the word.
TEST(FindKeyword, UnclosedParenthesisStops) {
  // word is the part up to the first blank, which is what the message quotes: for the first case
  // "ABCO=(BEE=30," without MAXLM.
  const struct {
    const char* keyword;
    const char* line;
    const char* word;
  } cases[] = {{"ABCO", " ABCO=(BEE=30, MAXLM=5)", "ABCO=(BEE=30,"}, {"KEY", " KEY=(1,2", "KEY=(1,2"}};
  for (const auto& c : cases) {
    KeywordValues kv;
    // Caught by hand rather than with EXPECT_THROW, because the status and the full text are
    // checked too. Reaching ADD_FAILURE means that no stop came.
    try {
      FindKeyword(c.keyword, c.line, 0, kv);
      ADD_FAILURE() << c.line << " was read";
    } catch (const RunStop& stop) {
      EXPECT_EQ(stop.status, 1);
      EXPECT_EQ(std::string(stop.what()), std::string(" ERROR! The values of ") + c.keyword +
                                              " open a parenthesis that is not closed in \"" + c.word +
                                              "\" (a keyword and its values form one word, without blanks).");
    }
  }
}

TEST(FindKeyword, EchoAndKeepCase) {
  const auto dir = std::filesystem::temp_directory_path() / ("torvan_text_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "echo.txt").string();
  ASSERT_TRUE(OpenUnit(17, path));
  KeywordValues kv;
  // File stands inside the value of analys and begins no word, so it is not found and nothing is
  // echoed for it.
  EXPECT_EQ(FindKeyword("file", " analys=(File=Run1.lm)", 17, kv), 0);
  EXPECT_EQ(FindKeyword("ANALYS", " analys=(File=Run1.lm)", 17, kv), 1);
  EXPECT_EQ(kv.sval[0], "FILE=RUN1.LM");
  EXPECT_EQ(FindKeywordKeepCase("ANALYS", " analys=(File=Run1.lm)", 17, kv), 1);
  EXPECT_EQ(kv.sval[0], "File=Run1.lm");
  // The value of one lookup serves as the line of the next, which is how nested keywords are read.
  // That line lives in the same kv that the call refills, so its text must not be lost before it
  // has been read.
  EXPECT_EQ(FindKeywordKeepCase("FILE", kv.sval[0], 17, kv), 1);
  EXPECT_EQ(kv.sval[0], "Run1.lm");
  // Closed first, so that the echo is complete when the file is read back.
  CloseUnit(17);
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  // One line per successful lookup. FindKeyword echoes the word in upper case, the KeepCase form
  // as it was typed.
  EXPECT_EQ(ss.str(),
            " Keyword found:  ANALYS=(FILE=RUN1.LM)\n"
            " Keyword found:  analys=(File=Run1.lm)\n"
            " Keyword found:  File=Run1.lm\n");
  std::filesystem::remove_all(dir);
}

TEST(FindKeyword, RegistryKeepsDistinctNames) {
  // The registry is shared by all lookups of the process, so names left by earlier tests are
  // cleared first.
  KeywordRegistry(0);
  KeywordValues kv;
  // A name is registered by the lookup itself, even though none of these lines contains it. The
  // second SEED adds nothing, and the order is that of the first lookups.
  FindKeyword("SEED", " X", 0, kv);
  FindKeyword("SEED", " Y", 0, kv);
  FindKeyword("MAXCYC", " Y", 0, kv);
  EXPECT_EQ(RegisteredKeywords(), (std::vector<std::string>{"SEED", "MAXCYC"}));
  for (int i = 0; i < 80; ++i) KeywordRegistry(-1, "K" + std::to_string(i));
  // Two names plus 80 new ones exceed the capacity of 50. The surplus is dropped without a stop.
  EXPECT_EQ(RegisteredKeywords().size(), 50u);
  KeywordRegistry(0);
  EXPECT_TRUE(RegisteredKeywords().empty());
}

// ---------------------------------------------------------------- ParseNumber

TEST(ParseNumber, TableOfCases) {
  // Type 0 means no number, 1 an integer and 2 a real.
  struct Case {
    const char* text;
    int type;
    int ival;
    double rval;
  };
  // An integer too large for int32 becomes type 2 and its ival is held at the limit: 3000000000
  // gives 2147483647, with the true value in rval. A second point, a second exponent or a sign
  // without digits makes the text no number.
  const Case cases[] = {
      {"12", 1, 12, 12.0},         {"-3.5", 2, -3, -3.5}, {"1.5E3", 2, 1500, 1500.0},
      {"1.5d+3", 2, 1500, 1500.0}, {"2e-1", 2, 0, 0.2},   {"1.0D-3", 2, 0, 0.001},
      {"-0.25", 2, 0, -0.25},      {"+7", 1, 7, 7.0},     {".5", 2, 0, 0.5},
      {"  42  ", 1, 42, 42.0},     {"1.2.3", 0, 0, 0.0},  {"E5.3", 0, 0, 0.0},
      {"1e5e2", 0, 0, 0.0},        {"5-", 0, 0, 0.0},     {"-", 0, 0, 0.0},
      {"TRUE", 0, 0, 0.0},         {"1e+-2", 0, 0, 0.0},  {"3000000000", 2, 2147483647, 3e9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int iv = -99;
    double rv = -99.0;
    const int t = ParseNumber(c.text, iv, rv);
    EXPECT_EQ(t, c.type);
    // For text that is no number, the contents of iv and rv are left open.
    if (t != 0) {
      EXPECT_EQ(iv, c.ival);
      EXPECT_DOUBLE_EQ(rv, c.rval);
    }
  }
}

// ------------------------------------------------------ ScanReal, ReadRealWord

// The reals of the value lines, OPTVAL, coordinates and Z-matrix values: a
// Fortran read also takes an exponent introduced by its sign alone.
TEST(ScanReal, FortranForms) {
  // point and expo tell how the number was written, not its size: "7+2" is 7e2 = 700 with an
  // exponent but no point.
  struct Case {
    const char* text;
    bool ok;
    double x;
    bool point, expo;
  };
  // A sign after the digits starts an exponent, so "-2.5-1" is -2.5e-1 = -0.25. It needs digits
  // behind it, which is why "1.5+" and "1.5++3" are refused.
  const Case cases[] = {
      {"1.5+3", true, 1500.0, true, true}, {"-2.5-1", true, -0.25, true, true},  {"7+2", true, 700.0, false, true},
      {"1.5e3", true, 1500.0, true, true}, {"1.5D-2", true, 0.015, true, true},  {"2d+1", true, 20.0, false, true},
      {"+.5", true, 0.5, true, false},     {"7", true, 7.0, false, false},       {"-0.", true, 0.0, true, false},
      {"1.5+", false, 0, false, false},    {"1.5e", false, 0, false, false},     {"1.5x", false, 0, false, false},
      {"e5", false, 0, false, false},      {".", false, 0, false, false},        {"1.5++3", false, 0, false, false},
      {"--1", false, 0, false, false},     {"1.5e+3.0", false, 0, false, false}, {"", false, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double x = -99.0;
    bool point = false, expo = false;
    EXPECT_EQ(ScanReal(c.text, x, &point, &expo), c.ok);
    // The outputs have no promised value when the text is refused.
    if (!c.ok) continue;
    EXPECT_DOUBLE_EQ(x, c.x);
    EXPECT_EQ(point, c.point);
    EXPECT_EQ(expo, c.expo);
  }
  double x = 0.0;
  // Blanks around the word are accepted here.
  EXPECT_TRUE(ReadRealWord("  1.5+3 ", x));
  EXPECT_EQ(x, 1500.0);
}

// ---------------------------------------------------------- READI, StrToReal

TEST(READI, ReadsTheFirstWord) {
  // Reading ends with the first word, so what follows it, even text, does no harm. An empty or
  // blank string counts as 0 and does not stop.
  EXPECT_EQ(READI("   42 17"), 42);
  EXPECT_EQ(READI(""), 0);
  EXPECT_EQ(READI("     "), 0);
  EXPECT_EQ(READI("-8"), -8);
  EXPECT_EQ(READI("+8 x"), 8);
}

TEST(READI, StopsOnTextItCannotRead) {
  // A real is refused, not cut to 1.
  EXPECT_THROW(READI("1.5"), RunStop);
  EXPECT_THROW(READI("abc"), RunStop);
  EXPECT_THROW(READI("123456789012345678901"), RunStop);  // 21 characters
  EXPECT_THROW(READI("99999999999"), RunStop);            // beyond int32
}

// Plain decimals as the rule reads them, and every other real that the
// other readers take (exponents, denormals, integer parts beyond int32).
TEST(StrToReal, PlainDecimalsAndOtherReals) {
  // Blanks inside the text are dropped, so "1 2.5" reads as 12.5. A value too small for a double
  // becomes 0, while one too large stops the run.
  const std::pair<const char*, double> cases[] = {
      {"-0.25", -0.25},
      {"-0.5", -0.5},
      {".75", 0.75},
      {"3", 3.0},
      {"  12.125  ", 12.125},
      {"", 0.0},
      {"1 2.5", 12.5},
      {"1.5E3", 1500.0},
      {"1.5d-1", 0.15},
      {"4.9e-324", 4.9e-324},
      {"-2.5e-310", -2.5e-310},
      {"1e-400", 0.0},
      {"3000000000.25", 3000000000.25},
  };
  for (const auto& [text, value] : cases) {
    SCOPED_TRACE(text);
    // Compared exactly on purpose: EXPECT_DOUBLE_EQ allows 4 units in the last place, and 0 is
    // only one unit away from 4.9e-324.
    EXPECT_EQ(StrToReal(text), value);
  }
  EXPECT_THROW(StrToReal("x.5"), RunStop);
  EXPECT_THROW(StrToReal("1e400"), RunStop);
  EXPECT_THROW(StrToReal("1.5e"), RunStop);
}

// ------------------------------------------------------- SplitWords and co.

TEST(SplitWords, WordsAndCapacity) {
  std::vector<std::string> w;
  EXPECT_EQ(SplitWords("  a bb\tccc  ", 5, w), 3);
  // The vector gets the size of the given capacity, not of the word count, and unused entries are
  // empty. Callers may therefore index up to the capacity.
  ASSERT_EQ(w.size(), 5u);
  EXPECT_EQ(w[0], "a");
  EXPECT_EQ(w[1], "bb");
  EXPECT_EQ(w[2], "ccc");
  EXPECT_EQ(w[3], "");
  EXPECT_EQ(SplitWords("", 3, w), 0);
  // At capacity the split stops (with a message) instead of writing past it.
  EXPECT_EQ(SplitWords("1 2 3 4", 2, w), 2);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[1], "2");
  EXPECT_EQ(FirstWord("   Ar13  FOPT"), "Ar13");
  EXPECT_EQ(FirstWord("   "), "");
}

TEST(ToUpperLine, UpperCasesAndPadsTo255) {
  const std::string u = ToUpperLine("ab1-x!z  ");
  // The line has a fixed length of 255, padded with blanks, so callers that need the bare text
  // trim it first.
  ASSERT_EQ(u.size(), 255u);
  EXPECT_EQ(u.substr(0, 8), "AB1-X!Z ");
  EXPECT_EQ(TrimRight(u), "AB1-X!Z");
}

// ------------------------------------------------ AtomLabel, ParseAtomRecord

TEST(AtomLabel, SymbolAndNumber) {
  EXPECT_EQ(AtomLabel(6, 12), "C12");
  EXPECT_EQ(AtomLabel(17, 3), "Cl3");
  // Number 0 means a label without a number.
  EXPECT_EQ(AtomLabel(6, 0), "C");
  EXPECT_EQ(AtomLabel(1, 1), "H1");
  EXPECT_EQ(AtomLabel(18, 13), "Ar13");
  // The number has room for four digits. A fifth shows as four stars, as in a Fortran field that
  // is too narrow.
  EXPECT_EQ(AtomLabel(6, 12345), "C****");
}

TEST(ParseAtomRecord, LabelsAndModes) {
  struct Case {
    // Mode 1 is label, x, y, z. Mode 2 passes over a word after the label, here 99, and mode 3
    // takes the atomic number first and passes over the symbol.
    int mode;
    const char* line;
    int iZ;
  };
  // Digits after the symbol are dropped and case is ignored, so CA7 is calcium, 20, and not
  // carbon. Xx gives 98, and a label that matches no element, such as C_1, gives 100.
  const Case cases[] = {
      {1, "C 0.0 1.0 2.0", 6},     {1, "C12 0.0 1.0 2.0", 6},    {1, "CA7 0.0 1.0 2.0", 20}, {1, "Cl2 0.0 1.0 2.0", 17},
      {1, "8 0.0 1.0 2.0", 8},     {1, "8.0 0.0 1.0 2.0", 8},    {1, "Xx 0.0 1.0 2.0", 98},  {1, "Q1 0.0 1.0 2.0", 100},
      {1, "C_1 0.0 1.0 2.0", 100}, {2, "Ar 99 0.0 1.0 2.0", 18}, {3, "7 N 0.0 1.0 2.0", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    int iZ = 0;
    // Started at -1 so that an x left unset cannot pass for the expected 0.0.
    double x = -1, y = -1, z = -1;
    ParseAtomRecord(c.mode, iZ, x, y, z, c.line);
    EXPECT_EQ(iZ, c.iZ);
    EXPECT_DOUBLE_EQ(x, 0.0);
    EXPECT_DOUBLE_EQ(y, 1.0);
    EXPECT_DOUBLE_EQ(z, 2.0);
  }
  int iZ = 0;
  double x, y, z;
  ParseAtomRecord(1, iZ, x, y, z, "O -1.5D-1 2E1 +3");
  EXPECT_DOUBLE_EQ(x, -0.15);
  EXPECT_DOUBLE_EQ(y, 20.0);
  EXPECT_DOUBLE_EQ(z, 3.0);
  EXPECT_THROW(ParseAtomRecord(1, iZ, x, y, z, "O 1.0 abc 2.0"), RunStop);
  // A missing coordinate stops the run instead of being taken as 0.
  EXPECT_THROW(ParseAtomRecord(1, iZ, x, y, z, "O 1.0 2.0"), RunStop);
}

// ------------------------------------------------------- string utilities

TEST(StringUtilities, CompactAndRemoveBlanks) {
  std::string s = "  x \t\t y  z";
  CompactString(s);
  EXPECT_EQ(s, "x y z");
  s = "\tx";  // a leading tab becomes the only possible leading blank
  CompactString(s);
  EXPECT_EQ(s, " x");
  // The control character goes, but the byte above 127 stays. Where char is signed that byte is
  // negative, so a plain "less than a blank" test would wrongly drop it.
  s = std::string("a\001b") + "\xe9";
  CompactString(s);
  EXPECT_EQ(s, "ab\xe9");
  s = " 1 + 2 *x ";
  RemoveBlanks(s);
  EXPECT_EQ(s, "1+2*x");
}

TEST(StringUtilities, ParseArgs) {
  struct Case {
    const char* str;
    const char* delims;
    std::vector<std::string> pieces;
  };
  // A backslash takes away the meaning of the delimiter behind it. Two delimiters in a row give an
  // empty piece between them, but one at the end adds none. With blank and comma both as
  // delimiters, "x , y" still gives two pieces.
  const Case cases[] = {
      {"Ediff = E1 - E2", "=", {"Ediff", "E1 - E2"}},
      {"p\\=q=r", "=", {"p=q", "r"}},
      {"p==q", "=", {"p", "", "q"}},
      {"p=q=", "=", {"p", "q"}},
      {"x , y", " ,", {"x", "y"}},
      {"a\\\\b=c", "=", {"a\\b", "c"}},
      {"", "=", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.str);
    std::string str = c.str;
    const std::string before = str;
    // The old entries show that unused ones are cleared. "p==q" gives three pieces for two
    // entries, so the call has to enlarge args.
    std::vector<std::string> args(2, "old");
    int n = -1;
    ParseArgs(str, c.delims, args, n);
    EXPECT_EQ(str, before);
    ASSERT_EQ(n, static_cast<int>(c.pieces.size()));
    for (int i = 0; i < n; ++i) EXPECT_EQ(args[i], c.pieces[i]);
    for (size_t i = n; i < args.size(); ++i) EXPECT_EQ(args[i], "");
  }
}

TEST(StringUtilities, StringToNumbers) {
  double x = -7.0;
  int ios = -9;
  StringToReal8("1.5e", x, ios);
  EXPECT_EQ(ios, 3);
  // A failed conversion leaves the previous value in place, so callers must look at ios.
  EXPECT_DOUBLE_EQ(x, -7.0);
  StringToReal8("2.5E-3", x, ios);
  EXPECT_EQ(ios, 0);
  EXPECT_DOUBLE_EQ(x, 0.0025);
  // Reading ends at the comma, and the 7 is ignored.
  StringToReal8(" 1.0D-3, 7", x, ios);
  EXPECT_EQ(ios, 0);
  EXPECT_DOUBLE_EQ(x, 0.001);
  StringToReal8("xyz", x, ios);
  EXPECT_NE(ios, 0);
  StringToReal8("   ", x, ios);
  EXPECT_NE(ios, 0);

  float f = 0;
  // 1e39 is a valid double but exceeds the float maximum of about 3.4e38. Status 15 reports a
  // value out of range, as it does for the integers below.
  StringToReal4("1e39", f, ios);
  EXPECT_EQ(ios, 15);
  StringToReal4("-2.5", f, ios);
  EXPECT_EQ(ios, 0);
  EXPECT_FLOAT_EQ(f, -2.5f);
  int64_t n8 = 0;
  StringToInt8("-2.5", n8, ios);
  EXPECT_EQ(ios, 0);
  // Halves are rounded away from zero: -2.5 gives -3 and 2.5 gives 3. ParseNumber, by contrast,
  // cuts the fraction off.
  EXPECT_EQ(n8, -3);
  StringToInt8("1e19", n8, ios);
  EXPECT_EQ(ios, 15);
  int32_t n4 = 0;
  StringToInt4("2.5", n4, ios);
  EXPECT_EQ(n4, 3);
  StringToInt4("3e9", n4, ios);
  EXPECT_EQ(ios, 15);
}

TEST(StringUtilities, CaseAndCharacters) {
  std::string s = "e1 'pq' x";
  UpperCase(s);
  // Text in quotes keeps its case. A quote that is never closed protects the rest of the string,
  // as 'D shows below.
  EXPECT_EQ(s, "E1 'pq' X");
  s = "A \"BC\" 'D";
  LowerCase(s);
  EXPECT_EQ(s, "a \"BC\" 'D");
  EXPECT_FALSE(IsLetter('_'));
  EXPECT_FALSE(IsLetter('7'));
  EXPECT_TRUE(IsLetter('q'));
  EXPECT_TRUE(IsDigit('7'));
  EXPECT_FALSE(IsDigit('a'));
}

TEST(StringUtilities, EditingRoutines) {
  std::string s = "abcdef";
  // A positive count shifts right and a negative one left. The length stays the same: characters
  // pushed out are lost and blanks fill the gap, so a shift by 9 empties six characters.
  ShiftString(s, 2);
  EXPECT_EQ(s, "  abcd");
  s = "abcdef";
  ShiftString(s, -2);
  EXPECT_EQ(s, "cdef  ");
  s = "abcdef";
  ShiftString(s, 9);
  EXPECT_EQ(s, "      ");
  s = "abcdef  ";
  // Positions count from 1, so XY goes in before the c. The length stays 8, and the two trailing
  // blanks make the room.
  InsertString(s, "XY", 3);
  EXPECT_EQ(s, "abXYcdef");
  s = "a-b-c";
  // Removes the first occurrence only. The string keeps its length with blanks at the end, hence
  // the TrimRight.
  DeleteSubstring(s, "-");
  EXPECT_EQ(TrimRight(s), "ab-c");
  s = "a-b-c";
  DeleteAllSubstrings(s, "-");
  EXPECT_EQ(TrimRight(s), "abc");
  // A text with a blank must not match the blank padding for ever.
  s = "a b c   ";
  DeleteAllSubstrings(s, " ");
  EXPECT_EQ(s, "abc     ");
  s = "aabb";
  DeleteAllSubstrings(s, "ab");  // removal uncovers a new "ab"
  EXPECT_EQ(s, "    ");
  s = "a\\=b\\";
  RemoveBackslashes(s);
  EXPECT_EQ(s, "a=b");

  std::string before;
  char sep = 0;
  s = "key = value";
  // The part before the delimiter keeps its trailing blank, whereas the rest loses its leading
  // one.
  SplitAtDelimiter(s, "=", before, sep);
  EXPECT_EQ(before, "key ");
  EXPECT_EQ(sep, '=');
  EXPECT_EQ(s, "value");

  int im = -1;
  // Positions count from 1. The parenthesis at 2 encloses the inner pair and closes at 8. From the
  // closing one at 6 the search runs backwards to 4.
  MatchDelimiter("f(a(b)c)", 2, im);
  EXPECT_EQ(im, 8);
  MatchDelimiter("f(a(b)c)", 6, im);
  EXPECT_EQ(im, 4);
  MatchDelimiter("[x", 1, im);
  // 0 can be no position, so it stands for a delimiter without a partner and also for a character
  // that is no delimiter.
  EXPECT_EQ(im, 0);
  MatchDelimiter("ab", 1, im);
  EXPECT_EQ(im, 0);

  // One zero is kept after the point, zeros before an exponent are trimmed too, and a number
  // without a point stays as it is.
  const std::pair<const char*, const char*> zeros[] = {
      {"1.500000", "1.5"}, {"2.000", "2.0"}, {"1.2500E+02", "1.25E+02"}, {"100", "100"}, {"0.10D-03", "0.1D-03"}};
  for (const auto& [in, out] : zeros) {
    std::string t = in;
    TrimZeros(t);
    EXPECT_EQ(t, out);
  }
  std::string num;
  // The width of 10 would put blanks in front of 2.5000, and the result comes without them.
  NumberToString_R8(2.5, num, "F10.4");
  EXPECT_EQ(num, "2.5000");
  NumberToString_I4(42, num, "I6");
  EXPECT_EQ(num, "42");
}

TEST(StringUtilities, ReadLineSkipsCommentsAndBlanks) {
  const auto dir = std::filesystem::temp_directory_path() / ("torvan_rl_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "in.txt").string();
  {
    // The inner block closes the file before it is opened for reading.
    std::ofstream out(path);
    out << "\n   ! comment\n  x = 1 ! tail\n!\n";
  }
  LineFile f;
  ASSERT_TRUE(f.Open(path));
  std::string line;
  int ios = 9;
  ReadLine(f, line, ios);
  EXPECT_EQ(ios, 0);
  EXPECT_EQ(line, "x = 1");
  ReadLine(f, line, ios);
  // The line with a lone "!" is skipped like a blank one, so the second call meets the end of the
  // file and reports -1.
  EXPECT_EQ(ios, -1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace torvan
