// Structure input: structure lines and geometry from the job input file.
#pragma once

#include <string>

namespace torvan {

// line holds the first structure line ("@" already there, upper-cased, cut at
// "!"); reads the further lines and the geometry from JobInput().
void ReadStructure(std::string& line);

}  // namespace torvan
