/*
 * Splits lines of the job input into words, reads keyword values, numbers and atom records from
 * them, and builds the messages for input that cannot be read. A keyword line goes from
 * FindKeyword through SplitWords and ParseNumber into a KeywordValues, which KeywordInt and
 * KeywordReal then check against a range. ScanInt and ScanRealWord hold the strict number forms on
 * which the other readers rest, while ParseNumber sorts keyword values by its own rules. TryREADI
 * and TryStrToReal report unreadable text by their result, where READI and StrToReal stop the run
 * through FatalError. The keyword registry is the only state kept between calls: each search adds
 * its name, so the listing depends on the searches made before it.
 */
#include "control/text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "control/fortformat.h"
#include "control/units.h"
#include "energy/elements.h"

namespace torvan {
namespace {

// A keyword beyond this many words is not found; SplitWords warns about the words it drops.
constexpr int MaxLineWords = 100;  // words of a line searched for a keyword
// Must not exceed the length of the arrays in KeywordValues (50), which FindKeywordImpl fills up
// to nval without a further check.
constexpr int MaxValues = 50;      // values of one keyword
constexpr int MaxRegistered = 50;  // names kept by the keyword registry

// Callers go on as if the value were valid after this call, so they rely on FatalError not
// returning.
[[noreturn]] void ReadError(std::string_view what, std::string_view text) { FatalError(ReadErrorText(what, text)); }

enum class RealScan { Ok, NotANumber, OutOfRange };

// Checks the form by hand and leaves only the conversion to strtod, which would also accept words
// such as INF and knows no D exponent. The outputs are written on Ok alone, so a caller keeps its
// old values on failure.
RealScan ScanRealWord(std::string_view w, double& x, bool* point, bool* expo) {
  size_t i = 0;
  if (i < w.size() && (w[i] == '+' || w[i] == '-')) ++i;
  size_t nd = 0;
  while (i < w.size() && IsDigitChar(w[i])) ++i, ++nd;
  const bool pt = i < w.size() && w[i] == '.';
  if (pt) {
    ++i;
    while (i < w.size() && IsDigitChar(w[i])) ++i, ++nd;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, while "." and a bare sign
  // stop here.
  if (nd == 0) return RealScan::NotANumber;
  std::string norm(w.substr(0, i));
  const bool ex = i < w.size();
  if (ex) {
    const char c = UpperChar(w[i]);
    if (c == 'E' || c == 'D')
      ++i;
    else if (c != '+' && c != '-')
      return RealScan::NotANumber;
    // Each exponent form is rewritten with the letter strtod knows: "1.5D3" becomes "1.5e3" and
    // "1.5+3" becomes "1.5e+3".
    norm += 'e';
    if (i < w.size() && (w[i] == '+' || w[i] == '-')) norm += w[i++];
    size_t ne = 0;
    while (i < w.size() && IsDigitChar(w[i])) norm += w[i++], ++ne;
    // The exponent needs a digit and must end the word, so "1.5E" and "1.5E3x" are refused.
    if (ne == 0 || i != w.size()) return RealScan::NotANumber;
  }
  const double v = std::strtod(norm.c_str(), nullptr);
  // Beyond the largest real (1e400): no value; an underflow reads as 0 or a
  // denormal, as Fortran reads it.
  if (!std::isfinite(v)) return RealScan::OutOfRange;
  x = v;
  if (point) *point = pt;
  if (expo) *expo = ex;
  return RealScan::Ok;
}

// Real truncated toward zero, limited to the range of int.
int TruncToInt(double x) {
  // The cast below is undefined for NaN and for values outside int, so these are caught first; 3e9
  // gives INT_MAX.
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT_MAX;
  if (x <= -2147483648.0) return INT_MIN;
  return static_cast<int>(x);
}

[[noreturn]] void UnclosedParenthesisError(std::string_view key, std::string_view word) {
  FatalError(" ERROR! The values of " + std::string(key) + " open a parenthesis that is not closed in \"" +
             std::string(word) + "\" (a keyword and its values form one word, without blanks).");
}

// Shared search of FindKeyword and FindKeywordKeepCase.
int FindKeywordImpl(std::string_view keyword, std::string_view line, int iecho, KeywordValues& kv, bool keepCase) {
  // Copies first: keyword or line may be one of the values about to be cleared.
  const std::string name(keyword);
  const std::string key = ToUpper(LeftAdjust(name));
  const std::string text = keepCase ? std::string(line) : ToUpper(LeftAdjust(line));
  // Registers the name before the search, so the registry also lists keywords that were asked for
  // and not found.
  KeywordRegistry(-1, name);
  // The result is emptied before any return, so values of an earlier search never remain when the
  // keyword is absent.
  kv.nval = 0;
  kv.iword = -1;
  kv.itype.fill(0);
  kv.ival.fill(0);
  kv.rval.fill(0.0);
  for (auto& s : kv.sval) s.clear();
  if (key.empty()) return 0;
  std::vector<std::string> words;
  const int nw = SplitWords(text, MaxLineWords, words);
  const std::string* hit = nullptr;
  for (int i = 0; i < nw && !hit; ++i) {
    const std::string& w = words[i];
    if (w.size() < key.size()) continue;
    // Only the beginning must agree, and the first such word wins: OPT is found in "OPTIM=3". With
    // keepCase just the compared part is upper-cased, so the word itself keeps its case for the
    // echo and the values.
    if ((keepCase ? ToUpper(std::string_view(w).substr(0, key.size())) : w.substr(0, key.size())) == key) {
      hit = &w;
      kv.iword = i;
    }
  }
  if (!hit) return 0;
  const std::string& word = *hit;
  if (iecho >= 1) FWrite(Unit(iecho), "(2A)", {" Keyword found:  ", ShownText(word)});

  std::string values;
  // A parenthesis takes precedence over "=": both "KEY(1,2)" and "KEY=(1,2)" give the values 1 and
  // 2.
  const size_t lp = word.find('(');
  if (lp != std::string::npos) {
    // Values in a parenthesis that is not closed would be lost without a word.
    if (ParenthesisNotClosed(word)) UnclosedParenthesisError(key, word);
    // The check above guarantees a ")" after lp, so this length cannot wrap around. The last ")"
    // ends the list, which keeps nested parentheses inside it.
    values = word.substr(lp + 1, word.rfind(')') - lp - 1);
  } else {
    const size_t eq = word.find('=');
    // A keyword without a value list still counts as found; the caller sees nval 0.
    if (eq == std::string::npos) return 1;
    values = word.substr(eq + 1);
  }
  // Separators become blanks so that SplitWords can cut the list. Repeated ones leave no empty
  // value: "1,,2" gives two values, not three.
  for (char& c : values)
    if (c == ',' || c == ';') c = ' ';
  std::vector<std::string> vals;
  kv.nval = SplitWords(values, MaxValues, vals);
  for (int i = 0; i < kv.nval; ++i) {
    kv.sval[i] = vals[i];
    int iv = 0;
    double rv = 0.0;
    const int t = ParseNumber(vals[i], iv, rv);
    if (t == 1) {
      kv.itype[i] = 1;
      kv.ival[i] = iv;
      // An integer is stored as a real too, so KeywordReal can take rval without asking for the
      // type.
      kv.rval[i] = iv;
    } else if (t == 2) {
      // ParseNumber passes an overflow on as infinity; stopping here keeps each stored rval
      // finite.
      if (!std::isfinite(rv))
        FatalError(" ERROR! Read error: the value \"" + vals[i] + "\" of " + key +
                   " is a number beyond the range of reals");
      kv.itype[i] = 2;
      kv.rval[i] = rv;
      kv.ival[i] = iv;
    } else {
      kv.itype[i] = 3;
    }
  }
  return 1;
}

struct KeywordList {
  std::vector<std::string> names;
};

// The list is built at the first call, so it is ready even for a search made while other static
// objects are being initialised.
KeywordList& Registry() {
  static KeywordList r;
  return r;
}

}  // namespace

// Trims both ends, despite its name, and returns a copy that does not depend on the lifetime of
// text.
std::string LeftAdjust(std::string_view text) {
  size_t b = 0;
  while (b < text.size() && IsBlankChar(text[b])) ++b;
  return std::string(TrimRight(text.substr(b)));
}

std::string_view TrimLeft(std::string_view text) {
  size_t b = 0;
  while (b < text.size() && IsBlankChar(text[b])) ++b;
  return text.substr(b);
}

std::string ToUpper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = UpperChar(c);
  return r;
}

// Trailing NUL characters go as well as blanks, so IsBlankText takes a text of NULs as blank. The
// result is a view into the caller's text and must not outlive it.
std::string_view TrimRight(std::string_view text) {
  size_t e = text.size();
  while (e > 0 && (IsBlankChar(text[e - 1]) || text[e - 1] == '\0')) --e;
  return text.substr(0, e);
}

bool IsBlankText(std::string_view text) { return TrimRight(text).empty(); }

// Compares four characters and not a whole word, so a line beginning with "Stopped" ends the input
// too. Leading blanks would hide the word, hence the caller adjusts the line first.
bool EndsInput(std::string_view line) {
  const std::string head = ToUpper(line.substr(0, 4));
  return head == "STOP" || head == "EXIT";
}

std::string ToUpperLine(std::string_view text) {
  std::string r(LineLen, ' ');
  // Cut to LineLen before the copy, so the loop below cannot write past the end of r.
  const std::string_view t = TrimRight(text.substr(0, std::min<size_t>(text.size(), LineLen)));
  for (size_t i = 0; i < t.size(); ++i) r[i] = UpperChar(t[i]);
  return r;
}

namespace {
// Splits into at most nmax words; warn tells whether words past nmax are an
// input error worth a message or simply not wanted by the caller.
int SplitWordsImpl(std::string_view line, int nmax, std::vector<std::string>& words, bool warn) {
  // Clears words before line is read, so line must not be a view into one of them. The fixed size
  // lets callers index up to nmax - 1 and find empty strings for missing words.
  words.assign(std::max(nmax, 0), std::string());
  int n = 0;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlankChar(line[i])) ++i;
    if (i >= line.size()) break;
    size_t j = i;
    while (j < line.size() && !IsBlankChar(line[j])) ++j;
    // Tested only once a further word has begun, so blanks after the last permitted word cause no
    // warning.
    if (n >= nmax) {
      if (!warn) break;
      const std::string msg = " WARNING! More than " + std::to_string(nmax) +
                              " words in a line; ignored from: " + std::string(TrimRight(line.substr(i)));
      WriteWarning(msg);
      break;
    }
    words[n++] = std::string(line.substr(i, j - i));
    i = j;
  }
  return n;
}
}  // namespace

