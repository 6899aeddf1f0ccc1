// String utilities of the discrepancy expressions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvan {

void CompactString(std::string& s);
void RemoveBlanks(std::string& s);
void StringToReal8(std::string_view s, double& x, int& ios);
bool IsLetter(char c);
void UpperCase(std::string& s);
void ParseArgs(std::string_view s, std::string_view delimiters, std::vector<std::string>& args, int& nargs);

}  // namespace torvan
