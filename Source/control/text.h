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
  std::array<int, 50> itype{};   // 1 integer, 2 real, 3 word
  std::array<int, 50> ival{};
  std::array<double, 50> rval{};
  std::array<std::string, 50> sval{};
};

// Copy with a..z upper-cased (blank-filled to 255 columns).
std::string ToUpperLine(std::string_view text);
// Blank-separated words of the line, at most nmax (stops there with a message).
int SplitWords(std::string_view line, int nmax, std::vector<std::string>& words);
std::string FirstWord(std::string_view line);
// 1 when a blank-free word of the upper-cased line begins with the keyword.
int FindKeyword(std::string_view keyword, std::string_view line, int iecho, KeywordValues& kv);
int READI(std::string_view text);
double StrToReal(std::string_view text);
// Element symbol of iZ followed by iNum when iNum >= 1, blanks squeezed out.
std::string AtomLabel(int iZ, int iNum);
// Label and coordinates of an atom line; mode 1 reads label, x, y, z.
void ParseAtomRecord(int mode, int& iZ, double& x, double& y, double& z, std::string_view line);

}  // namespace torvan
