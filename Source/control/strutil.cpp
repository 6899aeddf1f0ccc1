/*
 * Edits and parses text held in std::string and converts between text and numbers, largely in the
 * manner of Fortran character variables: code 32 is the padding blank, and positions passed in
 * count from 1. Argument parsing compacts blanks, splits at one delimiter at a time and resolves
 * backslash escapes last. The number readers share one real parser, so integers are read as reals
 * and then rounded; ios is 0 on success and nonzero on failure. In the other direction a value is
 * formatted, stripped of surrounding blanks and, for named reals, of surplus zeros.
 */
#include "control/strutil.h"

#include <cmath>

#include "control/fortformat.h"
#include "control/linefile.h"
#include "control/text.h"
#include "control/units.h"

namespace torvan {
namespace {

// Text without trailing blanks (code 32 only, as the trimmed length counts).
std::string TrimmedCopy(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return std::string(s.substr(0, e));
}

// Leading blanks (code 32) removed.
std::string LeftAdjusted(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return TrimmedCopy(s.substr(b));
}

bool InSet(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// Case mapping outside quoted spans ('...' or "...").
void MapCaseOutsideQuotes(std::string& s, bool toUpper) {
  s = TrimmedCopy(s);
  // Holds the character that opened the current span, so only the same character closes it: the
  // apostrophe in "it's" does not. An unclosed quote leaves the rest of the text unchanged.
  char quote = 0;
  for (char& c : s) {
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    if (toUpper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!toUpper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// One free-format real: the first value of the text, values being separated
// by blanks, commas or a slash, in the forms of ScanReal. ios 0, -1 for a
// blank text, 1 for anything that is not a number.
void ReadFreeReal(std::string_view s, double& x, int& ios) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i >= s.size()) {
    ios = -1;
    return;
  }
  // The token ends at the first separator and the rest is ignored: "1.5/2" is read as 1.5.
  size_t j = i;
  while (j < s.size() && s[j] != ' ' && s[j] != '\t' && s[j] != ',' && s[j] != '/') ++j;
  const std::string tok(s.substr(i, j - i));
  if (tok.empty()) {  // a null value or the end of the list: nothing read
    ios = 1;
    return;
  }
  ios = ScanReal(tok, x) ? 0 : 1;
}

// Rounded to the nearest integer, halves away from zero.
double RoundHalfAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

// The format comes without its outer parentheses, which are added here. Line ends and padding are
// stripped, so a wide field such as F10.4 leaves no leading blanks.
std::string Formatted(std::string_view format, const FArg& v) {
  const std::string layout = "(" + TrimmedCopy(format) + ")";
  std::string out = FFormat(layout, {v});
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return LeftAdjusted(out);
}

void WriteNamed(int iunit, std::string_view name, const std::string& value, bool real) {
  std::string v = value;
  if (real) TrimZeros(v);
  FWrite(Unit(iunit), "(A)", {TrimmedCopy(name) + " = " + v});
}

}  // namespace

// Runs of blanks and tabs become one blank. Other control characters vanish without ending a run,
// so blanks on both sides of one still merge. The unsigned cast keeps bytes above 127 from
// counting as negative and being dropped.
void CompactString(std::string& s) {
  const std::string str = LeftAdjusted(s);
  std::string out;
  bool blank = false;
  for (char ch : str) {
    const unsigned c = static_cast<unsigned char>(ch);
    if (c == 9 || c == 32) {
      if (!blank) out += ' ';
      blank = true;
    } else if (c >= 33) {
      out += ch;
      blank = false;
    }
  }
  s = TrimmedCopy(out);
}

// Removes control characters as well as blanks, that is, codes 0 to 32.
void RemoveBlanks(std::string& s) {
  std::string out;
  for (char ch : s)
    if (static_cast<unsigned char>(ch) > 32) out += ch;
  s = out;
}

void StringToReal8(std::string_view s, double& x, int& ios) {
  const std::string t = TrimmedCopy(s);
  // Once an E or e occurs anywhere, the text must end in a digit: "1.5E" and "2.5 eV" both give
  // ios 3, while "2.5 A" passes and yields 2.5. Trailing blanks were cut first so that they do not
  // fail this test.
  if (t.find_first_of("Ee") != std::string::npos && !(t.back() >= '0' && t.back() <= '9')) {
    ios = 3;
    return;
  }
  ReadFreeReal(t, x, ios);
}

void StringToReal4(std::string_view s, float& x, int& ios) {
  double v = 0.0;
  StringToReal8(s, v, ios);
  if (ios != 0) return;
  // The bound is the largest finite float; beyond it ios is 15 and x keeps its old value.
  if (std::fabs(v) > 3.4028234663852886e38) {
    ios = 15;
    return;
  }
  x = static_cast<float>(v);
}

void StringToInt8(std::string_view s, int64_t& n, int& ios) {
  double v = 0.0;
  StringToReal8(s, v, ios);
  if (ios != 0) return;
  const double r = RoundHalfAway(v);
  // The bound is 2^63, which a double holds exactly, hence the strict comparison. The negated form
  // also rejects NaN, and it must precede the cast, which is undefined for values out of range.
  if (!(std::fabs(r) < 9223372036854775808.0)) {
    ios = 15;
    return;
  }
  n = static_cast<int64_t>(r);
}

void StringToInt4(std::string_view s, int32_t& n, int& ios) {
  double v = 0.0;
  StringToReal8(s, v, ios);
  if (ios != 0) return;
  const double r = RoundHalfAway(v);
  // Tested after rounding, so 2147483647.4 is accepted. The range is symmetric: -2147483648 gives
  // ios 15.
  if (!(std::fabs(r) <= 2147483647.0)) {
    ios = 15;
    return;
  }
  n = static_cast<int32_t>(r);
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool IsDigit(char c) { return IsDigitChar(c); }

void UpperCase(std::string& s) { MapCaseOutsideQuotes(s, true); }

void LowerCase(std::string& s) { MapCaseOutsideQuotes(s, false); }

// Each backslash is dropped and the character after it kept as is, so a doubled one leaves a
// single backslash and a lone one at the end disappears.
void RemoveBackslashes(std::string& s) {
  const std::string str = LeftAdjusted(s);
  std::string out;
  bool escaped = false;
  for (char c : str) {
    if (escaped) {
      out += c;
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else {
      out += c;
    }
  }
  s = TrimmedCopy(out);
}

// Cuts s at the first unescaped delimiter: before gets the left part, s the remainder and sep the
// delimiter. With no delimiter, before takes the whole text, s becomes empty and sep stays a
// blank. Escapes are left in before for the caller to resolve.
void SplitAtDelimiter(std::string& s, std::string_view delimiters, std::string& before, char& sep) {
  std::string str = s;
  CompactString(str);
  before.clear();
  sep = ' ';
  if (str.empty()) {
    s.clear();
    return;
  }
  bool escaped = false;
  size_t i = 0;
  bool found = false;
  for (; i < str.size(); ++i) {
    const char ch = str[i];
    if (escaped) {
      before += ch;
      escaped = false;
      continue;
    }
    if (ch == '\\') {
      before += ch;
      escaped = true;
      continue;
    }
    if (!InSet(ch, delimiters)) {
      before += ch;
      continue;
    }
    found = true;
    // When blank is itself a delimiter, a blank followed by another delimiter counts as one
    // separator: "a , b" splits at the comma into "a" and "b", without an empty piece between.
    if (ch == ' ' && i + 1 < str.size() && InSet(str[i + 1], delimiters)) {
      sep = str[i + 1];
      str = str.substr(i + 2);
    } else {
      sep = ch;
      str = str.substr(i + 1);
    }
    break;
  }
  if (!found) str.clear();
  s = LeftAdjusted(str);
}

// Only the first nargs entries are results; args grows when needed but never shrinks, and older
// entries are blanked. With a comma as delimiter, "a,,b" gives three arguments, the second empty,
// while "a,b," gives two because nothing remains after the last comma.
void ParseArgs(std::string_view s, std::string_view delimiters, std::vector<std::string>& args, int& nargs) {
  std::string str(s);
  CompactString(str);
  for (auto& a : args) a.clear();
  nargs = 0;
  while (!TrimmedCopy(str).empty()) {
    ++nargs;
    if (static_cast<int>(args.size()) < nargs) args.resize(nargs);
    std::string piece;
    char sep = ' ';
    SplitAtDelimiter(str, delimiters, piece, sep);
    // Must follow the split, since an escaped delimiter would otherwise already have lost its
    // protection.
    RemoveBackslashes(piece);
    args[nargs - 1] = piece;
  }
}

// The length stays fixed and characters pushed past an end are lost: "abcd" becomes "  ab" for n =
// 2 and "bcd " for n = -1.
void ShiftString(std::string& s, int n) {
  const int len = static_cast<int>(s.size());
  if (n == 0) return;
  if (std::abs(n) >= len) {
    s.assign(len, ' ');
    return;
  }
  if (n > 0)
    s = std::string(n, ' ') + s.substr(0, len - n);
  else
    s = s.substr(-n) + std::string(-n, ' ');
}

// pos counts from 1 and is clamped to the text. The length is kept, so the tail falls off: "XY"
// put into "abcd" at 2 gives "aXYb".
void InsertString(std::string& s, std::string_view sub, int pos) {
  const size_t len = s.size();
  size_t p = pos < 1 ? 0 : static_cast<size_t>(pos - 1);
  if (p > len) p = len;
  std::string r = s.substr(0, p) + std::string(sub) + s.substr(p);
  r.resize(len, ' ');
  s = r;
}

// Removes the first occurrence only and pads with blanks to the old length.
void DeleteSubstring(std::string& s, std::string_view sub) {
  if (sub.empty()) return;
  const size_t len = s.size();
  const size_t p = s.find(sub);
  if (p == std::string::npos) return;
  s.erase(p, sub.size());
  s.resize(len, ' ');
}

void DeleteAllSubstrings(std::string& s, std::string_view sub) {
  if (sub.empty()) return;
  // Works on a shrinking copy, so a text with blanks cannot match the padding
  // again and again.
  const size_t len = s.size();
  // Each search restarts at the beginning, so a match formed by an earlier removal goes too:
  // deleting "ab" from "aabb" leaves only blanks.
  for (size_t p = s.find(sub); p != std::string::npos; p = s.find(sub)) s.erase(p, sub.size());
  s.resize(len, ' ');
}

// Returns the next line that still has text once its "!" comment is cut, skipping the others. At
// the end of input line is empty and ios is -1.
void ReadLine(LineFile& in, std::string& line, int& ios) {
  std::string raw;
  while (in.ReadLine(raw)) {
    std::string t = LeftAdjusted(raw);
    const size_t bang = t.find('!');
    if (bang == 0) continue;
    if (bang != std::string::npos) t = TrimmedCopy(t.substr(0, bang));
    if (t.empty()) continue;
    line = t;
    ios = 0;
    return;
  }
  line.clear();
  ios = -1;
}

// Positions count from 1. imatch stays 0 when ipos is out of range, when the character there is no
// bracket, or when no partner is found; the last two also print a message.
void MatchDelimiter(std::string_view s, int ipos, int& imatch) {
  imatch = 0;
  if (ipos < 1 || ipos > static_cast<int>(s.size())) return;
  static constexpr std::string_view open = "([{<", close = ")]}>";
  const char ch = s[ipos - 1];
  const size_t io = open.find(ch), ic = close.find(ch);
  if (io == std::string_view::npos && ic == std::string_view::npos) {
    FWrite(Console(), "(1X,2A)", {ShownText(std::string(1, ch)), " is not a valid delimiter"});
    return;
  }
  const bool forward = io != std::string_view::npos;
  const char same = ch, other = forward ? close[io] : open[ic];
  // Only brackets of the starting kind change the depth. In "(a(b)c)" from position 1 it goes to 2
  // at 3, back to 1 at 5 and to 0 at 7, the match. Other kinds are ignored, so in "([)]" position
  // 1 matches 3.
  int depth = 1;
  const int n = static_cast<int>(s.size());
  for (int i = forward ? ipos + 1 : ipos - 1; forward ? i <= n : i >= 1; i += forward ? 1 : -1) {
    const char c = s[i - 1];
    if (c == same) ++depth;
    if (c == other && --depth == 0) {
      imatch = i;
      return;
    }
  }
  FWrite(Console(), "(1X,2A)", {std::string(1, ch), " has no matching delimiter"});
}

void NumberToString_R8(double v, std::string& s, std::string_view format) { s = Formatted(format, v); }
void NumberToString_R4(float v, std::string& s, std::string_view format) { s = Formatted(format, v); }
void NumberToString_I8(int64_t v, std::string& s, std::string_view format) {
  s = Formatted(format, static_cast<long long>(v));
}
void NumberToString_I4(int32_t v, std::string& s, std::string_view format) { s = Formatted(format, v); }

// Cuts trailing zeros of the fraction but keeps one decimal, with any exponent set aside and put
// back: "1.2500E+03" becomes "1.25E+03", "3.000" becomes "3.0" and "5." becomes "5.0". Text
// without a point, such as "100", keeps its zeros.
void TrimZeros(std::string& s) {
  std::string str = TrimmedCopy(s);
  std::string expo;
  const size_t pe = str.find_first_of("EeDd");
  if (pe != std::string::npos) {
    expo = str.substr(pe);
    str = str.substr(0, pe);
  }
  const size_t dot = str.find('.');
  if (dot != std::string::npos) {
    size_t e = str.size();
    while (e > dot + 2 && str[e - 1] == '0') --e;
    str.resize(e);
    if (str.size() == dot + 1) str += '0';
  }
  s = str + expo;
}

// With format F10.4, 2.5 is formatted as "2.5000" and written as "name = 2.5".
void WriteNamedValue_R8(int iunit, std::string_view name, double v, std::string_view format) {
  std::string t;
  NumberToString_R8(v, t, format);
  WriteNamed(iunit, name, t, true);
}
void WriteNamedValue_R4(int iunit, std::string_view name, float v, std::string_view format) {
  std::string t;
  NumberToString_R4(v, t, format);
  WriteNamed(iunit, name, t, true);
}
void WriteNamedValue_I8(int iunit, std::string_view name, int64_t v, std::string_view format) {
  std::string t;
  NumberToString_I8(v, t, format);
  WriteNamed(iunit, name, t, false);
}
void WriteNamedValue_I4(int iunit, std::string_view name, int32_t v, std::string_view format) {
  std::string t;
  NumberToString_I4(v, t, format);
  WriteNamed(iunit, name, t, false);
}

}  // namespace torvan
