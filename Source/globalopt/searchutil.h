// Helpers shared by the global geometry searches.
#pragma once

#include <array>
#include <string>

namespace torvan {

// Re-seeds the process-wide generator at the start of a search: from SEED
// when iSeed1 >= 0 (a negative iSeed2 is replaced by iSeed1 and stored back),
// else from the clock and the entropy source. Returns the seed pair in force,
// which reproduces the search when given as SEED.
std::array<int, 2> SeedSearchRandom();
// " Random Seed ( 2 val): " and the seeds as I10 and one blank each.
void WriteRandomSeed(const std::array<int, 2>& seed);
// Name of the LM file of a search: the job name with ".lm", then "-" and the
// label when there is one.
std::string LmFileName(const std::string& label);
// Label of the current structure in the name of its LM file: the first ten
// characters of its name.
std::string StructureLmLabel();

// Stops the run unless the n optimisation variables are the 3*NAt Cartesian
// coordinates of the current structure (all atoms free).
void CheckCartesianSearch(int n, const char* method);

}  // namespace torvan
