// Potential table input.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvan {

// Four-character names by type code 1..17 (index 0: unknown type).
const char* PotTypeName(int iPotType);
// True when text reads as a potential line after its "*": the word of a
// potential type, then numbers and keywords (KEY=...), or the file of a REAX
// or EAM block.
bool ReadsAsPotentialLine(std::string_view text);
// line holds the "*" line; reads the block's value lines from JobInput().
void ReadPotential(std::string& line);
// True when a potential of the table acts on pairs of atomic numbers Za, Zb.
bool PotentialCovers(int Za, int Zb);
// Element pairs (Za <= Zb, ascending) of the atoms iZ[0..n) that no potential
// covers; a single atom of an element makes no pair of its own.
std::vector<std::pair<int, int>> UncoveredElementPairs(const int* iZ, int n);
// "potential N (line L of JOB.inp)": the potential's number and the line of
// its block, for messages.
std::string PotentialWhere(int ip);

}  // namespace torvan
