// Report layouts. The expected texts of the FortFormatGfortran tables are the
// output of gfortran 12.2 for the same layouts and values.
#include "control/fortformat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "test_files.h"

namespace torvan {
namespace {

// FArg cases take -kInf as well, and the recorded values also use -kNaN, whose sign bit shows in
// the hex key of its line.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// One layout with its values and the whole output wanted for it, closing line end included. Both
// views must refer to text that outlives the Case, which the string literals below do.
struct Case {
  std::string_view layout;
  std::vector<FArg> args;
  std::string_view expected;
};

// Runs every case even when one fails, since EXPECT_EQ does not leave the loop. The comparison is
// byte for byte, so trailing blanks and a missing or extra line end count as differences.
void CheckCases(std::span<const Case> cases) {
  for (const Case& c : cases) {
    // This text is used for the failure message alone. std::to_string prints six decimals, so a
    // value such as 1e-105 appears there as 0.000000 and has to be looked up in the table.
    std::string args;
    for (const FArg& a : c.args) {
      // asText and asReal are called after checking for their kind; whatever is neither text nor
      // real, logicals included, is read through asInt.
      if (a.kind() == FArg::Kind::Text)
        args += "'" + std::string(a.asText()) + "' ";
      else if (a.kind() == FArg::Kind::Real)
        args += std::to_string(a.asReal()) + " ";
      else
        args += std::to_string(a.asInt()) + " ";
    }
    EXPECT_EQ(FFormat(c.layout, c.args), c.expected) << "layout " << c.layout << " values " << args;
  }
}

// The sign takes a column, and a number that does not fit fills its field with asterisks: -1234
// just fits I5, while -12345 needs six columns and gives five asterisks. The digits after the
// point in I5.3 are a minimum, so 7 becomes 007 with two blanks in front. I3.0 prints zero as
// blanks, and I0 takes as many columns as the number needs.
TEST(FortFormatGfortran, IntegerFields) {
  const Case cases[] = {
      {"(I5)", {FArg(42)}, "   42\n"},     {"(I5)", {FArg(-42)}, "  -42\n"},
      {"(I5)", {FArg(123456)}, "*****\n"}, {"(I5)", {FArg(-12345)}, "*****\n"},
      {"(I5)", {FArg(-1234)}, "-1234\n"},  {"(I1)", {FArg(0)}, "0\n"},
      {"(I1)", {FArg(10)}, "*\n"},         {"(I5.3)", {FArg(7)}, "  007\n"},
      {"(I5.3)", {FArg(-7)}, " -007\n"},   {"(I3.0)", {FArg(0)}, "   \n"},
      {"(I6.6)", {FArg(12)}, "000012\n"},  {"(I0)", {FArg(0)}, "0\n"},
      {"(I0)", {FArg(-42)}, "-42\n"},      {"(I12)", {FArg(2147483647)}, "  2147483647\n"},
  };
  CheckCases(cases);
}

// Rounding works on the exact binary value, and an exact half goes to the even digit: 0.125 gives
// 0.12 and 0.375 gives 0.38 under F5.2. The sign survives rounding to zero, so -0.0001 prints as
// -0.000. The zero before the point is dropped when the width is one short, as in F4.3 with 0.5,
// and is left out for F0.3 too.
TEST(FortFormatGfortran, FixedFields) {
  // Rounding comes before the width check: 99.995 grows to 100.00 and fills F6.2, while 999.995
  // grows to 1000.00 and overflows it. Infinity is spelled out when the field has room, 8 columns
  // or 9 with a minus, and is otherwise shortened to Inf. A scale factor kP multiplies the printed
  // number by ten to the k, so 1PF10.3 shows 1.5 as 15.000.
  const Case cases[] = {
      {"(F8.3)", {FArg(3.14159)}, "   3.142\n"},
      {"(F8.3)", {FArg(-3.14159)}, "  -3.142\n"},
      {"(F8.3)", {FArg(-0.0001)}, "  -0.000\n"},
      {"(F8.3)", {FArg(-0.0)}, "  -0.000\n"},
      {"(F8.3)", {FArg(0.0)}, "   0.000\n"},
      {"(F5.3)", {FArg(0.5)}, "0.500\n"},
      {"(F4.3)", {FArg(0.5)}, ".500\n"},
      {"(F5.3)", {FArg(-0.5)}, "-.500\n"},
      {"(F6.3)", {FArg(-0.5)}, "-0.500\n"},
      {"(F4.3)", {FArg(-0.5)}, "****\n"},
      {"(F4.1)", {FArg(0.25)}, " 0.2\n"},
      {"(F4.0)", {FArg(2.5)}, "  2.\n"},
      {"(F4.0)", {FArg(3.5)}, "  4.\n"},
      {"(F5.2)", {FArg(0.125)}, " 0.12\n"},
      {"(F5.2)", {FArg(0.375)}, " 0.38\n"},
      {"(F5.0)", {FArg(0.0)}, "   0.\n"},
      {"(F2.0)", {FArg(0.0)}, "0.\n"},
      {"(F1.0)", {FArg(0.0)}, "*\n"},
      {"(F2.0)", {FArg(0.4)}, "0.\n"},
      {"(F3.0)", {FArg(-0.4)}, "-0.\n"},
      {"(F4.2)", {FArg(0.004)}, "0.00\n"},
      {"(F5.2)", {FArg(-0.004)}, "-0.00\n"},
      {"(F4.2)", {FArg(-0.004)}, "-.00\n"},
      {"(F8.3)", {FArg(100000.0)}, "********\n"},
      {"(F8.3)", {FArg(-10000.0)}, "********\n"},
      {"(F10.3)", {FArg(123456.7891)}, "123456.789\n"},
      {"(F10.3)", {FArg(-12345.7891)}, "-12345.789\n"},
      {"(F10.3)", {FArg(-123456.7891)}, "**********\n"},
      {"(F12.5)", {FArg(1e+300)}, "************\n"},
      {"(F10.4)", {FArg(0.99995)}, "    1.0000\n"},
      {"(F10.4)", {FArg(9.99995)}, "   10.0000\n"},
      {"(F6.2)", {FArg(99.995)}, "100.00\n"},
      {"(F6.2)", {FArg(999.995)}, "******\n"},
      {"(F0.3)", {FArg(0.5)}, ".500\n"},
      {"(F0.3)", {FArg(-0.5)}, "-.500\n"},
      {"(F0.0)", {FArg(0.0)}, "0.\n"},
      {"(F0.2)", {FArg(-123.456)}, "-123.46\n"},
      {"(F20.15)", {FArg(0.1)}, "   0.100000000000000\n"},
      {"(F8.3)", {FArg(kNaN)}, "     NaN\n"},
      {"(F8.3)", {FArg(kInf)}, "Infinity\n"},
      {"(F8.3)", {FArg(-kInf)}, "    -Inf\n"},
      {"(F3.1)", {FArg(kInf)}, "Inf\n"},
      {"(F3.1)", {FArg(-kInf)}, "***\n"},
      {"(F4.1)", {FArg(-kInf)}, "-Inf\n"},
      {"(F2.1)", {FArg(kNaN)}, "**\n"},
      {"(F9.1)", {FArg(-kInf)}, "-Infinity\n"},
      {"(1PF10.3)", {FArg(1.5)}, "    15.000\n"},
      {"(-2PF10.3)", {FArg(1234.5)}, "    12.345\n"},
      {"(1PF10.3)", {FArg(0.12345)}, "     1.235\n"},
      {"(2PF12.3)", {FArg(0.00123455)}, "       0.123\n"},
      {"(3PF12.1)", {FArg(1.00005)}, "      1000.1\n"},
      {"(-3PF12.1)", {FArg(1234567.0)}, "      1234.6\n"},
      {"(-5PF12.1)", {FArg(1234567.0)}, "        12.3\n"},
      {"(1PF10.3)", {FArg(-1e-05)}, "    -0.000\n"},
      {"(F12.3)", {FArg(-999.9996)}, "   -1000.000\n"},
      {"(F7.3)", {FArg(-999.9996)}, "*******\n"},
  };
  CheckCases(cases);
}

TEST(FortFormatGfortran, ExponentFields) {
  // The scale factor moves the point and adjusts the exponent, leaving the value alone. With d =
  // 6, 1P gives 1.234500E+03 with seven significant digits, 2P gives 12.34500E+02 with seven as
  // well, and -1P gives 0.012345E+05 with five. ES acts like 1P here. Denormals are scaled like
  // other values, so 5e-324 prints as 0.494066-323.
  const Case cases[] = {
      {"(E15.6)", {FArg(1234.5)}, "   0.123450E+04\n"},
      {"(E15.6)", {FArg(-1234.5)}, "  -0.123450E+04\n"},
      {"(E15.6)", {FArg(0.0)}, "   0.000000E+00\n"},
      {"(E15.6)", {FArg(-0.0)}, "  -0.000000E+00\n"},
      {"(E15.6)", {FArg(9.99999e+104)}, "   0.999999+105\n"},
      {"(E15.6)", {FArg(9.99999e-105)}, "   0.999999-104\n"},
      {"(E15.6)", {FArg(1e+300)}, "   0.100000+301\n"},
      {"(E12.6)", {FArg(1e+300)}, "0.100000+301\n"},
      {"(E12.6)", {FArg(-1e+300)}, "-.100000+301\n"},
      {"(E9.2)", {FArg(-1e+300)}, "-0.10+301\n"},
      {"(E12.6)", {FArg(1.0)}, "0.100000E+01\n"},
      {"(E11.6)", {FArg(1.0)}, ".100000E+01\n"},
      {"(E12.6)", {FArg(-1.0)}, "-.100000E+01\n"},
      {"(E10.6)", {FArg(-1.0)}, "**********\n"},
      {"(E15.6)", {FArg(0.99999999)}, "   0.100000E+01\n"},
      {"(E15.6)", {FArg(0.99999949)}, "   0.999999E+00\n"},
      {"(E8.3)", {FArg(100000.0)}, ".100E+06\n"},
      {"(E15.6E3)", {FArg(1234.5)}, "  0.123450E+004\n"},
      {"(E15.6E1)", {FArg(1000000000000.0)}, "***************\n"},
      {"(E12.4E1)", {FArg(1e-05)}, "   0.1000E-4\n"},
      {"(E15.6)", {FArg(kNaN)}, "            NaN\n"},
      {"(E15.6)", {FArg(-kInf)}, "      -Infinity\n"},
      {"(E15.6)", {FArg(kInf)}, "       Infinity\n"},
      {"(E15.6)", {FArg(1e-310)}, "   0.100000-309\n"},
      {"(E15.6)", {FArg(1.7976931348623157e+308)}, "   0.179769+309\n"},
      {"(D15.6)", {FArg(9.99999e+104)}, "   0.999999+105\n"},
      {"(D15.6)", {FArg(-0.0)}, "  -0.000000D+00\n"},
      {"(D10.3)", {FArg(1.2345)}, " 0.123D+01\n"},
      {"(D24.16)", {FArg(3.141592653589793)}, "  0.3141592653589793D+01\n"},
      {"(1PD15.6)", {FArg(1234.5)}, "   1.234500D+03\n"},
      {"(1PD15.6)", {FArg(9.99999e+104)}, "   9.999990+104\n"},
      {"(1PD15.6)", {FArg(-9.99999e-105)}, "  -9.999990-105\n"},
      {"(1PD15.6)", {FArg(0.0)}, "   0.000000D+00\n"},
      {"(1PD23.15)", {FArg(-2.718281828459045)}, " -2.718281828459045D+00\n"},
      {"(1PD12.5)", {FArg(-1e-100)}, "-1.00000-100\n"},
      {"(1PD11.5)", {FArg(-1e-100)}, "***********\n"},
      {"(1PE15.6)", {FArg(-1234.5)}, "  -1.234500E+03\n"},
      {"(1PE15.6)", {FArg(0.0)}, "   0.000000E+00\n"},
      {"(1PE15.6)", {FArg(9.9999999)}, "   1.000000E+01\n"},
      {"(1PE8.1)", {FArg(-1e+300)}, "-1.0+300\n"},
      {"(2PE15.6)", {FArg(1234.5)}, "   12.34500E+02\n"},
      {"(-1PE15.6)", {FArg(1234.5)}, "   0.012345E+05\n"},
      {"(ES15.6)", {FArg(1234.5)}, "   1.234500E+03\n"},
      {"(ES15.6)", {FArg(-0.00012345)}, "  -1.234500E-04\n"},
      {"(ES10.3E3)", {FArg(6.02e+23)}, "6.020E+023\n"},
      {"(ES10.0)", {FArg(2.5)}, "    2.E+00\n"},
      {"(1PE10.0)", {FArg(1.5)}, "    2.E+00\n"},
      {"(E15.6)", {FArg(5e-324)}, "   0.494066-323\n"},
      {"(E15.6E4)", {FArg(5e-324)}, " 0.494066E-0323\n"},
      {"(E0.3)", {FArg(1.5)}, "0.150E+1\n"},
      {"(E15.6E3)", {FArg(-6.5e-07)}, " -0.650000E-006\n"},
      {"(E13.6)", {FArg(-1e-100)}, "-0.100000E-99\n"},
      {"(E12.6)", {FArg(-1e-100)}, "-.100000E-99\n"},
  };
  CheckCases(cases);
}

// The value is first rounded to d significant digits. If the result lies from 0.1 up to but not
// including ten to the d, it prints in fixed form followed by blanks where the exponent would
// stand; otherwise in E form. With d = 6, 0.09999995 rounds to 0.100000 and stays fixed,
// 0.0999999499 does not, and 999999.5 rounds to 1000000 and switches to E form. Zero takes the
// fixed form with d-1 decimals.
TEST(FortFormatGfortran, GeneralFields) {
  // The fixed form gives up four columns for the blanks, or e+2 with an explicit exponent width,
  // which is why G15.6E3 ends in five. G5.1 thus leaves one column for 1.0, too few even for its
  // digit and point. The scale factor has no effect in fixed form: 1PG15.6 prints 1234.5 as
  // 1234.50 but 1234567.5 as 1.234568E+06.
  const Case cases[] = {
      {"(G15.6)", {FArg(0.0)}, "    0.00000    \n"},
      {"(G15.6)", {FArg(-0.0)}, "   -0.00000    \n"},
      {"(G15.6)", {FArg(0.1)}, "   0.100000    \n"},
      {"(G15.6)", {FArg(0.0999999)}, "   0.999999E-01\n"},
      {"(G15.6)", {FArg(0.09999999)}, "   0.100000    \n"},
      {"(G15.6)", {FArg(0.09999995)}, "   0.100000    \n"},
      {"(G15.6)", {FArg(0.0999999499)}, "   0.999999E-01\n"},
      {"(G15.6)", {FArg(999999.4)}, "    999999.    \n"},
      {"(G15.6)", {FArg(999999.5)}, "   0.100000E+07\n"},
      {"(G15.6)", {FArg(-999999.4)}, "   -999999.    \n"},
      {"(G15.6)", {FArg(123.456)}, "    123.456    \n"},
      {"(G10.3)", {FArg(123456.0)}, " 0.123E+06\n"},
      {"(G15.6)", {FArg(1e-105)}, "   0.100000-104\n"},
      {"(G15.6)", {FArg(9999995.0)}, "   0.100000E+08\n"},
      {"(G15.6)", {FArg(1000000.0)}, "   0.100000E+07\n"},
      {"(G15.6)", {FArg(99999.95)}, "    100000.    \n"},
      {"(G15.6)", {FArg(1.0)}, "    1.00000    \n"},
      {"(G15.6)", {FArg(-1.5)}, "   -1.50000    \n"},
      {"(G15.6E3)", {FArg(1.5)}, "   1.50000     \n"},
      {"(G15.6E3)", {FArg(15000000000.0)}, "  0.150000E+011\n"},
      {"(G8.3)", {FArg(-0.5)}, "********\n"},
      {"(G6.3)", {FArg(0.5)}, "******\n"},
      {"(G11.6)", {FArg(-0.5)}, "***********\n"},
      {"(G12.4)", {FArg(9999.5)}, "  0.1000E+05\n"},
      {"(G12.4)", {FArg(9999.4)}, "   9999.    \n"},
      {"(G12.4)", {FArg(0.00012345)}, "  0.1234E-03\n"},
      {"(G15.6)", {FArg(-1234567.0)}, "  -0.123457E+07\n"},
      {"(G15.6)", {FArg(kNaN)}, "            NaN\n"},
      {"(G15.6)", {FArg(-kInf)}, "      -Infinity\n"},
      {"(G15.6)", {FArg(kInf)}, "       Infinity\n"},
      {"(G5.1)", {FArg(0.96)}, "*****\n"},
      {"(G5.1)", {FArg(9.6)}, "*****\n"},
      {"(1PG15.6)", {FArg(1234.5)}, "    1234.50    \n"},
      {"(1PG15.6)", {FArg(1234567.5)}, "   1.234568E+06\n"},
      {"(1PG15.6)", {FArg(0.05)}, "   5.000000E-02\n"},
      {"(2PG15.6)", {FArg(0.05)}, "   50.00000E-03\n"},
      {"(G14.5)", {FArg(-0.099999)}, "  -0.99999E-01\n"},
      {"(G20.10)", {FArg(3.14159265358979)}, "     3.141592654    \n"},
      {"(G25.17)", {FArg(0.1)}, "  0.10000000000000001    \n"},
      {"(G3.1)", {FArg(1.0)}, "***\n"},
      {"(G5.1)", {FArg(1.0)}, "*****\n"},
      {"(1PG12.4)", {FArg(0.0)}, "   0.000    \n"},
      {"(G12.5)", {FArg(-12345.4)}, " -12345.    \n"},
      {"(G12.5)", {FArg(-12345.6)}, " -12346.    \n"},
      {"(G13.5)", {FArg(-99999.6)}, " -0.10000E+06\n"},
      {"(G15.6)", {FArg(0.1234564999999)}, "   0.123456    \n"},
      {"(G15.6)", {FArg(1.2345650000000001)}, "    1.23457    \n"},
  };
  CheckCases(cases);
}

TEST(FortFormatGfortran, ScaleFactor) {
  const Case cases[] = {
      {"(1PD15.6,F10.3)", {FArg(1.0), FArg(1.0)}, "   1.000000D+00    10.000\n"},
      {"(1PD15.6,G15.6)", {FArg(1.0), FArg(1.0)}, "   1.000000D+00    1.00000    \n"},
      {"(1PD15.6,G15.6)", {FArg(1.0), FArg(10000000.0)}, "   1.000000D+00   1.000000E+07\n"},
      {"(1P,2E12.4,0P,E12.4)", {FArg(1.0), FArg(2.0), FArg(3.0)}, "  1.0000E+00  2.0000E+00  0.3000E+01\n"},
      {"(1PE12.4,(E12.4))", {FArg(1.0), FArg(2.0), FArg(3.0)}, "  1.0000E+00  2.0000E+00\n  3.0000E+00\n"},
  };
  CheckCases(cases);
}

// A without a width prints the text at its own length; a wider field puts blanks on the left and a
// narrower one keeps the leading characters. X, T, TL and TR just move the position: blanks appear
// when something is written beyond the gap, so (A,5X) leaves no trailing blanks.
TEST(FortFormatGfortran, TextLogicalAndPositioning) {
  // Columns count from 1, and writing after a move to the left replaces only the characters it
  // covers. In the case with T2, the bracket is in column 1 and the a in column 4; b and the
  // closing bracket then land in columns 2 and 3, giving [b]a. TL10 from column 4 stops at column
  // 1.
  const Case cases[] = {
      {"(\"[\",A,5X,\"]\")", {FArg("ab")}, "[ab     ]\n"},
      {"(\"[\",A5,\"]\")", {FArg("ab")}, "[   ab]\n"},
      {"(\"[\",A1,\"]\")", {FArg("ab")}, "[a]\n"},
      {"(A,5X)", {FArg("ab")}, "ab\n"},
      {"(\"[\",A,\"]\")", {FArg("")}, "[]\n"},
      {"(\"[\",A3,\"]\")", {FArg("")}, "[   ]\n"},
      {"(A,T10,A,TL3,A)", {FArg("ab"), FArg("cd"), FArg("e")}, "ab      ecd\n"},
      {"(\"[\",2X,\"a\",T2,\"b\",\"]\")", {}, "[b]a\n"},
      {"(A,TR3,A)", {FArg("x"), FArg("y")}, "x   y\n"},
      {"(A,T1,A)", {FArg("abc"), FArg("X")}, "Xbc\n"},
      {"(L3,L1)", {FArg(true), FArg(false)}, "  TF\n"},
      {"(A,T20)", {FArg("ab")}, "ab\n"},
      {"(1X,A10,\"|\")", {FArg("hello")}, "      hello|\n"},
      {"(\"[\",L5,\"]\")", {FArg(true)}, "[    T]\n"},
      {"(\"[\",1X,A,\"]\")", {FArg("a")}, "[ a]\n"},
      {"(A,5X,A)", {FArg("ab"), FArg("cd")}, "ab     cd\n"},
      {"(T5,A,T1,A)", {FArg("x"), FArg("y")}, "y   x\n"},
      {"(A,TL10,A)", {FArg("abc"), FArg("Z")}, "Zbc\n"},
  };
  CheckCases(cases);
}

// A count before H takes exactly that many characters, so 2HAB is the text AB and the comma after
// it is a separator. A doubled quote inside a quoted text stands for one quote.
TEST(FortFormatGfortran, Literals) {
  const Case cases[] = {
      {"(3X,2HAB,A)", {FArg("c")}, "   ABc\n"},
      {"(1X,'it''s',A)", {FArg("c")}, " it'sc\n"},
      {"(1X,\"say \"\"hi\"\"\",A)", {FArg("c")}, " say \"hi\"c\n"},
  };
  CheckCases(cases);
}

// When values remain at the closing parenthesis, a new line starts and the layout resumes at its
// last outer-level group, repeat count included, or from the beginning if there is no group. With
// 2(I3,"y") and five values, the later lines therefore lack the leading x but still take two
// values each.
TEST(FortFormatGfortran, RecordsAndReversion) {
  // When the values run out, output ends at the next descriptor that needs one, and literals
  // before it are still printed: one value for a, I3, b, I3, c gives a, the number and b. A colon
  // ends output at that point instead. The dollar keeps the line open only if it is reached, so
  // (A,I3,$) with one value still ends its line.
  const Case cases[] = {
      {"(3I4)", {FArg(1), FArg(2), FArg(3), FArg(4), FArg(5), FArg(6), FArg(7)}, "   1   2   3\n   4   5   6\n   7\n"},
      {"(1X,\"a\",I3,\"b\",I3,\"c\")", {FArg(1)}, " a  1b\n"},
      {"(1X,\"x\",(I3,\"y\"))", {FArg(1), FArg(2), FArg(3)}, " x  1y\n  2y\n  3y\n"},
      {"(1X,\"x\",2(I3,\"y\"),\"z\")", {FArg(1), FArg(2), FArg(3), FArg(4), FArg(5)}, " x  1y  2yz\n  3y  4yz\n  5y\n"},
      {"(A,I3,$)", {FArg("q")}, "q\n"},
      {"(A,I3,\"zz\",$)", {FArg("q"), FArg(1)}, "q  1zz"},
      {"(I3,/)", {FArg(1)}, "  1\n\n"},
      {"(/,1X,A)", {FArg("x")}, "\n x\n"},
      {"(//)", {}, "\n\n\n"},
      {"()", {}, "\n"},
      {"(2(I2,\"a\"),/,\"b\")", {FArg(1), FArg(2), FArg(3)}, " 1a 2a\nb\n 3a\n"},
      {"(1X,2(2(I2,\",\"),\"+\"),\"=\")",
       {FArg(1), FArg(2), FArg(3), FArg(4), FArg(5), FArg(6)},
       "  1, 2,+ 3, 4,+=\n 5, 6,+\n"},
      {"(1X,\"h\",2(I2,\",\"),:,\"+\")", {FArg(1), FArg(2)}, " h 1, 2,\n"},
      {"(1PD15.6,/,(2F8.2))",
       {FArg(1.0), FArg(1.0), FArg(2.0), FArg(3.0)},
       "   1.000000D+00\n   10.00   20.00\n   30.00\n"},
      {"(1X,A,2/,1X,A)", {FArg("a"), FArg("b")}, " a\n\n b\n"},
      {"(1X,I3,2F8.3)", {FArg(1), FArg(2.0), FArg(3.0), FArg(4), FArg(5.0)}, "   1   2.000   3.000\n   4   5.000\n"},
      {"(1X,\"E=\",F10.5,\" eV\")", {FArg(-1.5)}, " E=  -1.50000 eV\n"},
      {"(1X,A,$)", {FArg("prompt")}, " prompt"},
      {"(A,3X,$)", {FArg("ab")}, "ab"},
      {"(A,T10,$)", {FArg("ab")}, "ab"},
      {"(\" total\",I3)", {}, " total\n"},
      {"(1X,3(I2,1X))", {FArg(1), FArg(2), FArg(3), FArg(4)}, "  1  2  3\n 4\n"},
      {"(1X,F8.3,/)", {FArg(1.0), FArg(2.0)}, "    1.000\n\n    2.000\n\n"},
  };
  CheckCases(cases);
}

// The helpers return the bare field with no line end. They follow the same width rules as the
// layouts, including asterisks on overflow.
TEST(FortFormat, SingleDescriptorHelpers) {
  EXPECT_EQ(FmtI(42, 5), "   42");
  EXPECT_EQ(FmtI(0, 3), "  0");
  EXPECT_EQ(FmtI(7, 5, 3), "  007");
  EXPECT_EQ(FmtI(-100000, 6), "******");
  // The smallest long long has a magnitude that does not fit in a long long, so its sign cannot be
  // removed by plain negation. Its 20 characters fill the field exactly.
  EXPECT_EQ(FmtI(std::numeric_limits<long long>::min(), 20), "-9223372036854775808");
  EXPECT_EQ(FmtF(-0.0001, 8, 3), "  -0.000");
  EXPECT_EQ(FmtF(0.5, 4, 3), ".500");
  EXPECT_EQ(FmtF(1e5, 8, 3), "********");
  EXPECT_EQ(FmtE(1234.5, 15, 6), "   0.123450E+04");
  EXPECT_EQ(FmtE(1234.5, 15, 6, 3), "  0.123450E+004");
  // The fourth argument is the number of exponent digits, with 0 for the default form, and the
  // fifth is the scale factor; the sixth below replaces the exponent letter.
  EXPECT_EQ(FmtE(1234.5, 15, 6, 0, 1), "   1.234500E+03");
  EXPECT_EQ(FmtE(1234.5, 15, 6, 0, 0, 'D'), "   0.123450D+04");
  EXPECT_EQ(FmtD(9.99999e104, 15, 6), "   0.999999+105");
  EXPECT_EQ(Fmt1PD(-1234.5, 15, 6), "  -1.234500D+03");
  EXPECT_EQ(Fmt1PD(0.0, 15, 6), "   0.000000D+00");
  EXPECT_EQ(FmtG(0.0, 15, 6), "    0.00000    ");
  EXPECT_EQ(FmtG(0.0999999499, 15, 6), "   0.999999E-01");
  EXPECT_EQ(FmtG(kNaN, 15, 6), "            NaN");
  EXPECT_EQ(FmtA("ab", 5), "   ab");
  EXPECT_EQ(FmtA("abcdef", 3), "abc");
  // Scale factors outside -d < k < d+2 have no valid form.
  EXPECT_EQ(FmtE(1.5, 10, 0), "**********");
  // With d = 6 the scale factor must lie from -5 to 7, so 8 is the first value past the upper
  // limit. In the check above, d = 0 and k = 0 already miss the lower limit.
  EXPECT_EQ(FmtE(1.5, 15, 6, 0, 8), "***************");
}

// The dollar suppresses the line end, so the layout's output can be compared directly with the
// helper's bare field. It also shows that no comma is needed before the dollar.
TEST(FortFormat, EachDescriptorMatchesItsHelper) {
  // Both zeros are here because they differ in the printed sign. NaN can be included since the
  // comparison is between strings, not numbers.
  const double values[] = {0.0, -0.0, 1.0, -0.5, 0.0999999, 123.456, -98765.4321, 1e-7, 3.5e12, 9.99999e104, kNaN};
  for (double v : values) {
    EXPECT_EQ(FFormat("(F12.4$)", {v}), FmtF(v, 12, 4)) << v;
    EXPECT_EQ(FFormat("(E14.6$)", {v}), FmtE(v, 14, 6)) << v;
    EXPECT_EQ(FFormat("(D14.6$)", {v}), FmtD(v, 14, 6)) << v;
    EXPECT_EQ(FFormat("(1PD14.6$)", {v}), Fmt1PD(v, 14, 6)) << v;
    EXPECT_EQ(FFormat("(G14.6$)", {v}), FmtG(v, 14, 6)) << v;
  }
}

// Any value may meet any descriptor; a mismatch is converted or filled with asterisks, field by
// field. The five text values below give 4 + 6 + 10 + 10 + 2 = 32 asterisks.
TEST(FortFormat, ValueConversions) {
  // Integers and logicals to real descriptors are converted.
  EXPECT_EQ(FFormat("(F10.3)", {12}), "    12.000\n");
  EXPECT_EQ(FFormat("(1PD12.4)", {-3}), " -3.0000D+00\n");
  EXPECT_EQ(FFormat("(G12.4)", {5}), "   5.000    \n");
  // Reals to I are truncated toward zero; not-a-number and huge values do not fit.
  EXPECT_EQ(FFormat("(I5)", {2.9}), "    2\n");
  EXPECT_EQ(FFormat("(I5)", {-2.9}), "   -2\n");
  EXPECT_EQ(FFormat("(I5)", {kNaN}), "*****\n");
  EXPECT_EQ(FFormat("(I5)", {1e30}), "*****\n");
  EXPECT_EQ(FFormat("(2I3)", {true, false}), "  1  0\n");
  // Text to a numeric or logical descriptor prints asterisks.
  EXPECT_EQ(FFormat("(I4,F6.2,E10.3,G10.3,L2)", {"a", "b", "c", "d", "e"}), "********************************\n");
  // Numbers to A print their plain text.
  EXPECT_EQ(FFormat("(A,1X,A4,1X,A,1X,A)", {-42, 7, 0.5, true}), "-42    7 0.5 T\n");
  // Logical descriptors take numbers as true when not zero.
  EXPECT_EQ(FFormat("(2L2)", {0, 2.5}), " F T\n");
  // Wider integer kinds.
  EXPECT_EQ(FFormat("(I20)", {9000000000000000000LL}), " 9000000000000000000\n");
  EXPECT_EQ(FFormat("(I5)", {static_cast<unsigned long>(12345)}), "12345\n");
}

// These spellings must parse to the same descriptors as the strict form. In the first check 1P
// still applies to f8.2, which is why 3.0 appears as 30.00.
TEST(FortFormat, LayoutSpelling) {
  // Lower case, blanks, no outer parentheses, missing commas after P and literals.
  EXPECT_EQ(FFormat(" ( 1x , i3 , 1pd12.4 , f8.2 ) ", {1, 2.0, 3.0}), "   1  2.0000D+00   30.00\n");
  EXPECT_EQ(FFormat("1X,I3", {5}), "   5\n");
  // A closing quote, a slash and a P each end an item without a comma, so this reads as 1X, a
  // literal, I2, a new line, a literal, 1P and E10.3.
  EXPECT_EQ(FFormat("(1X'a='I2/' b='1PE10.3)", {3, 0.25}), " a= 3\n b= 2.500E-01\n");
  // The backslash acts like the dollar and leaves the line open.
  EXPECT_EQ(FFormat("(1X,'x',\\)"), " x");
  EXPECT_EQ(FFormat("(1X,2HAB,I2)", {7}), " AB 7\n");
}

// A bad layout yields a message in place of the formatted line, ending in a line end so that later
// output starts on its own line.
TEST(FortFormat, BadLayoutsAreReportedNotFatal) {
  // The entries break different rules: a missing or surplus parenthesis, an unknown letter, a
  // missing decimal count, width or column, an unclosed literal, a zero or negative repeat count,
  // and an exponent width of zero.
  const char* bad[] = {"(I5", "(Q5)", "(F8)", "(I)", "(3X,'abc)", "(I5))", "(0I5)", "(-2I5)", "(T)", "(E10.3E0)"};
  for (const char* lay : bad) {
    const std::string out = FFormat(lay, {1, 2.0});
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(out.rfind("**** bad layout", 0), 0u) << lay << " gave " << out;
    EXPECT_EQ(out.back(), '\n');
  }
}

// Without this rule the leftover values would send the layout back to its start without end, since
// no pass could use one up.
TEST(FortFormat, NoDataDescriptorWithValuesStopsAfterOnePass) {
  EXPECT_EQ(FFormat("(1X,'abc')", {1, 2}), " abc\n");
  EXPECT_EQ(FFormat("(1X,'abc',/)", {1}), " abc\n\n");
}

// The dollar takes effect on the last pass, when no values are left, so the output closes without
// a line end.
TEST(FortFormat, ReversionStartsNewLineEvenAfterDollar) {
  // gfortran keeps such output on one line; a layout that runs out of fields
  // always continues on a new line here.
  EXPECT_EQ(FFormat("(I3,$)", {1, 2, 3}), "  1\n  2\n  3");
}

// A layout's result must not depend on which layouts were formatted before it.
TEST(FortFormat, CachedLayoutsStayCorrect) {
  // Alternate layouts so both the last-used and the keyed cache paths are taken.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(FFormat("(1X,I4)", {i}), "    " + std::to_string(i) + "\n");
    // The same text arrives once as a literal and once in a temporary string, so a layout must be
    // recognised by its characters, not by its address.
    EXPECT_EQ(FFormat("(1X,F6.2)", {i * 1.5}), FFormat(std::string("(1X,F6.2)"), {i * 1.5}));
    EXPECT_EQ(FFormat("(1X,F6.2)", {0.5}), "   0.50\n");
  }
  // Many distinct layouts (more than the cache keeps) still format right.
  for (int w = 1; w <= 5000; ++w) {
    // The widths repeat every 40 steps, but the literal holding w makes each layout distinct. For
    // w = 41 the layout is (I2,'41') and the output is a blank, the value 1 and then 41.
    const std::string lay = "(I" + std::to_string(w % 40 + 1) + ",'" + std::to_string(w) + "')";
    const std::string out = FFormat(lay, {1});
    // ASSERT stops at the first mismatch, which avoids thousands of messages from one fault.
    ASSERT_EQ(out, std::string(static_cast<size_t>(w % 40), ' ') + "1" + std::to_string(w) + "\n") << lay;
  }
}

// Successive writes to one stream must join correctly: the dollar leaves " open" without a line
// end, so "-end" continues the same line.
TEST(FortFormat, WriteAndArgumentContainers) {
  std::ostringstream os;
  FWrite(os, "(1X,A,I3)", {"n=", 5});
  FWrite(os, "(1X,A,$)", {"open"});
  FWrite(os, "(A)", {"-end"});
  const std::vector<FArg> vec = {1.0, 2.0, 3.0};
  FWrite(os, "(3F5.1)", vec);
  // Three values for two fields, so the third moves to a second line; a span has to behave like
  // the vector it views.
  FWrite(os, "(2F5.1)", std::span<const FArg>(vec));
  EXPECT_EQ(os.str(), " n=  5\n open-end\n  1.0  2.0  3.0\n  1.0  2.0\n  3.0\n");
  EXPECT_EQ(FFormat("(3F5.1)", vec), "  1.0  2.0  3.0\n");
  EXPECT_EQ(FFormat("(1X,'only')"), " only\n");
  // Text arguments built from std::string.
  const std::string name = "Ar13";
  EXPECT_EQ(FFormat("(1X,A6,'|')", {name}), "   Ar13|\n");
}

// ---------------------------------------------------------------------------
// Recorded output: data/fortformat/fields.golden holds what the formatter
// prints for edge values (each output in full) and for many pseudo-random
// values (a hash of all outputs per layout). TORVAN_UPDATE_GOLDEN=1 rewrites
// it; any byte that changes fails.

// Powers of ten by repeated multiplication or division: the same doubles on
// every platform.
double TenTo(int p) {
  double r = 1.0;
  // At most one of the two loops runs, depending on the sign of p, and p = 0 gives 1. Powers above
  // 22 and all negative ones collect rounding errors from the repeated steps. The recorded hashes
  // depend on these exact doubles, so a library power function could change them.
  for (int i = 0; i < p; ++i) r *= 10.0;
  for (int i = 0; i > p; --i) r /= 10.0;
  return r;
}

// Values without an ordinary form and a few that reports print often; each
// output is recorded in full.
std::vector<double> NamedReals() {
  // The order and number of these values are part of the recorded output: each gives one line per
  // real layout, and all are fed into the edge hash.
  return {0.0,
          -0.0,
          kNaN,
          -kNaN,
          kInf,
          -kInf,
          std::numeric_limits<double>::denorm_min(),
          -std::numeric_limits<double>::denorm_min(),
          std::numeric_limits<double>::min(),
          std::numeric_limits<double>::max(),
          -std::numeric_limits<double>::max(),
          9.99999e104,
          -9.99999e-105,
          1e12,
          1e22,
          1e23,
          9.2e18,
          1.8446744073709552e19,
          3.4028236692093846e38,
          0.1,
          0.3,
          2.0 / 3.0,
          -1.0 / 3.0,
          M_PI,
          -6664.6521,
          0.41782703400000};
}

// The named values, then rounding cases: exact halves at d decimals (odd
// multiples of 2^-(d+1)) and their neighbours, carries into a new leading
// digit and the limits of the G ranges, exact halves at a number of
// significant digits ((2N+1)/2 times a power of two).
std::vector<double> EdgeReals() {
  // The named values must come first, because RecordedText prints as many leading entries in full
  // as NamedReals returns.
  std::vector<double> v = NamedReals();
  for (int d = 0; d <= 22; ++d) {
    // An odd multiple of this has its last decimal digit, a 5, right after d decimals. For d = 2
    // the unit is 0.125, a tie between 0.12 and 0.13.
    const double half = std::ldexp(1.0, -(d + 1));
    for (double odd : {1.0, 3.0, 5.0, 7.0, 13.0, 2047.0, 123457.0})
      for (double x : {odd * half, -odd * half}) {
        v.push_back(x);
        // The nearest doubles on either side of a tie must round away from it in opposite
        // directions, which fails if digits are cut off before rounding.
        v.push_back(std::nextafter(x, kInf));
        v.push_back(std::nextafter(x, -kInf));
      }
  }
  for (int p = -12; p <= 22; ++p) {
    const double ten = TenTo(p);
    // Each factor times a power of ten sits just under the next digit count. For example, 0.9995
    // times 1000 is about 999.5, which rounds to 1000 at no decimals and needs one more column.
    for (double m : {0.95, 0.995, 0.9995, 0.99995, 0.999995, 0.9999995, 0.99999995, 0.999999995, 0.9999999995,
                     0.99999999995, 0.999999999995, 0.9999999999995})
      for (double x : {m * ten, -m * ten}) {
        v.push_back(x);
        v.push_back(std::nextafter(x, kInf));
        v.push_back(std::nextafter(x, -kInf));
      }
    // The power itself and the double just below it lie on the two sides of the point where the
    // exponent, or the choice of form under G, changes.
    v.push_back(ten);
    v.push_back(std::nextafter(ten, 0.0));
  }
  // For p = 0 this is N + 0.5, so 12345.5 is a tie at five significant digits; other p shift it by
  // powers of two. All factors are small enough for 2N+1 to be exact.
  for (double n : {12345.0, 1234567.0, 123456789.0, 98765432109.0, 1234567890123.0})
    for (int p = -8; p <= 4; ++p) v.push_back(std::ldexp(2.0 * n + 1.0, p - 1));
  return v;
}

// Reals of every kind a report meets: random bit patterns over the whole
// range, random significands at decimal magnitudes 1e-25..1e25, decimal
// inputs of up to 12 decimals, short binary fractions (exact halves at some
// decimal) and their neighbours. mt19937_64 gives the same numbers everywhere.
std::vector<double> RandomReals(size_t n) {
  // The seed is part of the recorded data: another seed changes all the random and row hashes.
  std::mt19937_64 gen(20260101);
  std::vector<double> v;
  v.reserve(n);
  while (v.size() < n) {
    // Each value uses exactly two draws, whichever branch it takes. Using more or fewer in one
    // branch would shift all the values after it.
    const uint64_t r = gen(), s = gen();
    const double sign = (s >> 63) ? -1.0 : 1.0;
    // The top 53 bits fit a double's significand, so the conversion is exact and the fraction lies
    // from 0 up to but not including 1.
    const double frac = static_cast<double>(r >> 11) * 0x1p-53;
    double x = 0.0;
    // The position in the list picks the kind, so each kind gets an equal share and the mix does
    // not depend on the random numbers.
    switch (v.size() % 5) {
      case 0:
        // Raw bits can also give infinities, not-a-number with various payloads and denormals.
        x = std::bit_cast<double>(r);
        break;
      case 1:
        x = sign * (1.0 + 9.0 * frac) * TenTo(static_cast<int>(s % 51) - 25);
        break;
      case 2:
        // An integer of up to 12 digits divided by a power from 1 to 1e12, so the result is the
        // kind of number one would type with at most 12 decimals.
        x = sign * static_cast<double>(r % 1000000000000ULL) / TenTo(static_cast<int>(s % 13));
        break;
      case 3:
        // The shift leaves 40 bits, which convert exactly, and setting the lowest one makes the
        // integer odd. The fraction therefore has exactly as many binary places as the scaling,
        // from 0 to 69.
        x = sign * std::ldexp(static_cast<double>((r >> 24) | 1), -static_cast<int>(s % 70));
        break;
      default:
        x = std::ldexp(static_cast<double>((r >> 24) | 1), -static_cast<int>(s % 70));
        // One step to a neighbouring double moves the short fraction just off its exact decimal
        // ending, up or down by the lowest bit of s.
        x = std::nextafter(sign * x, (s & 1) ? kInf : -kInf);
        break;
    }
    v.push_back(x);
  }
  return v;
}

// The fixed values at the front number 16, the count that RecordedText prints in full; adding or
// removing one means changing that limit too.
std::vector<long long> IntegerValues(size_t n) {
  std::vector<long long> v = {0,
                              1,
                              -1,
                              9,
                              -9,
                              10,
                              -10,
                              99999,
                              -9999,
                              100000,
                              2147483647,
                              -2147483648,
                              1LL << 53,
                              -(1LL << 53),
                              std::numeric_limits<long long>::max(),
                              std::numeric_limits<long long>::min()};
  std::mt19937_64 gen(777);
  while (v.size() < n) {
    const uint64_t r = gen(), s = gen();
    const int digits = static_cast<int>(s % 20);
    // Picks a bound with up to 18 zeros, so 3 gives values from 0 to 999 and 0 gives just zero.
    // Ten to the 19th exceeds a long long, so the largest long long is used there.
    const long long mod = digits >= 19 ? std::numeric_limits<long long>::max() : static_cast<long long>(TenTo(digits));
    // The remainder is taken unsigned because r uses all 64 bits. The result is below mod, so the
    // negation that follows cannot overflow.
    long long x = mod > 0 ? static_cast<long long>(r % static_cast<uint64_t>(mod)) : 0;
    if (s & 1) x = -x;
    v.push_back(x);
  }
  return v;
}

const char* const kRealLayouts[] = {
    "(F22.14)",  "(F20.5)",   "(F20.12)",   "(F15.8)",    "(F15.6)",    "(F12.6)",   "(F12.5)",    "(F10.4)",
    "(F10.2)",   "(F8.3)",    "(F6.2)",     "(F5.2)",     "(F4.3)",     "(F4.0)",    "(F3.0)",     "(F2.0)",
    "(F0.3)",    "(F0.0)",    "(F20.15)",   "(F25.19)",   "(F30.22)",   "(1PF10.3)", "(-2PF10.3)", "(3PF12.1)",
    "(E15.6)",   "(E12.6)",   "(E11.6)",    "(E9.2)",     "(E15.6E3)",  "(E12.4E1)", "(E0.3)",     "(E40.30)",
    "(D15.6)",   "(D24.16)",  "(1PD25.14)", "(1PD22.15)", "(1PD12.4)",  "(1PD10.3)", "(1PD23.15)", "(1PD12.5)",
    "(1PE15.6)", "(2PE15.6)", "(-1PE15.6)", "(ES15.6)",   "(ES10.3E3)", "(ES10.0)",  "(G24.16)",   "(G20.8)",
    "(G16.8)",   "(G15.6)",   "(G12.5)",    "(G12.4)",    "(G10.3)",    "(G14.5)",   "(G25.17)",   "(G5.1)",
    "(1PG15.6)", "(2PG15.6)", "(G15.6E3)",  "(G0.5)",     "(I10)",      "(I3)"};
const char* const kIntegerLayouts[] = {"(I1)",  "(I2)",  "(I3)",  "(I4)", "(I5)",   "(I6)",   "(I7)",
                                       "(I10)", "(I12)", "(I20)", "(I0)", "(I5.3)", "(I3.0)", "(I6.6)"};

// The running hash is passed in and returned, so a chain of calls covers many outputs and depends
// on their order. Reading bytes as unsigned char keeps the result the same whether or not plain
// char is signed.
uint64_t Fnv1a(uint64_t h, std::string_view s) {
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ULL;
  return h;
}

std::string Hex(uint64_t x) {
  // Sixteen digits and the terminating null; the zero padding gives every key and hash the same
  // length.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(x));
  return buf;
}

// The output on one line: the closing line end dropped, inner ones shown as \\n.
std::string OneLine(std::string_view out) {
  std::string s;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '\n')
      s.push_back(out[i]);
    else if (i + 1 < out.size())
      s += "\\n";
  }
  // The bars make leading and trailing blanks visible, which matter in fixed-width fields.
  return "|" + s + "|";
}