int SplitWords(std::string_view line, int nmax, std::vector<std::string>& words) {
  return SplitWordsImpl(line, nmax, words, true);
}

std::string FirstWord(std::string_view line) {
  std::vector<std::string> w;
  return SplitWordsImpl(line, 1, w, false) > 0 ? w[0] : std::string();
}

// A word without "(" counts as closed. Otherwise there must be a ")" after the first "(" and no
// more "(" than ")": "K(1" and "K(A(1)" are open, "K(A(1))" is not.
bool ParenthesisNotClosed(std::string_view word) {
  const size_t lp = word.find('(');
  if (lp == std::string_view::npos) return false;
  const size_t rp = word.rfind(')');
  return rp == std::string_view::npos || rp < lp ||
         std::count(word.begin(), word.end(), '(') > std::count(word.begin(), word.end(), ')');
}

std::string_view TextAfterParenthesis(std::string_view word) {
  const size_t lp = word.find('(');
  const size_t rp = word.rfind(')');
  if (lp == std::string_view::npos || rp == std::string_view::npos || rp < lp) return {};
  return word.substr(rp + 1);
}

void CheckParentheses(std::string_view line) {
  std::vector<std::string> words;
  const int nw = SplitWordsImpl(line, MaxLineWords, words, false);
  // Words up to nw are never empty, so reading their first character is valid. In "opt(1, 2)" the
  // blank cuts the list, and the first word "opt(1," stops the run with the name OPT.
  for (int i = 0; i < nw && words[i][0] != '!'; ++i)
    if (ParenthesisNotClosed(words[i]))
      UnclosedParenthesisError(ToUpper(words[i].substr(0, words[i].find_first_of("=("))), words[i]);
}

