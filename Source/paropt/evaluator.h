// Complex expression evaluator with a run-wide table of named values.
//
// An expression is converted from infix to postfix with an operator stack
// (shunting yard) and evaluated on a value stack; all arithmetic is complex.
// Operands are symbol names (case-insensitive, first character a letter, at
// most 24 characters) or numbers; the operators are + - * / ^ and the unary
// signs; the functions SIN COS TAN SQRT ABS LN LOG EXP COMPLEX CONJG ANG REAL
// IMAG. Errors are reported by a code (EvalError) and by messages on the
// console:
//   0 success            1 empty expression      2 parentheses don't match
//   3 bad number         4 symbol not defined    5 binary operator lacks operands
//   6 unary operator lacks its operand           7 function lacks arguments
//   8 logarithm of a non-positive real           9 warning: square root of a
//   negative real (the value is still delivered) 10 division by zero
//   11 badly formed symbol name   12 missing operator   13 unknown function
//   14 tangent at a multiple of pi/2
//   15 more than 100 operators, values or postfix tokens
//   16 symbol table full       17 assignment with more than one "="
// After an error the result argument is left as it was.
//
// CompiledExpression keeps the postfix form of one expression, so that an
// expression evaluated again and again is converted once; its evaluation
// gives the codes and messages of a fresh conversion.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torvan {

using Complex = std::complex<double>;

inline constexpr int MaxSymbols = 100;    // entries of the symbol table
inline constexpr int MaxExprItems = 100;  // operator stack, postfix list, value stack
inline constexpr int SymNameLen = 24;

inline constexpr int EvalEmpty = 1;
inline constexpr int EvalParentheses = 2;
inline constexpr int EvalBadNumber = 3;
inline constexpr int EvalUndefined = 4;
inline constexpr int EvalBinaryOperands = 5;
inline constexpr int EvalUnaryOperand = 6;
inline constexpr int EvalArguments = 7;
inline constexpr int EvalLogarithm = 8;
inline constexpr int EvalSqrtWarning = 9;
inline constexpr int EvalDivideByZero = 10;
inline constexpr int EvalSymbolFormat = 11;
inline constexpr int EvalMissingOperator = 12;
inline constexpr int EvalUnknownFunction = 13;
inline constexpr int EvalTangent = 14;
inline constexpr int EvalTooLong = 15;
inline constexpr int EvalTableFull = 16;
inline constexpr int EvalAssignment = 17;

// True for the codes after which a value was delivered (0 and the warning 9).
constexpr bool EvalSucceeded(int code) { return code == 0 || code == EvalSqrtWarning; }

// Run-wide named values. Entries are never removed; PI and I are entered by
// the first call that finds the table empty.
struct SymbolTable {
  int NSymbols = 0;
  std::array<std::string, MaxSymbols> SymName{};  // upper case, trimmed
  std::array<Complex, MaxSymbols> SymValue{};
  uint32_t generation = 0;  // changes when the table is cleared (cached positions expire)
};

SymbolTable& Symbols();
// Result code of the last Evaluate, GetSymbol or DefineSymbol.
int EvalError();
// Empties the table (a new run).
void ClearSymbolTable();

// One token: E end, S operand, F function, B binary operator, U unary sign,
// L "(", R ")", D ",". Operators on the stack carry their stack priority.
struct ExprToken {
  char type = 'E';
  std::string text;
  int prio = 0;
  // Prepared operand (S): a symbol (name upper-cased), a number, or a text
  // that reads as no number.
  enum class Operand : uint8_t { Symbol, Number, BadNumber } operand = Operand::Symbol;
  std::string name;
  double number = 0.0;
  int func = -1;             // F: index in the function table, -1 unknown
  mutable int symSlot = -1;  // S symbol: position found last time
  mutable uint32_t symGen = 0;
};

// Tokenizer state: the rest of the work copy and whether the previous token
// was an operand or ")".
struct TokenizerState {
  std::string rest;
  bool afterOperand = false;
};

class CompiledExpression {
 public:
  CompiledExpression() = default;
  explicit CompiledExpression(std::string_view expr);

  const std::string& text() const { return expr_; }
  // 0, or the code of a failed conversion (1, 2, 15).
  int conversionCode() const { return code_; }
  const std::vector<ExprToken>& postfix() const { return postfix_; }
  // True when the expression holds numbers only and evaluates without a
  // message: its value is then kept.
  bool constant() const { return constant_; }

 private:
  friend int Evaluate(const CompiledExpression& ce, Complex& value);
  void Fail(int code, int message);
  void PrintConversionMessage() const;
  void FoldConstant();

  std::string expr_;  // as passed, trailing blanks removed
  int code_ = 0;
  int message_ = 0;  // which message the failed conversion prints
  std::vector<ExprToken> postfix_;
  bool constant_ = false;
  Complex value_;
};

// Evaluates; sets EvalError and returns it; value is written only on success.
int Evaluate(const CompiledExpression& ce, Complex& value);
void Evaluate(std::string_view expr, Complex& value);
void Evaluate_R8(std::string_view expr, double& x);
void Evaluate_C8(std::string_view expr, std::complex<float>& value);
void Evaluate_R4(std::string_view expr, float& x);
void Evaluate_I4(std::string_view expr, int32_t& n);  // real part rounded, halves away from zero
void Evaluate_I8(std::string_view expr, int64_t& n);

void GetSymbol(std::string_view name, Complex& value);
void GetSymbol_C8(std::string_view name, std::complex<float>& value);
void GetSymbol_R8(std::string_view name, double& x);
void GetSymbol_R4(std::string_view name, float& x);
void GetSymbol_I8(std::string_view name, int64_t& n);
void GetSymbol_I4(std::string_view name, int32_t& n);

void DefineSymbol(std::string_view name, Complex value);
void DefineSymbol_C8(std::string_view name, std::complex<float> value);
void DefineSymbol_R8(std::string_view name, double x);
void DefineSymbol_R4(std::string_view name, float x);
void DefineSymbol_I8(std::string_view name, int64_t n);
void DefineSymbol_I4(std::string_view name, int32_t n);
// DefineSymbol through a remembered position (slot, -1 at first): the
// definition of a name that is defined again and again.
void DefineSymbolCached(std::string_view name, Complex value, int& slot, uint32_t& gen);

// NAME=expression, split at "=": the expression is evaluated and NAME
// defined with its value when the evaluation succeeds.
class CompiledAssignment {
 public:
  CompiledAssignment() = default;
  explicit CompiledAssignment(std::string_view line);
  const std::string& line() const { return line_; }
  const std::string& name() const { return name_; }
  const CompiledExpression& expression() const { return expr_; }
  // Evaluates and defines; returns the code.
  int Run() const;

 private:
  std::string line_, name_;
  int nargs_ = 0;
  CompiledExpression expr_;
  mutable int slot_ = -1;
  mutable uint32_t gen_ = 0;
};

void EvaluateAssignment(std::string_view line);
void EvaluateAndDefine(std::string_view name, std::string_view expr);

// Value of one operand token (symbol or number); returns the code (0, 3, 4, 11).
int OperandValue(const ExprToken& token, Complex& value);
// The next token of the work copy.
ExprToken NextToken(TokenizerState& ts);
// Pushes an operator after moving to the postfix list every operator whose
// stack priority is at least the token's input priority.
enum class PushResult { Pushed, PostfixFull, StackFull };
PushResult PushOperator(std::vector<ExprToken>& stack, std::vector<ExprToken>& postfix, ExprToken token);
// " VARIABLE LIST:" and one line per symbol on the console.
void ListVariables();

}  // namespace torvan
