// Bank of the best parameter sets of the ABC parameter search, its file, the
// copy of the ReaxFF parameter file with the best set, and the scout memory.
//
// The bank is an LMList (globalopt/lmlist.h) whose entries are parameter
// vectors of m values: ELM holds the objective values (Flm, ascending, BadF
// when empty), column k of XLM the set of entry k. Two values are the same
// when they differ by less than 1e-6.
#pragma once

#include <string>

#include "globalopt/lmlist.h"

namespace torvan {

// Sizes the bank for m parameters and MaxLM entries, all empty.
void InitParBank(int m, int MaxLM, LMList& bank);

// Merges the population FPop[SN], ParPop[m*SN] (column i = source i) into the
// bank; rewrites the bank file at cycles 0 and 1 and later when an entry was
// inserted; when REAX is the last potential and entry 1 is below the value of
// the last copy, writes the best-parameter copy of the ReaxFF file.
void SaveBestLMs(int cycle, int SN, const double* FPop, const double* ParPop, LMList& bank,
                 const std::string& fileName);
// SaveBestLMs after the starting population (cycle 0).
void SaveBestLMsInit(int SN, const double* FPop, const double* ParPop, LMList& bank, const std::string& fileName);

// The bank file: title, RunID, the cycle, then every entry with its value
// (F20.6; an empty entry's BadF as twenty asterisks) and its m values (F15.6,
// ten per line; zeros for an empty entry; a value too wide for F15.6 in a
// 15-column exponent form that ReadBankSets reads back).
void WriteParBankFile(int cycle, const LMList& bank, const std::string& fileName);

// Stops the run: the ABCINIT file cannot be opened (why, from errno of the
// failed open, unless it is missing).
[[noreturn]] void AbcInitCannotOpen(const std::string& fileName);
// Reads the parameter sets of a bank file written for m parameters into
// sets[m*maxSets] from set first on; entries whose value field holds no
// number (an empty entry) are skipped. Returns the number of sets now held
// (at most maxSets). A file that cannot be opened, or whose layout or
// entries do not hold m values, stops the run with an ERROR naming the file.
int ReadBankSets(const std::string& fileName, int m, int first, int maxSets, double* sets);

// Copy of the sectioned ReaxFF file rpsName as bestName with the values of
// the best set X (objective F, found at the cycle): the first line cut to 28
// characters followed by the run-identifier comment, comment lines of an
// earlier run identifier dropped, and in every parameter row whose REAX flag
// is 1 the value of that parameter's place in X, in columns 6-17. Every
// other line is copied without trailing blanks.
void AbcBestParRewrite(int cycle, int m, const double* X, double F, const std::string& rpsName,
                       const std::string& bestName);

// Reads the sectioned ReaxFF file rpsName that AbcBestParRewrite copies, so
// that the copies are made from its text as it is now; a file that cannot be
// read stops the run.
void KeepReaxCopySource(const std::string& rpsName);

// Fills the scout memory: the sets of the ABCINIT files in order (at most
// 100), or, with no such file, the start vector X0 alone.
void InitScoutMemory(const double* X0, int m);
// New source number i (1..SN) into X[m] from the scout memory: stored set i
// itself while i <= NMem, otherwise a Gaussian variation (sigma one
// thousandth of each bound range, kept within the bounds) of stored set
// i mod NMem. With no stored set: a uniform point within the bounds.
// i = 0 reloads the memory as InitScoutMemory(X, m).
void ScoutWithMemory(int i, int m, double* X);

}  // namespace torvan