// The standard starting value of 64-bit FNV-1a; each hash chain below begins from it.
constexpr uint64_t kFnvStart = 14695981039346656037ULL;

// Builds the whole recorded text from fixed inputs, so two runs with the same formatter give
// identical text. Selected outputs are written out to make a change readable, and hashes cover the
// full sets so that the file stays small.
std::string RecordedText() {
  std::string text;
  const std::vector<double> edge = EdgeReals(), random = RandomReals(20000);
  const size_t shown = NamedReals().size();  // at the head of EdgeReals
  for (const char* lay : kRealLayouts) {
    // Separate hashes for the edge and random sets tell which of them contains a change.
    uint64_t he = kFnvStart, hr = kFnvStart;
    for (size_t i = 0; i < edge.size(); ++i) {
      const std::string out = FFormat(lay, {edge[i]});
      // The bits identify the value exactly, where decimals would confuse neighbouring doubles or
      // the two signs of not-a-number.
      if (i < shown) text += std::string(lay) + " " + Hex(std::bit_cast<uint64_t>(edge[i])) + " " + OneLine(out) + "\n";
      he = Fnv1a(he, out);
    }
    for (double x : random) hr = Fnv1a(hr, FFormat(lay, {x}));
    text += std::string(lay) + " edge " + std::to_string(edge.size()) + " hash " + Hex(he) + " random " +
            std::to_string(random.size()) + " hash " + Hex(hr) + "\n";
  }
  const std::vector<long long> ints = IntegerValues(5000);
  for (const char* lay : kIntegerLayouts) {
    uint64_t h = kFnvStart;
    for (size_t i = 0; i < ints.size(); ++i) {
      const std::string out = FFormat(lay, {ints[i]});
      if (i < 16) text += std::string(lay) + " " + std::to_string(ints[i]) + " " + OneLine(out) + "\n";
      h = Fnv1a(h, out);
    }
    text += std::string(lay) + " integers " + std::to_string(ints.size()) + " hash " + Hex(h) + "\n";
  }
  // Whole rows of the coordinate tables and the optimiser logs.
  const char* const rows[] = {"(A7,1X,3F22.14,5X,I5,5X,3I5,5X,F12.6)", "(A7,1X,I2,2X,3F22.14)",
                              "(1X,I5,1X,1PD12.4,1X,1PD12.4,1X,1PD12.4)", "(1X,I4,2X,A5,2X,3F15.8,G16.8)"};
  for (const char* lay : rows) {
    uint64_t h = kFnvStart;
    // Each row takes four consecutive reals, so the 20000 values make 5000 rows.
    for (size_t i = 0; i + 3 < random.size(); i += 4) {
      // Labels reach six characters, as in Ar1001 for i = 1000: they fit A7 but are cut to Ar100
      // by A5.
      const std::string label = "Ar" + std::to_string(i % 1500 + 1);
      // All four layouts get the same nine values, which match the nine fields of the first one.
      // In the others, text can meet a numeric field and leftover values continue on further
      // lines, so conversion and continuation are recorded as well.
      const std::vector<FArg> args = {label, random[i], random[i + 1], random[i + 2], static_cast<int>(i % 7), 1,
                                      0,     1,         random[i + 3]};
      const std::string out = FFormat(lay, args);
      // The step of four makes this ten rows per layout in full.
      if (i < 40) text += std::string(lay) + " row " + std::to_string(i) + " " + OneLine(out) + "\n";
      h = Fnv1a(h, out);
    }
    text += std::string(lay) + " rows hash " + Hex(h) + "\n";
  }
  return text;
}

