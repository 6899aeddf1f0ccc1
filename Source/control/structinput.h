// Structure input: structure lines and geometry from the job input file.
#pragma once

#include <string>
#include <string_view>

namespace torvan {

// line holds the first structure line ("@" already there, upper-cased, cut at
// "!"); reads the further lines and the geometry from JobInput().
void ReadStructure(std::string& line);
// A structure name is a file-name stem: letters, digits and _ . + - only, not
// starting with ".".
bool ValidStructureName(std::string_view name);
// After the input: the WARNINGs on charge settings of the structures that
// the built-in ReaxFF computes (fragment 0 under CHARGE=(FRAG), ACKS2 with
// FOPT, POPT, FREQ or IRC).
void WarnReaxChargeInput();

}  // namespace torvan