int FindKeyword(std::string_view keyword, std::string_view line, int iecho, KeywordValues& kv) {
  return FindKeywordImpl(keyword, line, iecho, kv, false);
}

int FindKeywordKeepCase(std::string_view keyword, std::string_view line, int iecho, KeywordValues& kv) {
  return FindKeywordImpl(keyword, line, iecho, kv, true);
}

bool IsNonFiniteWord(std::string_view word) {
  std::string w = ToUpper(LeftAdjust(word));
  if (!w.empty() && (w[0] == '+' || w[0] == '-')) w.erase(0, 1);
  return w == "NAN" || w == "INF" || w == "INFINITY";
}

namespace {

// A bound of a keyword range as the messages write it.
std::string BoundText(double b) {
  char buf[32];
  // Ten significant digits write the limits of int in full (2147483647) and still show 0.1 as
  // "0.1".
  std::snprintf(buf, sizeof buf, "%.10g", b);
  return buf;
}

[[noreturn]] void KeywordValueError(std::string_view key, const KeywordValues& kv, int i, const char* what) {
  // A missing value has its own message, and the test comes first because sval[i] holds no text to
  // quote then.
  if (i >= kv.nval) FatalError(" ERROR! " + std::string(key) + " needs a value (" + what + ").");
  FatalError(" ERROR! " + std::string(key) + " takes " + what + ", not " + kv.sval[i] +
             (IsNonFiniteWord(kv.sval[i]) ? " (not a number)." : "."));
}

[[noreturn]] void KeywordRangeError(std::string_view key, const KeywordValues& kv, int i, double lo, double hi) {
  FatalError(" ERROR! " + std::string(key) + " must lie between " + BoundText(lo) + " and " + BoundText(hi) +
             " (found " + kv.sval[i] + ").");
}

}  // namespace

