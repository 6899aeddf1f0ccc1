// Complex expression evaluator: values, codes and console messages, the
// limits of its tables, symbols and assignments.
#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "paropt/evaluator.h"
#include "test_files.h"

namespace torvan {
namespace {

using testing_files::ConsoleCapture;

class Evaluator : public ::testing::Test {
 protected:
  void SetUp() override { ClearSymbolTable(); }
  void TearDown() override { ClearSymbolTable(); }
};

struct Case {
  std::string expr;
  int code;
  double re, im;        // expected value when the code is 0 or 9
  std::string message;  // console text, byte for byte
};

TEST_F(Evaluator, TableOfExpressions) {
  DefineSymbol_R8("E", 10.0);
  DefineSymbol_R8("X", 2.5);
  const double nan = std::nan("");
  const std::vector<Case> cases = {
      // Priorities and associativity.
      {"2^3^2", 0, 512.0, 0.0, ""},
      {"-2^2", 0, -4.0, 0.0, ""},
      {"2*-3", 0, -6.0, 0.0, ""},
      {"8/2/2", 0, 2.0, 0.0, ""},
      {"2-3-4", 0, -5.0, 0.0, ""},
      {" 2 * ( 3 + 4 ) ", 0, 14.0, 0.0, ""},
      // Exponents: the sign after E belongs to a number, not after a name.
      {"1.5E-3*2", 0, 0.003, 0.0, ""},
      {"1.5e+3", 0, 1500.0, 0.0, ""},
      {"E-1", 0, 9.0, 0.0, ""},
      {"PI-3.14159265358979", 0, 0.0, 0.0, ""},
      // A number longer than 24 characters is read whole.
      {"0.00000000000000000000000015", 0, 1.5e-25, 0.0, ""},
      {"pi+Pi-2*PI", 0, 0.0, 0.0, ""},
      {"x*2", 0, 5.0, 0.0, ""},
      // Square roots of negative reals warn; an operand after the warning clears it.
      {"SQRT(-4)", 9, 0.0, 2.0, " Warning: square root of negative real number in expression SQRT(-4)\n\n"},
      {"1+SQRT(-4)", 9, 1.0, 2.0, " Warning: square root of negative real number in expression 1+SQRT(-4)\n\n"},
      {"SQRT(-4)+1", 0, 1.0, 2.0, " Warning: square root of negative real number in expression SQRT(-4)+1\n\n"},
      // Principal values on the negative real axis, whatever the sign of its zero.
      {"(-8)^(1/3)", 0, 1.0, std::sqrt(3.0), ""},
      {"LN(COMPLEX(-1,0.5))", 0, 0.5 * std::log(1.25), std::atan2(0.5, -1.0), ""},
      {"LOG(100)", 0, 2.0, 0.0, ""},
      {"1/COMPLEX(0,1)", 0, 0.0, -1.0, ""},
      {"ABS(COMPLEX(3,4))", 0, 5.0, 0.0, ""},
      {"ANG(I)", 0, std::atan2(1.0, 0.0), 0.0, ""},
      {"REAL(I)", 0, 0.0, 0.0, ""},
      {"IMAG(I)", 0, 1.0, 0.0, ""},
      {"CONJG(COMPLEX(1,2))", 0, 1.0, -2.0, ""},
      {"EXP(0)+COS(0)+SIN(0)+TAN(0)", 0, 2.0, 0.0, ""},
      // Errors.
      {"LN(0)", 8, nan, nan, " Error: negative real or zero argument for natural logarithm in expression LN(0)\n\n"},
      {"LN(-1)", 8, nan, nan, " Error: negative real or zero argument for natural logarithm in expression LN(-1)\n\n"},
      {"LOG(-1)", 8, nan, nan, " Error: negative real or zero argument for base10 logarithm in expression LOG(-1)\n\n"},
      {"1/0", 10, nan, nan, " Error in expression 1/0\n Division by zero\n\n"},
      // PI/2 rounds to a point where the cosine is 6e-17: still the pole of the tangent.
      {"TAN(PI/2)", 14, nan, nan, " Error: argument of tan function a multiple of pi/2 in expression TAN(PI/2)\n\n"},
      {"(1+2", 2, nan, nan, " Error in the evaluation of the expression (1+2\n Parentheses don't match\n\n"},
      {"1+2)", 2, nan, nan, " Error in the evaluation of the expression 1+2)\n Parentheses don't match\n\n"},
      {"1+", 5, nan, nan, " Error in evaluation of expression 1+\n Less than two operands for binary operator  +\n\n"},
      {"-", 6, nan, nan, " Error in expression -\n No operand for unary operator -\n\n"},
      {"SIN()", 7, nan, nan, " Error in expression SIN()\n Missing argument(s) for function SIN\n\n"},
      {"COMPLEX(1)", 7, nan, nan, " Error in expression COMPLEX(1)\n Missing argument(s) for function COMPLEX\n\n"},
      {"1,2", 12, nan, nan, " Error: missing operator in expression 1,2\n\n"},
      {"2(3)", 13, nan, nan, " Error: the function 2 is undefined in the expression 2(3)\n\n"},
      {"SIN", 4, nan, nan, " Error: symbol SIN not in symbol table\n\n"},
      {"1.5e", 3, nan, nan, " Error: number string 1.5e does not correspond to a valid number\n\n"},
      {"3..1", 3, nan, nan, " Error: number string 3..1 does not correspond to a valid number\n\n"},
      {"()", 1, nan, nan, " Error: expression being evaluated is empty\n"},
      {"   ", 1, nan, nan, " Error: expression being evaluated is empty\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr);
    const Complex before(-77.0, -77.0);
    Complex v = before;
    ConsoleCapture cap;
    Evaluate(c.expr, v);
    EXPECT_EQ(EvalError(), c.code);
    EXPECT_EQ(cap.Text(), c.message);
    if (EvalSucceeded(c.code)) {
      EXPECT_NEAR(v.real(), c.re, 1e-12 * std::max(1.0, std::fabs(c.re)));
      EXPECT_NEAR(v.imag(), c.im, 1e-12 * std::max(1.0, std::fabs(c.im)));
    } else {
      EXPECT_EQ(v, before);  // the result is left as it was
    }
  }
  // The value of PI is the decimal 3.14159265358979 itself.
  Complex pi;
  Evaluate("PI-3.14159265358979", pi);
  EXPECT_EQ(pi.real(), 0.0);
}

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

TEST_F(Evaluator, TablesAreNotOverrun) {
  // 255 characters of 1+1+...+1: 128 operands are more than the postfix list holds.
  const std::string sum255 = "1" + Repeat("+1", 127);
  ASSERT_EQ(sum255.size(), 255u);
  // The postfix list holds 100 tokens, the end token included.
  const std::string sum50 = "1" + Repeat("+1", 49), sum51 = "1" + Repeat("+1", 50);
  // 100 nested parentheses fill the operator stack; 101 overflow it.
  const std::string nest100 = Repeat("(", 100) + "1" + Repeat(")", 100);
  const std::string nest101 = Repeat("(", 101) + "1" + Repeat(")", 101);
  const std::vector<Case> cases = {
      {sum255, 15, 0, 0, " Error: too many tokens in expression " + sum255 + "\n\n"},
      {sum51, 15, 0, 0, " Error: too many tokens in expression " + sum51 + "\n\n"},
      {sum50, 0, 50.0, 0, ""},
      {nest100, 0, 1.0, 0, ""},
      {nest101, 15, 0, 0, " Error: operator stack overflow in evaluation of expression\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expr.substr(0, 20));
    Complex v(-1.0, 0.0);
    ConsoleCapture cap;
    Evaluate(c.expr, v);
    EXPECT_EQ(EvalError(), c.code);
    EXPECT_EQ(cap.Text(), c.message);
    EXPECT_EQ(v.real(), c.code == 0 ? c.re : -1.0);
  }
}

TEST_F(Evaluator, KeptPostfixFormRepeatsCodesAndMessages) {
  const CompiledExpression bad("(1+Y");
  const CompiledExpression undefinedY("1+Y");
  for (int pass = 0; pass < 2; ++pass) {
    Complex v;
    ConsoleCapture cap;
    EXPECT_EQ(Evaluate(bad, v), 2);
    EXPECT_EQ(Evaluate(undefinedY, v), 4);
    EXPECT_EQ(cap.Text(),
              " Error in the evaluation of the expression (1+Y\n Parentheses don't match\n\n"
              " Error: symbol Y not in symbol table\n\n");
  }
  // Defined later, the symbol is found; redefined, the new value is used.
  DefineSymbol_R8("y", 2.0);
  Complex v;
  EXPECT_EQ(Evaluate(undefinedY, v), 0);
  EXPECT_EQ(v.real(), 3.0);
  DefineSymbol_R8("Y", 5.0);
  EXPECT_EQ(Evaluate(undefinedY, v), 0);
  EXPECT_EQ(v.real(), 6.0);
  // Numbers alone are evaluated once, when converted, unless that prints a message.
  EXPECT_TRUE(CompiledExpression("-0.3314349523").constant());
  EXPECT_TRUE(CompiledExpression("2^3^2*EXP(0)").constant());
  {
    ConsoleCapture cap;
    for (const char* e : {"1/0", "SQRT(-4)+1", "()", "X+1"}) EXPECT_FALSE(CompiledExpression(e).constant()) << e;
    EXPECT_EQ(cap.Text(), "");  // converting prints nothing
  }
  // A cleared table forgets the position found before.
  ClearSymbolTable();
  {
    ConsoleCapture cap;
    EXPECT_EQ(Evaluate(undefinedY, v), 4);
  }
}

TEST_F(Evaluator, SymbolNamesAndTheFullTable) {
  const std::string name24(24, 'A'), name25(25, 'A');
  {
    ConsoleCapture cap;
    DefineSymbol_R8(name25, 1.0);
    EXPECT_EQ(EvalError(), 11);
    DefineSymbol_R8("1X", 1.0);
    EXPECT_EQ(EvalError(), 11);
    EXPECT_EQ(cap.Text(),
              " Error: symbol " + name25 + " has improper format\n\n Error: symbol 1X has improper format\n\n");
  }
  DefineSymbol_I4(name24, 7);
  EXPECT_EQ(EvalError(), 0);
  Complex v(-1.0, 0.0);
  {
    // 25 characters whose first 24 name a symbol: not a name at all.
    ConsoleCapture cap;
    Evaluate(name25 + "+1", v);
    EXPECT_EQ(EvalError(), 11);
    EXPECT_EQ(cap.Text(), " Error: symbol " + name25 + " has incorrect format\n\n");
    EXPECT_EQ(v.real(), -1.0);
  }
  Evaluate(name24 + "+1", v);
  EXPECT_EQ(v.real(), 8.0);

  // PI, I and the symbol above are 3 entries; 97 more fill the table.
  for (int k = 0; k < 97; ++k) {
    DefineSymbol_R8("S" + std::to_string(k), k);
    ASSERT_EQ(EvalError(), 0) << k;
  }
  EXPECT_EQ(Symbols().NSymbols, MaxSymbols);
  {
    ConsoleCapture cap;
    DefineSymbol_R8("ONEMORE", 1.0);
    EXPECT_EQ(EvalError(), 16);
    EXPECT_EQ(cap.Text(), " Error: symbol table is full, symbol ONEMORE not defined\n\n");
  }
  // Existing names can still be redefined, PI among them.
  DefineSymbol_R8("pi", 3.0);
  EXPECT_EQ(EvalError(), 0);
  Evaluate("PI+S96", v);
  EXPECT_EQ(v.real(), 99.0);
}

TEST_F(Evaluator, Assignments) {
  EvaluateAssignment("EDIFF = 2*3");
  double x = 0.0;
  GetSymbol_R8("ediff", x);
  EXPECT_EQ(x, 6.0);
  {
    ConsoleCapture cap;
    // A failing expression keeps the old value.
    EvaluateAssignment("EDIFF=1/0");
    EXPECT_EQ(EvalError(), 10);
    // A second "=" defines nothing, even where the first part would evaluate.
    DefineSymbol_R8("B", 4.0);
    EvaluateAssignment("A=B=3");
    EXPECT_EQ(EvalError(), 17);
    // Without "=" the expression is blank.
    EvaluateAssignment("C");
    EXPECT_EQ(EvalError(), 1);
    EXPECT_EQ(cap.Text(),
              " Error in expression 1/0\n Division by zero\n\n"
              " Error: more than one = in assignment A=B=3\n\n"
              " Error: expression being evaluated is empty\n");
  }
  GetSymbol_R8("EDIFF", x);
  EXPECT_EQ(x, 6.0);
  for (const char* undefinedName : {"A", "C"}) {
    ConsoleCapture cap;
    Complex v;
    GetSymbol(undefinedName, v);
    EXPECT_EQ(EvalError(), 4) << undefinedName;
  }
  // A kept assignment defines its name again at every run.
  const CompiledAssignment save("E0=E");
  DefineSymbol_R8("E", -1.5);
  save.Run();
  DefineSymbol_R8("E", -2.5);
  save.Run();
  GetSymbol_R8("E0", x);
  EXPECT_EQ(x, -2.5);
  EvaluateAndDefine("F0", "E0*2");
  GetSymbol_R8("F0", x);
  EXPECT_EQ(x, -5.0);
}

TEST_F(Evaluator, ConversionsAndListing) {
  int32_t n4 = 0;
  int64_t n8 = 0;
  Evaluate_I4("2.5", n4);
  Evaluate_I8("-2.5", n8);
  EXPECT_EQ(n4, 3);
  EXPECT_EQ(n8, -3);
  float r4 = 0.0f;
  std::complex<float> c8;
  Evaluate_R4("1/4", r4);
  Evaluate_C8("COMPLEX(1,-2)", c8);
  EXPECT_EQ(r4, 0.25f);
  EXPECT_EQ(c8, std::complex<float>(1.0f, -2.0f));
  DefineSymbol_C8("Z", {3.0f, 4.0f});
  DefineSymbol_I8("K", -7);
  DefineSymbol_R4("Q", 0.5f);
  GetSymbol_I4("Q", n4);  // 0.5 rounds away from zero
  GetSymbol_I8("K", n8);
  GetSymbol_R4("Z", r4);
  GetSymbol_C8("Z", c8);
  EXPECT_EQ(n4, 1);
  EXPECT_EQ(n8, -7);
  EXPECT_EQ(r4, 3.0f);
  EXPECT_EQ(c8, std::complex<float>(3.0f, 4.0f));
  Complex v;
  ExprToken t;
  t.type = 'S';
  t.text = "12.5";
  t.operand = ExprToken::Operand::Number;
  t.number = 12.5;
  EXPECT_EQ(OperandValue(t, v), 0);
  EXPECT_EQ(v, Complex(12.5, 0.0));

  ClearSymbolTable();
  DefineSymbol("W", Complex(-1.5e-3, 1234567.0));
  ConsoleCapture cap;
  ListVariables();
  EXPECT_EQ(cap.Text(),
            " VARIABLE LIST:\n"
            " PI =                (3.1415926535897900,0.0000000000000000)\n"
            " I =                (0.0000000000000000,1.0000000000000000)\n"
            " W =         (-1.50000000000000003E-003,1234567.0000000000)\n");
}

TEST_F(Evaluator, TokenizerSteps) {
  TokenizerState ts{"F(-1.5E+2*X)", false};
  std::string seen;
  for (ExprToken t = NextToken(ts); t.type != 'E'; t = NextToken(ts)) seen += std::string(1, t.type) + t.text + " ";
  EXPECT_EQ(seen, "FF L( U- S1.5E+2 B* SX R) ");
}

}  // namespace
}  // namespace torvan
