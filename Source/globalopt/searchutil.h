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
// Label of structure istr in the name of its LM file: the first ten
// characters of its name.
std::string StructureLmLabel(int istr);
// Label of growth member istr: the element of its atom 1 and its atom count.
std::string GrowthMemberLabel(int istr);
// Label in the LM file name of the ABC search of structure istr: "" (the
// plain JOB.lm) for the one structure of a job, the growth label in a growth
// run, else the first ten characters of the structure name.
std::string AbcLmLabel(int istr);
// Name of the LM file of the search of structure istr by the run's method.
std::string StructureLmFileName(int istr);

// Seconds of the steady wall clock, for the searches' timings.
double WallSeconds();

// The candidate moves of the ABC searches (geometry and parameters), on
// vectors of n values.
// Employed bee: the centroid of the partners a, b, d moved by their shares
// p = |F|/(|Fa| + |Fb| + |Fd|) (1/3 each when all three are 0):
// X = (Xa + Xb + Xd)/3 + (Xa - Xb)(pb - pa) + (Xb - Xd)(pd - pb) + (Xd - Xa)(pa - pd).
void EmployedBeeCandidate(int n, const double* Xa, const double* Xb, const double* Xd, double Fa, double Fb, double Fd,
                          double* X);
// Onlooker candidate from the population pop[n*SN] (column i = source i)
// with objectives F[SN]: five distinct sources by TournamentSelect5, then u1
// and u2 drawn; the base is the winner when u1 < 0.5 or Imin < 0 (no best
// yet), else source Imin; X = base + u2 (Q1 + Q2 - Q3 - Q4) over the four
// others.
void OnlookerCandidate(int SN, const double* F, int Imin, int n, const double* pop, double* X);
// Stops the run with an ERROR naming the search unless the population has
// the 5 sources that the onlookers' tournament needs and at least one entry
// of the list of best solutions is kept.
void CheckAbcSizes(const char* search, int nBee, int MaxLM);

// Stops the run unless the n optimisation variables are the 3*NAt Cartesian
// coordinates of the current structure (all atoms free).
void CheckCartesianSearch(int n, const char* method);

}  // namespace torvan