bool KeywordInt(const KeywordValues& kv, int i, std::string_view key, int lo, int hi, int& v, RealForInt real) {
  if (i >= kv.nval || kv.itype[i] == 3) KeywordValueError(key, kv, i, "an integer");
  // A real beyond the range of integers is out of range whatever is done with reals.
  const double x = kv.rval[i];
  // The limits are open and one beyond int, so 2147483647.5, which truncates to INT_MAX, still
  // passes while 3e9 stops. This must look at rval, because ival has already been limited to int;
  // the negated form also catches NaN.
  if (!(x > INT_MIN - 1.0 && x < INT_MAX + 1.0)) KeywordRangeError(key, kv, i, lo, hi);
  if (kv.itype[i] == 2) {
    if (real == RealForInt::Refuse) KeywordValueError(key, kv, i, "an integer");
    // Returns before the test of lo..hi: an ignored real may lie outside that range without
    // stopping the run.
    if (real == RealForInt::Ignore) {
      WriteWarning(" WARNING! " + std::string(key) + " takes an integer; the value " + kv.sval[i] + " is ignored.");
      return false;
    }
  }
  // Tests the truncated value, so with Truncate and limits 1..2 a value of 2.7 is accepted as 2.
  if (kv.ival[i] < lo || kv.ival[i] > hi) KeywordRangeError(key, kv, i, lo, hi);
  v = kv.ival[i];
  return true;
}

bool KeywordReal(const KeywordValues& kv, int i, std::string_view key, double lo, double hi, double& x,
                 bool integerIgnored) {
  if (i >= kv.nval || kv.itype[i] == 3) KeywordValueError(key, kv, i, "a number");
  // The range is tested before the type, so an integer outside lo..hi stops the run even where
  // integers are otherwise ignored.
  if (!(kv.rval[i] >= lo && kv.rval[i] <= hi)) KeywordRangeError(key, kv, i, lo, hi);
  if (integerIgnored && kv.itype[i] == 1) {
    WriteWarning(" WARNING! " + std::string(key) + " is read from a value with a decimal point; the value " +
                 kv.sval[i] + " is ignored.");
    return false;
  }
  x = kv.rval[i];
  return true;
}

