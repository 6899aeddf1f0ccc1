// Text and keyword helpers of the input reader.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace torvan {

// Values of a keyword found by FindKeyword (at most 50).
struct KeywordValues {
  int nval = 0;
  std::array<int, 50> itype{};  // 1 integer, 2 real, 3 word
  std::array<int, 50> ival{};
  std::array<double, 50> rval{};
  std::array<std::string, 50> sval{};
  int iword = -1;  // index of the word found among the blank-separated words of the line
};

inline constexpr int LineLen = 255;  // columns of an input line

// Blank in the sense of the input readers: space or tab.
inline bool IsBlankChar(char c) { return c == ' ' || c == '\t'; }
inline bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }
inline char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
// Text without leading / trailing blanks.
std::string LeftAdjust(std::string_view text);
std::string_view TrimRight(std::string_view text);
std::string_view TrimLeft(std::string_view text);
bool IsBlankText(std::string_view text);
// A line of the job input that ends it: its first four characters read STOP
// or EXIT, in any case (the line left-adjusted).
bool EndsInput(std::string_view line);

// Copy with a..z upper-cased, of the same length.
std::string ToUpper(std::string_view text);
// Copy with a..z upper-cased (blank-filled to 255 columns).
std::string ToUpperLine(std::string_view text);
// Blank-separated words of the line, at most nmax (stops there with a message).
// words gets nmax entries, empty beyond the returned count.
int SplitWords(std::string_view line, int nmax, std::vector<std::string>& words);
std::string FirstWord(std::string_view line);
// True when word begins with head: keywords and the sub-words of their values
// are matched by their beginning, never inside a longer word.
inline bool BeginsWith(std::string_view word, std::string_view head) { return word.substr(0, head.size()) == head; }
// True for a word whose value list opens a parenthesis that the word does not
// close (often a blank inside the list).
bool ParenthesisNotClosed(std::string_view word);
// The text of a word after the closing parenthesis of its value list, which
// no keyword reads; empty when there is none.
std::string_view TextAfterParenthesis(std::string_view word);
// Stops the run at the first word of a keyword line whose parenthesis is not
// closed, naming its keyword, before any keyword reads a part of the list as
// a word of its own; from a word beginning with "!" on the line is a comment.
void CheckParentheses(std::string_view line);
// 1 when a blank-free word of the upper-cased line begins with the keyword.
// A value written as a real beyond the range of reals stops the run.
int FindKeyword(std::string_view keyword, std::string_view line, int iecho, KeywordValues& kv);
// As FindKeyword, but the echo and the values keep the case of the line.
int FindKeywordKeepCase(std::string_view keyword, std::string_view line, int iecho, KeywordValues& kv);
// What a keyword that takes an integer does with a real value within its range.
enum class RealForInt { Refuse, Ignore, Truncate };
// Value i of a keyword as an integer in lo..hi into v. A missing value, a
// value that is not a number (NaN and Inf are words) and a number outside
// lo..hi stop the run naming the keyword. A real within the range of
// integers stops it too (Refuse), is truncated and checked (Truncate) or is
// ignored with a warning (Ignore: false, v unchanged).
bool KeywordInt(const KeywordValues& kv, int i, std::string_view key, int lo, int hi, int& v,
                RealForInt real = RealForInt::Refuse);
// Value i of a keyword as a number in lo..hi into x, stopping the run as
// KeywordInt does. With integerIgnored an integer value is ignored with a
// warning (false, x unchanged): the keyword is read from reals only.
bool KeywordReal(const KeywordValues& kv, int i, std::string_view key, double lo, double hi, double& x,
                 bool integerIgnored = false);
// True for a word that names a value that is not a number (NaN, Inf, Infinity, either case).
bool IsNonFiniteWord(std::string_view word);
// 1 integer, 2 real (digits, point, exponent letter d/D/e/E), 0 not a number.
int ParseNumber(std::string_view text, int& ival, double& rval);
// iaction -1 registers name, 0 clears the list, > 0 lists it on the console.
void KeywordRegistry(int iaction, std::string_view name = {});
const std::vector<std::string>& RegisteredKeywords();
// A real as a Fortran read takes it: an optional sign, digits with an
// optional point, then an optional exponent of digits after E, D (either
// case) with an optional sign, or after a sign alone ("1.5+3" is 1.5e3). The
// whole text must be the number; point and expo tell whether it had them.
// A number beyond the range of reals (1e400) is no value: false.
bool ScanReal(std::string_view text, double& x, bool* point = nullptr, bool* expo = nullptr);
// True for a word written as a real whose value is beyond the range of reals.
bool RealOutOfRange(std::string_view word);
// " ERROR! Read error: <what> expected, found "<found>"", with a note when
// found is a number beyond the range of reals.
std::string ReadErrorText(std::string_view what, std::string_view found);
// The same without " ERROR! ", for messages that add their own head.
std::string ReadErrorWhat(std::string_view what, std::string_view found);
// Digits with an optional sign within the range of int32; the whole text.
bool ScanInt(std::string_view text, int& v);
// A real word of the input (blanks around it ignored), as ScanReal; false
// when the word is not such a number.
bool ReadRealWord(std::string_view word, double& x);
// Integer in the first word (stops the run on a word that is no integer).
int READI(std::string_view text);
// Plain decimal without exponent (stops the run on text it cannot read).
double StrToReal(std::string_view text);
// As READI and StrToReal, but false on text they cannot read, for readers
// that name the file and line in their own message.
bool TryREADI(std::string_view text, int& v);
bool TryStrToReal(std::string_view text, double& x);
// The bytes of text in hexadecimal, two digits each, separated by blanks ("EF BB BF").
std::string HexBytes(std::string_view text);
// Text of the input as a message repeats it: each control character (C0,
// DEL, the C1 range) and each byte that is no part of a UTF-8 character is
// shown as \xHH with the hexadecimal digits of HexBytes, so that a message
// never writes a terminal escape; line ends and tabs stay.
std::string ShownText(std::string_view text);
// Element symbol of iZ followed by iNum when iNum >= 1, blanks squeezed out.
std::string AtomLabel(int iZ, int iNum);
// Label and coordinates of an atom line; mode 1 reads label, x, y, z.
void ParseAtomRecord(int mode, int& iZ, double& x, double& y, double& z, std::string_view line);

}  // namespace torvan
