// String utilities of the discrepancy expressions.
//
// Strings are blank-padded texts: trailing blanks never count. Positions are
// 1-based where a routine takes one (as the user of the expressions sees them).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace torvan {

class LineFile;

void CompactString(std::string& s);
void RemoveBlanks(std::string& s);
void StringToReal8(std::string_view s, double& x, int& ios);
bool IsLetter(char c);
void UpperCase(std::string& s);
void ParseArgs(std::string_view s, std::string_view delimiters, std::vector<std::string>& args, int& nargs);

// Further routines of the module.
void StringToReal4(std::string_view s, float& x, int& ios);
void StringToInt8(std::string_view s, int64_t& n, int& ios);
void StringToInt4(std::string_view s, int32_t& n, int& ios);
// Shifts left by -n (n < 0) or right by n positions; the length is kept.
void ShiftString(std::string& s, int n);
// Inserts sub before position pos (1-based); the length is kept.
void InsertString(std::string& s, std::string_view sub, int pos);
void DeleteSubstring(std::string& s, std::string_view sub);
void DeleteAllSubstrings(std::string& s, std::string_view sub);
void LowerCase(std::string& s);
// Next line that is neither blank nor a "!" comment, cut at "!", left-adjusted;
// ios 0, or -1 at the end of the file.
void ReadLine(LineFile& in, std::string& line, int& ios);
// Position (1-based) of the bracket matching the one at ipos; 0 when none.
void MatchDelimiter(std::string_view s, int ipos, int& imatch);
void NumberToString_R8(double v, std::string& s, std::string_view format);
void NumberToString_R4(float v, std::string& s, std::string_view format);
void NumberToString_I8(int64_t v, std::string& s, std::string_view format);
void NumberToString_I4(int32_t v, std::string& s, std::string_view format);
void TrimZeros(std::string& s);
void WriteNamedValue_R8(int iunit, std::string_view name, double v, std::string_view format);
void WriteNamedValue_R4(int iunit, std::string_view name, float v, std::string_view format);
void WriteNamedValue_I8(int iunit, std::string_view name, int64_t v, std::string_view format);
void WriteNamedValue_I4(int iunit, std::string_view name, int32_t v, std::string_view format);
bool IsDigit(char c);
// before = text up to the first unescaped delimiter, sep = that delimiter
// (blank when none); s keeps the rest, left-adjusted.
void SplitAtDelimiter(std::string& s, std::string_view delimiters, std::string& before, char& sep);
void RemoveBackslashes(std::string& s);

}  // namespace torvan