// Collects the digits of integer part, fraction and exponent separately in one pass. On 0 the
// outputs keep their old values; on 2 rval may be infinite, which the caller has to test.
int ParseNumber(std::string_view text, int& ival, double& rval) {
  const std::string t = LeftAdjust(text);
  size_t i = 0;
  bool neg = false;
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
    neg = t[0] == '-';
    i = 1;
  }
  if (i >= t.size()) return 0;
  std::string intDigits, fracDigits, expDigits;
  bool point = false, expo = false, expSign = false, expNeg = false;
  char prev = '\0';
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (IsDigitChar(c)) {
      (expo ? expDigits : point ? fracDigits : intDigits) += c;
    } else if (c == '.') {
      if (point || expo) return 0;
      point = true;
    } else if (c == 'd' || c == 'D' || c == 'e' || c == 'E') {
      if (expo) return 0;
      expo = true;
    } else if (c == '+' || c == '-') {
      // A sign counts only directly after the exponent letter: "1e-5" passes, but "1.5+3", which
      // ScanReal reads as 1500, is no number here.
      if (expSign || !(prev == 'd' || prev == 'D' || prev == 'e' || prev == 'E')) return 0;
      expSign = true;
      expNeg = c == '-';
    } else {
      return 0;
    }
    prev = c;
  }
  if (!point && !expo) {
    int v = 0;
    // "3000000000" fails here and goes on below, so it returns 2 with rval 3e9 and ival INT_MAX.
    if (ScanInt((neg ? "-" : "") + intDigits, v)) {
      ival = v;
      rval = v;
      return 1;
    }
    // Beyond the range of int32: taken as a real.
  }
  // Empty parts are filled with 0: "-.5D2" becomes "-0.5e+2", which gives -50.
  std::string norm = (neg ? "-" : "") + (intDigits.empty() ? std::string("0") : intDigits) + "." +
                     (fracDigits.empty() ? std::string("0") : fracDigits) + "e" + (expNeg ? "-" : "+") +
                     (expDigits.empty() ? std::string("0") : expDigits);
  rval = std::strtod(norm.c_str(), nullptr);
  ival = TruncToInt(rval);
  return 2;
}

bool ScanReal(std::string_view w, double& x, bool* point, bool* expo) {
  return ScanRealWord(w, x, point, expo) == RealScan::Ok;
}

bool RealOutOfRange(std::string_view word) {
  double x = 0.0;
  // ScanRealWord accepts no blanks, so the word is trimmed first.
  return ScanRealWord(LeftAdjust(word), x, nullptr, nullptr) == RealScan::OutOfRange;
}

std::string ReadErrorWhat(std::string_view what, std::string_view found) {
  std::string s =
      "Read error: " + std::string(what) + " expected, found \"" + std::string(TrimRight(TrimLeft(found))) + "\"";
  if (RealOutOfRange(found)) s += " (a number beyond the range of reals)";
  return s;
}

std::string ReadErrorText(std::string_view what, std::string_view found) {
  return " ERROR! " + ReadErrorWhat(what, found);
}

bool ScanInt(std::string_view s, int& v) {
  if (s.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i >= s.size()) return false;
  long long acc = 0;
  for (; i < s.size(); ++i) {
    if (!IsDigitChar(s[i])) return false;
    acc = acc * 10 + (s[i] - '0');
    // Stopping at each digit keeps acc far from the limit of long long however long the text is.
    // 2147483648 itself must pass, since it is valid after a "-"; without the sign the test after
    // the loop refuses it.
    if (acc > 2147483648LL) return false;
  }
  if (neg) acc = -acc;
  if (acc > INT_MAX || acc < INT_MIN) return false;
  v = static_cast<int>(acc);
  return true;
}

bool ReadRealWord(std::string_view word, double& x) { return ScanReal(LeftAdjust(word), x); }