// Compares line by line, so a failure names the layout and, for values written in full, the exact
// input.
TEST(FortFormatRecorded, EveryByteAsRecorded) {
  const std::filesystem::path golden = std::filesystem::path(TORVAN_TEST_DATA) / "fortformat" / "fields.golden";
  const std::string text = RecordedText();
  const char* upd = std::getenv("TORVAN_UPDATE_GOLDEN");
  // In update mode the file is replaced and the test ends without comparing anything, so the new
  // file has to be checked by reading its differences.
  if (upd != nullptr && std::string(upd) == "1") {
    std::filesystem::create_directories(golden.parent_path());
    testing_files::WriteFile(golden, text);
    return;
  }
  const std::vector<std::string> want = testing_files::Lines(testing_files::ReadFile(golden)),
                                 got = testing_files::Lines(text);
  size_t shown = 0;
  // Reports at most 20 differing lines, since one change in rounding can alter hundreds. Only the
  // lines both texts have are compared here; the count check after the loop catches a text that is
  // longer or shorter.
  for (size_t i = 0; i < std::min(want.size(), got.size()) && shown < 20; ++i)
    if (got[i] != want[i]) {
      ADD_FAILURE() << "line " << i + 1 << "\n got: " << got[i] << "\nwant: " << want[i];
      ++shown;
    }
  EXPECT_EQ(got.size(), want.size());
}

}  // namespace
}  // namespace torvan
