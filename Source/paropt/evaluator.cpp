/*
 * Turns infix text into a postfix token list and runs that list on a stack of complex values,
 * reading and writing named values in the one symbol table held in gFit. Conversion goes from
 * NextToken through PushOperator to the postfix list, which ends in an end token; a list made only
 * of numbers is evaluated once at that point and its value kept. Evaluate then reports a stored
 * conversion error, returns the kept value, or walks the list. Conversion errors are held back
 * until evaluation, so a bad expression can be compiled silently and gives its message at each
 * Evaluate. The result code also stays in gFit.EvalError, which the next evaluation, lookup or
 * definition overwrites, so it must be read at once.
 */
#include "paropt/evaluator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "control/constants.h"
#include "control/strutil.h"
#include "control/text.h"
#include "control/units.h"
#include "paropt/state.h"

namespace torvan {
namespace {

constexpr double kPoleTol = 1e-14;  // relative distance from a pole of TAN that counts as the pole
// An operand or function name runs up to the next of these characters. The comma counts as one of
// them because it separates function arguments.
constexpr std::string_view kOperatorChars = "+-*/^(),";

// Message kinds of a failed conversion.
enum ConversionMessage { MsgNone, MsgEmpty, MsgParentheses, MsgTooManyTokens, MsgOperatorOverflow };

std::string TrimTrailing(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return std::string(s.substr(0, e));
}

// Only leading blanks are dropped here; trailing ones stay part of the name. GetSymbol therefore
// runs TrimTrailing before it calls this.
std::string UpperTrimmed(std::string_view s) {
  std::string u(s);
  UpperCase(u);
  size_t b = 0;
  while (b < u.size() && u[b] == ' ') ++b;
  return u.substr(b);
}

// Console message: every line begins with one blank; an empty line follows
// unless told otherwise.
void Message(std::initializer_list<std::string_view> lines, bool emptyAfter = true) {
  // The count goes up even when printing is off: FoldConstant compares it before and after its
  // silent trial run to learn whether a message would have appeared.
  ++gFit.EvalMessages;
  if (gFit.EvalQuiet) return;
  std::ostream& os = Console();
  for (std::string_view l : lines) os << ' ' << ShownText(l) << '\n';
  if (emptyAfter) os << '\n';
}

void EnterConstants() {
  SymbolTable& t = gFit.sym;
  if (t.NSymbols != 0) return;
  t.SymName[0] = "PI";
  t.SymValue[0] = Complex(kPi15, 0.0);
  t.SymName[1] = "I";
  t.SymValue[1] = Complex(0.0, 1.0);
  t.NSymbols = 2;
}

// Linear search that compares exactly, so the caller must pass the name already upper-cased. A
// position found stays valid until ClearSymbolTable, because entries are not removed one by one.
int FindSymbol(std::string_view upperName) {
  const SymbolTable& t = gFit.sym;
  for (int i = 0; i < t.NSymbols; ++i)
    if (t.SymName[i] == upperName) return i;
  return -1;
}

bool WellFormedName(std::string_view upperName) {
  // Only the first character and the length are checked; what follows the first letter is not
  // restricted here.
  return !upperName.empty() && IsLetter(upperName[0]) && upperName.size() <= static_cast<size_t>(SymNameLen);
}

// DefineSymbol; returns the position of the entry, -1 when nothing was defined.
int DefineAt(std::string_view name, Complex value) {
  gFit.EvalError = 0;
  EnterConstants();
  const std::string u = UpperTrimmed(name);
  if (!WellFormedName(u)) {
    gFit.EvalError = EvalSymbolFormat;
    Message({"Error: symbol " + u + " has improper format"});
    return -1;
  }
  SymbolTable& t = gFit.sym;
  int k = FindSymbol(u);
  if (k < 0) {
    if (t.NSymbols >= MaxSymbols) {
      gFit.EvalError = EvalTableFull;
      Message({"Error: symbol table is full, symbol " + u + " not defined"});
      return -1;
    }
    k = t.NSymbols++;
    t.SymName[k] = u;
  }
  t.SymValue[k] = value;
  return k;
}

// Value of a symbol named by the trimmed text name (u: the same upper-cased);
// the remembered position is tried first.
int SymbolValue(std::string_view name, std::string_view u, Complex& value, int* slot, uint32_t* gen) {
  const SymbolTable& t = gFit.sym;
  // The generation test rejects a position remembered from before the table was cleared, and the
  // initial slot of -1 sends the first use to the search. On a hit the name is neither checked nor
  // compared.
  if (slot && *gen == t.generation && *slot >= 0 && *slot < t.NSymbols) {
    value = t.SymValue[*slot];
    return 0;
  }
  if (name.empty() || !IsLetter(name[0]) || name.size() > static_cast<size_t>(SymNameLen)) {
    Message({"Error: symbol " + std::string(name) + " has incorrect format"});
    return EvalSymbolFormat;
  }
  const int k = FindSymbol(u);
  if (k < 0) {
    Message({"Error: symbol " + std::string(name) + " not in symbol table"});
    return EvalUndefined;
  }
  // The position is remembered, not the value, so a symbol redefined between two evaluations is
  // read with its new value.
  if (slot) {
    *slot = k;
    *gen = t.generation;
  }
  value = t.SymValue[k];
  return 0;
}

// A zero imaginary part taken as +0, so that the branch cuts give principal
// values on the negative real axis whatever the sign of that zero.
Complex Principal(Complex z) { return z.imag() == 0.0 ? Complex(z.real(), 0.0) : z; }

Complex Divide(Complex a, Complex b) {
  // Multiplies a by the conjugate of b and divides by |b| squared: (1+2i)/(3+4i) has g = 1/25 and
  // gives 11/25 + 2/25 i = 0.44+0.08i. A zero b must be ruled out by the caller, as the "/"
  // operator and TAN do.
  const double g = 1.0 / (b.real() * b.real() + b.imag() * b.imag());
  return {g * (a.real() * b.real() + a.imag() * b.imag()), g * (a.imag() * b.real() - a.real() * b.imag())};
}

// The position of a name here is the value of its enumerator in Function below, and PrepareToken
// stores that index in the token. Both lists must be changed together and in the same order.
constexpr std::array<std::string_view, 13> kFunctions = {"SIN", "COS",     "TAN",   "SQRT", "ABS",  "LN",  "LOG",
                                                         "EXP", "COMPLEX", "CONJG", "ANG",  "REAL", "IMAG"};
enum Function { FSin, FCos, FTan, FSqrt, FAbs, FLn, FLog, FExp, FComplex, FConjg, FAng, FReal, FImag };

int InputPriority(const ExprToken& t) {
  // A waiting operator is moved out when its stack priority is at least this value. Equal values
  // group to the left: 8-3-2 is (8-3)-2 = 3. "^" enters with 4 but waits with 3, so it groups to
  // the right: 2^3^2 is 2^9 = 512.
  if (t.type == 'B') return (t.text == "+" || t.text == "-") ? 1 : (t.text == "^" ? 4 : 2);
  return 4;  // F, U, L
}

int StackPriority(const ExprToken& t) {
  // A unary sign waits with 3, below the 4 of an incoming "^" but above "*": -2^2 is -(2^2) = -4,
  // while -2*3 is (-2)*3. "(" and function names wait with 0, below every input priority, so no
  // operator can push them out; ")" or the end of the text does that.
  if (t.type == 'B') return (t.text == "+" || t.text == "-") ? 1 : (t.text == "^" ? 3 : 2);
  if (t.type == 'U') return 3;
  return 0;  // F, L
}

// The operand and function tokens are read once, when they are converted.
void PrepareToken(ExprToken& t) {
  if (t.type == 'S') {
    if (IsLetter(t.text[0])) {
      t.operand = ExprToken::Operand::Symbol;
      t.name = UpperTrimmed(t.text);
    } else {
      int ios = 0;
      double x = 0.0;
      StringToReal8(t.text, x, ios);
      // Text that is no number is only marked here. OperandValue reports it when the token is
      // evaluated, so conversion itself still succeeds.
      t.operand = ios == 0 ? ExprToken::Operand::Number : ExprToken::Operand::BadNumber;
      t.number = x;
    }
  } else if (t.type == 'F') {
    const std::string u = UpperTrimmed(t.text);
    // An unknown name keeps -1 and ends in the default case of ApplyFunction, which reports it at
    // evaluation.
    t.func = -1;
    for (size_t k = 0; k < kFunctions.size(); ++k)
      if (kFunctions[k] == u) t.func = static_cast<int>(k);
  }
}

// Applies function token f to the value stack; returns the code.
int ApplyFunction(const ExprToken& f, Complex* vs, int& n, const std::string& expr) {
  if (n < 1) {
    Message({"Error in expression " + expr, "Missing argument(s) for function " + TrimTrailing(f.text)});
    return EvalArguments;
  }
  const Complex z = vs[--n];
  Complex r;
  int code = 0;
  switch (f.func) {
    case FSin:
      r = std::sin(z);
      break;
    case FCos:
      r = std::cos(z);
      break;
    case FTan: {
      const Complex c = std::cos(z);
      // PI holds 15 digits: a cosine below 1e-14 of the argument is 0 to that precision, so that
      // TAN(PI/2) is the pole and not 6.2e14.
      if (std::abs(c) <= kPoleTol * std::max(1.0, std::abs(z))) {
        Message({"Error: argument of tan function a multiple of pi/2 in expression " + expr});
        return EvalTangent;
      }
      r = Divide(std::sin(z), c);
      break;
    }
    case FSqrt:
      // This is only a warning: the root is still computed and pushed, and RunPostfix goes on with
      // it. SQRT(-4) gives 2i.
      if (z.real() < 0.0 && z.imag() == 0.0) {
        Message({"Warning: square root of negative real number in expression " + expr});
        code = EvalSqrtWarning;
      }
      r = std::sqrt(Principal(z));
      break;
    case FAbs:
      r = Complex(std::abs(z), 0.0);
      break;
    case FLn:
    case FLog:
      // Only arguments on the real axis are refused. A negative real part with a nonzero imaginary
      // part has an ordinary complex logarithm.
      if (z.real() <= 0.0 && z.imag() == 0.0) {
        Message({f.func == FLn ? "Error: negative real or zero argument for natural logarithm in expression " + expr
                               : "Error: negative real or zero argument for base10 logarithm in expression " + expr});
        return EvalLogarithm;
      }
      r = std::log(Principal(z));
      if (f.func == FLog) r = Complex(r.real() / kLn10_15, r.imag() / kLn10_15);
      break;
    case FExp:
      r = std::exp(z);
      break;
    case FComplex:
      // z is the second argument, since the last one pushed is popped first. Only the real parts
      // are used: COMPLEX(1,2) takes z = 2, then pops 1, and gives 1+2i.
      if (n < 1) {
        Message({"Error in expression " + expr, "Missing argument(s) for function " + TrimTrailing(f.text)});
        return EvalArguments;
      }
      r = Complex(vs[--n].real(), z.real());
      break;
    case FConjg:
      r = Complex(z.real(), -z.imag());
      break;
    case FAng:
      // The angle is in radians, from -pi to pi.
      r = Complex(std::atan2(z.imag(), z.real()), 0.0);
      break;
    case FReal:
      r = Complex(z.real(), 0.0);
      break;
    case FImag:
      r = Complex(z.imag(), 0.0);
      break;
    default:
      Message({"Error: the function " + UpperTrimmed(f.text) + " is undefined in the expression " + expr});
      return EvalUnknownFunction;
  }
  // At least one argument has been popped by now, so the result always has room on the stack.
  vs[n++] = r;
  return code;
}

// List-directed form of a real: 17 significant digits, fixed notation for
// magnitudes from 0.1 below 1e17, otherwise an exponent of three digits.
std::string ListDirectedReal(double x) {
  char buf[64];
  const double a = std::fabs(x);
  if (a == 0.0 || (a >= 0.1 && a < 1e17)) {
    // Counts the digits before the point so that the decimals fill up to 17: 123.456 has 3 and
    // gets 14 decimals, 0.5 has 0 and gets 17. From 1e16 on no decimals are left, and the point is
    // added by hand below.
    const int before = a < 1.0 ? 0 : static_cast<int>(std::floor(std::log10(a))) + 1;
    const int decimals = a == 0.0 ? 16 : 17 - before;
    std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
    std::string s = buf;
    if (decimals == 0) s += '.';
    return s;
  }
  std::snprintf(buf, sizeof buf, "%.17E", x);
  std::string s = buf;
  const size_t e = s.find('E');
  const std::string mant = s.substr(0, e);
  const char sign = s[e + 1];
  // printf writes at least two exponent digits, so E-05 is padded to E-005.
  std::string digits = s.substr(e + 2);
  while (digits.size() < 3) digits = "0" + digits;
  return mant + "E" + sign + digits;
}

}  // namespace

SymbolTable& Symbols() { return gFit.sym; }
int EvalError() { return gFit.EvalError; }

void ClearSymbolTable() {
  gFit.sym = SymbolTable{};
  // The counter lives outside the table because the line above resets the table's own generation
  // to 0. A new number makes every remembered position fail its test and be looked up by name
  // again.
  gFit.sym.generation = ++gFit.TableGenerations;
  gFit.EvalError = 0;
}

// ---------------------------------------------------------------- conversion

ExprToken NextToken(TokenizerState& ts) {
  ExprToken t;
  std::string& rest = ts.rest;
  if (rest.empty()) {
    t.type = 'E';
    t.text = "#";
    return t;
  }
  // Expects text without blanks. The first operator character decides the token: at position 0 it
  // is the token itself, "(" after some text makes that text a function name, and otherwise the
  // text before it is an operand.
  const size_t p = rest.find_first_of(kOperatorChars);
  if (p == std::string::npos) {
    t.type = 'S';
    t.text = rest;
    rest.clear();
    ts.afterOperand = true;
    return t;
  }
  const char c = rest[p];
  if (p == 0) {
    t.text = std::string(1, c);
    rest.erase(0, 1);
    switch (c) {
      case '+':
      case '-':
        // A sign is binary only after an operand or ")". At the start, or after another operator,
        // "(" or ",", it is unary, so 2*-3 is accepted.
        t.type = ts.afterOperand ? 'B' : 'U';
        break;
      case '(':
        t.type = 'L';
        break;
      case ')':
        t.type = 'R';
        break;
      case ',':
        t.type = 'D';
        break;
      default:
        t.type = 'B';
        break;
    }
    ts.afterOperand = c == ')';
    return t;
  }
  // The "(" stays in the rest and becomes the next token, so a function token is always followed
  // by L. Any text counts as a name here: 2(3) calls an unknown function "2" and fails at
  // evaluation.
  if (c == '(') {
    t.type = 'F';
    t.text = rest.substr(0, p);
    rest.erase(0, p);
    ts.afterOperand = false;
    return t;
  }
  size_t end = p;
  // In 1.5E-3*X the "-" follows an E in text that starts with a digit, so the operand extends to
  // the "*" and reads 1.5E-3. E-3 starts with a letter and stays symbol E minus 3.
  if ((c == '+' || c == '-') && !IsLetter(rest[0]) && (rest[p - 1] == 'E' || rest[p - 1] == 'e')) {
    // The sign belongs to the exponent of a number.
    end = rest.find_first_of(kOperatorChars, p + 1);
    if (end == std::string::npos) end = rest.size();
  }
  t.type = 'S';
  t.text = rest.substr(0, end);
  rest.erase(0, end);
  ts.afterOperand = true;
  return t;
}

namespace {

// Appends to the postfix list; false when it is full.
bool AppendPostfix(std::vector<ExprToken>& postfix, ExprToken t) {
  if (static_cast<int>(postfix.size()) >= MaxExprItems) return false;
  postfix.push_back(std::move(t));
  return true;
}

// Moves the top of the operator stack to the postfix list.
bool MoveTop(std::vector<ExprToken>& stack, std::vector<ExprToken>& postfix) {
  ExprToken t = std::move(stack.back());
  stack.pop_back();
  return AppendPostfix(postfix, std::move(t));
}

}  // namespace

PushResult PushOperator(std::vector<ExprToken>& stack, std::vector<ExprToken>& postfix, ExprToken token) {
  const int in = InputPriority(token);
  // Operators are moved out before the token's own priority is set, since the comparison needs its
  // input priority and the stack its stack priority.
  while (!stack.empty() && stack.back().prio >= in)
    if (!MoveTop(stack, postfix)) return PushResult::PostfixFull;
  if (static_cast<int>(stack.size()) >= MaxExprItems) return PushResult::StackFull;
  token.prio = StackPriority(token);
  stack.push_back(std::move(token));
  return PushResult::Pushed;
}

void CompiledExpression::Fail(int code, int message) {
  // Conversion prints nothing; the code and message kind are kept for Evaluate, which tests the
  // code before it touches the emptied postfix list.
  code_ = code;
  message_ = message;
  postfix_.clear();
}

void CompiledExpression::PrintConversionMessage() const {
  switch (message_) {
    case MsgEmpty:
      Message({"Error: expression being evaluated is empty"}, false);
      break;
    case MsgParentheses:
      Message({"Error in the evaluation of the expression " + expr_, "Parentheses don't match"});
      break;
    case MsgTooManyTokens:
      Message({"Error: too many tokens in expression " + expr_});
      break;
    case MsgOperatorOverflow:
      Message({"Error: operator stack overflow in evaluation of expression"});
      break;
    default:
      break;
  }
}

CompiledExpression::CompiledExpression(std::string_view expr) : expr_(TrimTrailing(expr)) {
  if (expr_.find_first_not_of(' ') == std::string::npos) {
    Fail(EvalEmpty, MsgEmpty);
    return;
  }
  // From here operands go straight to the postfix list and operators wait on the stack. 2*(3+4)^2
  // becomes 2 3 4 + 2 ^ *, which evaluates to 2*49 = 98.
  std::string work(expr);
  RemoveBlanks(work);
  TokenizerState ts{work, false};
  std::vector<ExprToken> stack;
  stack.reserve(MaxExprItems);
  postfix_.reserve(MaxExprItems);
  bool unmatched = false;
  for (;;) {
    ExprToken t = NextToken(ts);
    if (t.type == 'E') break;
    bool ok = true;
    int overflow = MsgTooManyTokens;
    switch (t.type) {
      case 'S':
        PrepareToken(t);
        ok = AppendPostfix(postfix_, std::move(t));
        break;
      case 'R':
        while (ok && !stack.empty() && stack.back().type != 'L') ok = MoveTop(stack, postfix_);
        if (!ok) break;
        if (stack.empty()) {
          // Only noted, not returned at once, so an expression that is also too long reports that
          // error instead.
          unmatched = true;
        } else {
          stack.pop_back();
          // A function waiting under the "(" is moved out now, after its arguments, which is the
          // order ApplyFunction needs.
          if (!stack.empty() && stack.back().type == 'F') ok = MoveTop(stack, postfix_);
        }
        break;
      case 'D':
        while (ok && !stack.empty() && stack.back().type != 'L') ok = MoveTop(stack, postfix_);
        break;
      default: {  // U, B, L, F
        PrepareToken(t);
        const PushResult r = PushOperator(stack, postfix_, std::move(t));
        ok = r == PushResult::Pushed;
        if (r == PushResult::StackFull) overflow = MsgOperatorOverflow;
        break;
      }
    }
    if (!ok) {
      Fail(EvalTooLong, overflow);
      return;
    }
  }
  // A "(" that was never closed is moved out as well, and the scan for L tokens below finds it.
  while (!stack.empty())
    if (!MoveTop(stack, postfix_)) {
      Fail(EvalTooLong, MsgTooManyTokens);
      return;
    }
  ExprToken end;
  end.text = "#";
  // The end token takes one of the 100 places, so at most 99 tokens of the expression itself fit.
  if (!AppendPostfix(postfix_, std::move(end))) {
    Fail(EvalTooLong, MsgTooManyTokens);
    return;
  }
  bool leftOpen = false;
  for (const ExprToken& t : postfix_) leftOpen = leftOpen || t.type == 'L';
  if (leftOpen || unmatched) {
    Fail(EvalParentheses, MsgParentheses);
    return;
  }
  FoldConstant();
}

// ---------------------------------------------------------------- evaluation

int OperandValue(const ExprToken& t, Complex& value) {
  // Returns the code without setting EvalError, which is left to the caller. The symbol position
  // is written into the const token through its mutable fields.
  switch (t.operand) {
    case ExprToken::Operand::Symbol:
      return SymbolValue(t.text, t.name, value, &t.symSlot, &t.symGen);
    case ExprToken::Operand::Number:
      value = Complex(t.number, 0.0);
      return 0;
    default:
      Message({"Error: number string " + TrimTrailing(t.text) + " does not correspond to a valid number"});
      return EvalBadNumber;
  }
}

namespace {

// Evaluates a converted postfix list; sets EvalError and returns it.
int RunPostfix(const std::vector<ExprToken>& postfix, const std::string& expr, Complex& value) {
  gFit.EvalError = 0;
  // The value stack, left uninitialised: entries are written before they are read.
  union ValueStack {
    // The default constructor of Complex would zero all 100 entries at each evaluation; as a union
    // member the array is not constructed.
    ValueStack() {}
    Complex v[MaxExprItems];
  } stack;
  Complex* vs = stack.v;
  int n = 0;
  for (const ExprToken& t : postfix) {
    switch (t.type) {
      case 'E':
        if (n >= 2) {
          Message({"Error: missing operator in expression " + expr});
          return gFit.EvalError = EvalMissingOperator;
        }
        if (n == 0) {  // an empty pair of parentheses
          Message({"Error: expression being evaluated is empty"}, false);
          return gFit.EvalError = EvalEmpty;
        }
        // The only write to the caller's value, so any earlier error return leaves it as it was.
        value = vs[0];
        return gFit.EvalError;
      case 'S': {
        // An operand clears an earlier square root warning: SQRT(-4)*2 ends with code 0, but
        // 2*SQRT(-4) ends with 9. Both deliver 4i.
        gFit.EvalError = 0;
        Complex v;
        if (const int code = OperandValue(t, v); code != 0) return gFit.EvalError = code;
        if (n >= MaxExprItems) {
          Message({"Error: value stack overflow in evaluation of expression"});
          return gFit.EvalError = EvalTooLong;
        }
        vs[n++] = v;
        break;
      }
      case 'B': {
        if (n < 2) {
          Message(
              {"Error in evaluation of expression " + expr, "Less than two operands for binary operator  " + t.text});
          return gFit.EvalError = EvalBinaryOperands;
        }
        // The right operand is on top. The result then replaces the left one in place, so the
        // stack shrinks by one.
        const Complex b = vs[--n];
        const Complex a = vs[n - 1];
        Complex r;
        switch (t.text[0]) {
          case '+':
            r = Complex(a.real() + b.real(), a.imag() + b.imag());
            break;
          case '-':
            r = Complex(a.real() - b.real(), a.imag() - b.imag());
            break;
          case '*':
            r = Complex(a.real() * b.real() - a.imag() * b.imag(), a.imag() * b.real() + a.real() * b.imag());
            break;
          case '/':
            if (b.real() == 0.0 && b.imag() == 0.0) {
              Message({"Error in expression " + expr, "Division by zero"});
              return gFit.EvalError = EvalDivideByZero;
            }
            r = Divide(a, b);
            break;
          default:  // '^'
            // Gives the principal value, also for real bases: (-8)^(1/3) is about 1+1.732i, not
            // -2.
            r = std::pow(Principal(a), b);
            break;
        }
        vs[n - 1] = r;
        break;
      }
      case 'U':
        if (n < 1) {
          Message({"Error in expression " + expr, "No operand for unary operator " + t.text});
          return gFit.EvalError = EvalUnaryOperand;
        }
        // Negating a real number leaves an imaginary part of -0, which Principal turns back to +0
        // before a root, logarithm or power. A unary plus only needs its operand to exist.
        if (t.text[0] == '-') vs[n - 1] = Complex(-vs[n - 1].real(), -vs[n - 1].imag());
        break;
      case 'F':
        if (const int code = ApplyFunction(t, vs, n, expr); code != 0) {
          gFit.EvalError = code;
          if (code != EvalSqrtWarning) return code;
        }
        break;
      default:  // L, R, D
        break;
    }
  }
  return gFit.EvalError;
}

}  // namespace

int Evaluate(const CompiledExpression& ce, Complex& value) {
  gFit.EvalError = 0;
  EnterConstants();
  if (ce.code_ != 0) {
    ce.PrintConversionMessage();
    return gFit.EvalError = ce.code_;
  }
  if (ce.constant_) {
    value = ce.value_;
    return 0;
  }
  // Size 2 means one operand and the end token. This shortcut gives the same value and codes as
  // RunPostfix without setting up a value stack.
  if (ce.postfix_.size() == 2 && ce.postfix_[0].type == 'S') {  // a single operand
    Complex v;
    if (const int code = OperandValue(ce.postfix_[0], v); code != 0) return gFit.EvalError = code;
    value = v;
    return 0;
  }
  return RunPostfix(ce.postfix_, ce.expr_, value);
}

void CompiledExpression::FoldConstant() {
  // A symbol may change between evaluations, and a bad number must give its message each time, so
  // either one rules out a kept value.
  for (const ExprToken& t : postfix_)
    if (t.type == 'S' && t.operand != ExprToken::Operand::Number) return;
  const int savedError = gFit.EvalError, savedMessages = gFit.EvalMessages;
  gFit.EvalQuiet = true;
  Complex v;
  const int code = RunPostfix(postfix_, expr_, v);
  gFit.EvalQuiet = false;
  // The code alone is not enough, because SQRT(-4)*2 returns 0 after a warning. Such expressions,
  // and failing ones like 1/0, are evaluated afresh each time so that their message appears.
  if (code == 0 && gFit.EvalMessages == savedMessages) {
    constant_ = true;
    value_ = v;
  }
  // The trial run must leave no trace: compiling an expression does not change the code or message
  // count the caller sees.
  gFit.EvalError = savedError;
  gFit.EvalMessages = savedMessages;
}

void Evaluate(std::string_view expr, Complex& value) { Evaluate(CompiledExpression(expr), value); }

void Evaluate_R8(std::string_view expr, double& x) {
  Complex v;
  // The imaginary part is dropped without a message, and x keeps its old value on failure. The
  // text is converted anew at each call; a CompiledExpression avoids that for repeated use.
  if (EvalSucceeded(Evaluate(CompiledExpression(expr), v))) x = v.real();
}

void Evaluate_C8(std::string_view expr, std::complex<float>& value) {
  Complex v;
  if (EvalSucceeded(Evaluate(CompiledExpression(expr), v)))
    value = {static_cast<float>(v.real()), static_cast<float>(v.imag())};
}

void Evaluate_R4(std::string_view expr, float& x) {
  Complex v;
  if (EvalSucceeded(Evaluate(CompiledExpression(expr), v))) x = static_cast<float>(v.real());
}

void Evaluate_I4(std::string_view expr, int32_t& n) {
  Complex v;
  // Rounded to 64 bits first and then narrowed, so the value has to fit in 32 bits.
  if (EvalSucceeded(Evaluate(CompiledExpression(expr), v))) n = static_cast<int32_t>(std::llround(v.real()));
}

void Evaluate_I8(std::string_view expr, int64_t& n) {
  Complex v;
  if (EvalSucceeded(Evaluate(CompiledExpression(expr), v))) n = std::llround(v.real());
}

// ---------------------------------------------------------------- symbols

void GetSymbol(std::string_view name, Complex& value) {
  gFit.EvalError = 0;
  const std::string t = TrimTrailing(name);
  // No position is remembered, so the table is searched at each call. The original spelling serves
  // the format check and the messages, the upper-cased one the search.
  gFit.EvalError = SymbolValue(t, UpperTrimmed(t), value, nullptr, nullptr);
}

void GetSymbol_C8(std::string_view name, std::complex<float>& value) {
  Complex v;
  GetSymbol(name, v);
  // A lookup never gives the square root warning, so 0 is the only code that means success here.
  if (gFit.EvalError == 0) value = {static_cast<float>(v.real()), static_cast<float>(v.imag())};
}

void GetSymbol_R8(std::string_view name, double& x) {
  Complex v;
  GetSymbol(name, v);
  if (gFit.EvalError == 0) x = v.real();
}

void GetSymbol_R4(std::string_view name, float& x) {
  Complex v;
  GetSymbol(name, v);
  if (gFit.EvalError == 0) x = static_cast<float>(v.real());
}

void GetSymbol_I8(std::string_view name, int64_t& n) {
  Complex v;
  GetSymbol(name, v);
  if (gFit.EvalError == 0) n = std::llround(v.real());
}

void GetSymbol_I4(std::string_view name, int32_t& n) {
  Complex v;
  GetSymbol(name, v);
  if (gFit.EvalError == 0) n = static_cast<int32_t>(std::llround(v.real()));
}

void DefineSymbol(std::string_view name, Complex value) { DefineAt(name, value); }
void DefineSymbol_C8(std::string_view name, std::complex<float> value) {
  DefineAt(name, Complex(value.real(), value.imag()));
}
void DefineSymbol_R8(std::string_view name, double x) { DefineAt(name, Complex(x, 0.0)); }
void DefineSymbol_R4(std::string_view name, float x) { DefineAt(name, Complex(x, 0.0)); }
// A double holds integers exactly up to 2^53; larger ones are rounded to the nearest double.
void DefineSymbol_I8(std::string_view name, int64_t n) { DefineAt(name, Complex(static_cast<double>(n), 0.0)); }
void DefineSymbol_I4(std::string_view name, int32_t n) { DefineAt(name, Complex(n, 0.0)); }

void DefineSymbolCached(std::string_view name, Complex value, int& slot, uint32_t& gen) {
  SymbolTable& t = gFit.sym;
  // On a hit the name is not looked at, so each slot and gen pair must serve one name only.
  if (gen == t.generation && slot >= 0 && slot < t.NSymbols) {
    gFit.EvalError = 0;
    t.SymValue[slot] = value;
    return;
  }
  // A failed definition leaves -1 in the slot, so the next call tries, and reports, again.
  slot = DefineAt(name, value);
  gen = t.generation;
}

// ---------------------------------------------------------------- assignments

CompiledAssignment::CompiledAssignment(std::string_view line) : line_(TrimTrailing(line)) {
  std::vector<std::string> args;
  ParseArgs(line, "=", args, nargs_);
  if (nargs_ >= 1) {
    name_ = args[0];
    const size_t b = name_.find_first_not_of(' ');
    name_ = b == std::string::npos ? std::string() : name_.substr(b);
  }
  // Unless the line splits into exactly two parts an empty expression is compiled, so a line
  // without "=" gives the empty-expression error when it is run.
  expr_ = CompiledExpression(nargs_ == 2 ? std::string_view(args[1]) : std::string_view());
}

int CompiledAssignment::Run() const {
  EnterConstants();
  if (nargs_ > 2) {
    gFit.EvalError = EvalAssignment;
    Message({"Error: more than one = in assignment " + line_});
    return gFit.EvalError;
  }
  Complex v;
  // The right side is evaluated completely before the name is defined, so X=X+1 with X at 4 stores
  // 5. The definition sets EvalError anew: after a square root warning Run returns 0, or the code
  // of a failed definition.
  if (EvalSucceeded(Evaluate(expr_, v))) DefineSymbolCached(name_, v, slot_, gen_);
  return gFit.EvalError;
}

void EvaluateAssignment(std::string_view line) { CompiledAssignment(line).Run(); }

void EvaluateAndDefine(std::string_view name, std::string_view expr) {
  Complex v;
  if (EvalSucceeded(Evaluate(CompiledExpression(expr), v))) DefineAt(name, v);
}

void ListVariables() {
  EnterConstants();
  std::ostream& os = Console();
  os << " VARIABLE LIST:\n";
  const SymbolTable& t = gFit.sym;
  for (int i = 0; i < t.NSymbols; ++i) {
    const std::string z =
        "(" + ListDirectedReal(t.SymValue[i].real()) + "," + ListDirectedReal(t.SymValue[i].imag()) + ")";
    // Pads the value on the left to 54 columns so that the closing parentheses line up after names
    // of equal length; a longer value is printed whole.
    os << ' ' << t.SymName[i] << " = " << std::string(z.size() < 54 ? 54 - z.size() : 0, ' ') << z << '\n';
  }
}

}  // namespace torvan