void KeywordRegistry(int iaction, std::string_view name) {
  auto& r = Registry();
  if (iaction == 0) {
    r.names.clear();
  } else if (iaction < 0) {
    std::string n(TrimRight(name));
    if (n.size() > 20) n.resize(20);
    // Names are compared after the cut to 20 characters, so two that differ only later share one
    // entry. When the list is full, further names are dropped silently.
    if (std::find(r.names.begin(), r.names.end(), n) == r.names.end() && r.names.size() < MaxRegistered)
      r.names.push_back(n);
  } else {
    const int nBuild = TORVAN_BUILD_NUMBER;
    FWrite(Console(), "(' *** Nucleator *** Build Number:',I5)", {nBuild});
    FWrite(Console(), "(A)", {" This program generates clusters from the monomer geometries"});
    FWrite(Console(), "(A)", {" USAGE: Nucleator <input_file_name>"});
    FWrite(Console(), "(A)", {" List of keywords feasible at the # string of input file:"});
    for (const auto& n : r.names) {
      std::string padded = n;
      padded.resize(20, ' ');
      FWrite(Console(), "(A20)", {padded});
    }
  }
}

// Refers to the live list: a later search may add to it and so invalidate iterators held by the
// caller.
const std::vector<std::string>& RegisteredKeywords() { return Registry().names; }

bool TryREADI(std::string_view text, int& v) {
  v = 0;
  const std::string t = LeftAdjust(text);
  // Blank text is a valid 0, not a failure; only the first word counts, so "12 abc" gives 12.
  if (t.empty()) return true;
  size_t e = 0;
  while (e < t.size() && !IsBlankChar(t[e])) ++e;
  return e <= 20 && ScanInt(std::string_view(t).substr(0, e), v);
}

int READI(std::string_view text) {
  const std::string t = LeftAdjust(text);
  if (t.empty()) return 0;
  size_t e = 0;
  while (e < t.size() && !IsBlankChar(t[e])) ++e;
  const std::string word = t.substr(0, e);
  // The length is tested before the digits, so even a number with enough leading zeros to pass 20
  // characters stops the run.
  if (word.size() > 20) FatalError("ERROR 001 IN READI");
  int v = 0;
  if (!ScanInt(word, v)) ReadError("an integer", word);
  return v;
}

namespace {

// The plain decimal of StrToReal: an integer part (blanks skipped, a "-"
// anywhere in it makes the value negative) and the fraction digits after the
// point up to the first blank.
bool PlainDecimal(std::string_view s, double& x) {
  const size_t dot = s.find('.');
  const std::string_view ipart = s.substr(0, dot == std::string_view::npos ? s.size() : dot);
  bool neg = false;
  std::string digits;
  for (char c : ipart) {
    // Blanks inside the integer part are dropped, so "1 2.5" reads as 12.5; after the point a
    // blank ends the number.
    if (IsBlankChar(c)) continue;
    if (c == '-') {
      // The sign is kept apart from the digits because the integer 0 cannot carry it: "-0.5" is
      // built as "0.5" and negated at the end.
      neg = true;
      continue;
    }
    digits += c;
  }
  int iv = 0;
  // No digits before the point count as 0, so ".5" gives 0.5 and blank text gives 0.
  if (!digits.empty() && !ScanInt(digits, iv)) return false;
  // The decimal text rebuilt from the integer part and the fraction digits
  // (up to the first blank), converted with correct rounding.
  std::string num = std::to_string(iv < 0 ? -static_cast<long long>(iv) : iv);
  if (dot != std::string_view::npos) {
    num += '.';
    for (size_t i = dot + 1; i < s.size() && !IsBlankChar(s[i]); ++i) {
      // A letter here makes the whole attempt fail; "2.5E3" is then read by ReadRealWord in
      // TryStrToReal as 2500.
      if (!IsDigitChar(s[i])) return false;
      num += s[i];
    }
  }
  const double value = std::strtod(num.c_str(), nullptr);
  // A "-" anywhere before the point makes the result negative.
  x = neg ? -value : value;
  return true;
}

}  // namespace

bool TryStrToReal(std::string_view text, double& x) {
  x = 0.0;
  const std::string_view s = text.substr(0, std::min<size_t>(text.size(), LineLen));
  if (PlainDecimal(s, x)) return true;
  // Any other real that the other readers take (an exponent, a denormal such
  // as 4.9e-324, an integer part beyond int32); beyond the range of reals
  // (1e400) it is none.
  x = 0.0;
  return ReadRealWord(s, x);
}

