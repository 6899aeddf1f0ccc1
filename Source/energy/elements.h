// Element tables indexed by atomic number 0..120.
#pragma once

#include <string>

namespace torvan {

inline constexpr int MaxElem = 120;
// Two-character symbol ("H ", "Cu", "XY", "Xx", "Du", "  ").
const char* AtomSym(int iZ);
// The symbol without its blank ("H", "Cu"); "?" for a number without one.
std::string ElementSymbol(int iZ);
double AtomMass(int iZ);
double AtomRad(int iZ);

}  // namespace torvan