double StrToReal(std::string_view text) {
  double x = 0.0;
  if (!TryStrToReal(text, x)) ReadError("a decimal number", text.substr(0, std::min<size_t>(text.size(), LineLen)));
  return x;
}

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHex(std::string& s, unsigned char b) {
  s += kHexDigits[b >> 4];
  s += kHexDigits[b & 15];
}

// Length (2 to 4) of the UTF-8 character that begins at text[i], a byte of
// 0x80 or more; 0 when the bytes there are none, or a C1 control (U+0080 to
// U+009F).
size_t Utf8CharLength(std::string_view text, size_t i) {
  const auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = at(i);
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    if (c == 0xC2) lo = 0xA0;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // The length is tested first, so a character cut off by the end of text is refused without
  // reading past it.
  if (i + n > text.size() || at(i + 1) < lo || at(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  return n;
}

}  // namespace

std::string HexBytes(std::string_view text) {
  std::string hex;
  for (const char c : text) {
    if (!hex.empty()) hex += ' ';
    AppendHex(hex, static_cast<unsigned char>(c));
  }
  return hex;
}

std::string ShownText(std::string_view text) {
  std::string s;
  s.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // For a byte below 0x80 the condition itself becomes the length: 1 for a character shown as it
    // is, 0 for one to be escaped.
    const size_t n = c >= 0x80 ? Utf8CharLength(text, i) : (c >= 0x20 && c != 0x7F) || c == '\n' || c == '\t';
    if (n > 0) {
      s.append(text.substr(i, n));
      i += n;
      continue;
    }
    // Moves on by one byte only, so the next byte is judged afresh: ESC becomes \x1B, and U+0085
    // (C2 85) becomes \xC2\x85.
    s += "\\x";
    AppendHex(s, c);
    ++i;
  }
  return s;
}

std::string AtomLabel(int iZ, int iNum) {
  std::string s(TrimRight(AtomSym(iZ)));
  // Symbol C with iNum 12 gives "C12"; numbers above 9999 are replaced by asterisks to keep the
  // label short.
  if (iNum >= 1) s += iNum > 9999 ? std::string("****") : std::to_string(iNum);
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  if (s.size() > 10) s.resize(10);
  return s;
}

void ParseAtomRecord(int mode, int& iZ, double& x, double& y, double& z, std::string_view line) {
  const std::string_view rec = line.substr(0, std::min<size_t>(line.size(), 132));
  std::vector<std::string> w;
  // Five words cover the widest layout. Missing words come back empty, so the fixed indices below
  // stay valid on a short line.
  SplitWordsImpl(rec, 5, w, false);
  int il = 0, ix = 1;
  // Mode 2 skips the word between label and coordinates, mode 3 the word before the label; any
  // other mode reads as mode 1.
  if (mode == 2) {
    il = 0;
    ix = 2;
  } else if (mode == 3) {
    il = 1;
    ix = 2;
  }
  const std::string& label = w[il];
  double c[3];
  // An empty word fails here too, so a line with too few words stops the run, and the message then
  // quotes the record instead of the empty word.
  for (int k = 0; k < 3; ++k)
    if (!ReadRealWord(w[ix + k], c[k])) ReadError("a coordinate", w[ix + k].empty() ? rec : w[ix + k]);
  x = c[0];
  y = c[1];
  z = c[2];
  if (label.empty()) ReadError("an atom label", rec);
  if (IsDigitChar(label[0])) {
    // A numeric label is the atomic number itself, with anything from the point on dropped: "6.0"
    // gives 6.
    const std::string num = label.substr(0, label.find('.'));
    int v = 0;
    if (!ScanInt(num, v)) ReadError("an atomic number", label);
    iZ = v;
    return;
  }
  std::string head;
  for (char ch : label) {
    // The symbol ends at the first digit, so "C12" is looked up as "C".
    if (IsDigitChar(ch) || head.size() >= 5) break;
    head += UpperChar(ch);
  }
  // Stays 100 when none of the symbols 1 to 99 matches; an unknown label does not stop the run
  // here.
  iZ = 100;
  for (int k = 1; k <= 99; ++k) {
    if (ToUpper(TrimRight(AtomSym(k))) == head) {
      iZ = k;
      return;
    }
  }
}

}  // namespace torvan
