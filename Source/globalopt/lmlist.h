// List of the best distinct local minima of a global geometry search and its
// LM file.
//
// Entries are 0-based; the LM file shows entry k as k+1. Two minima whose
// energies differ by less than 1e-6 are the same minimum.
#pragma once

#include <string>
#include <vector>

namespace torvan {

inline constexpr double BadF = 9.99999e104;     // empty entry of the ABC list
inline constexpr double EmptyMmcLM = 999999.0;  // empty entry of the MMC-SA list
inline constexpr double LMTol = 1e-6;

struct LMList {
  int n = 0;                    // coordinates per entry (3*NAt)
  int nFreq = 0;                // frequencies per entry
  int MaxLM = 0;                // entries
  std::vector<double> ELM;      // [MaxLM], ascending; empty entries hold the empty value
  std::vector<double> XLM;      // [n*MaxLM], column k = entry k
  std::vector<double> FreqLM;   // [nFreq*MaxLM]
  std::vector<int> CycLM;       // [MaxLM], cycle in which the entry was inserted
  std::vector<double> GnormLM;  // [MaxLM], gradient norm of the entry's local optimisation
  // Scratch of the ABC merge: the batch of new population minima.
  std::vector<double> BatchE;  // [MaxLM]
  std::vector<int> BatchI;     // [MaxLM]

  // Sizes the arrays; every energy := empty, coordinates, frequencies and
  // cycles := 0.
  void Init(int nVar, int nFreqPerEntry, int maxLM, double empty);
  // Entries before the first one at 9.99998e104 or above.
  int CountFilled() const;
  double* X(int k) { return XLM.data() + static_cast<size_t>(k) * n; }
  const double* X(int k) const { return XLM.data() + static_cast<size_t>(k) * n; }
};

// Merges the population Epop[SN], Xpop[n*SN] (column i = source i) of an ABC
// search into the list at the given cycle: up to MaxLM new distinct values,
// ascending, each inserted before the first kept entry above it; existing
// entries win ties, and a value not below the empty value (a failed
// evaluation) never enters. With LMFreq 1 the frequencies of every entry
// inserted are computed (HessianFreq). Gpop[SN], when given, holds the
// gradient norms of the sources' local optimisations (else 0). Returns the
// number inserted. The geometry search merges its minima by it, the
// parameter search its bank of parameter sets (n = the parameters).
int MergeAbcPopulation(int cycle, int SN, int LMFreq, const double* Epop, const double* Xpop, LMList& lm,
                       const double* Gpop = nullptr);
// MergeAbcPopulation, then the LM file, rewritten at cycles 0 and 1 and later
// only when an entry was inserted. Returns the number inserted.
int UpdateAbcLMList(int cycle, int SN, int LMFreq, const double* Epop, const double* Xpop, LMList& lm,
                    const std::string& fileName, const double* Gpop = nullptr);

// Completes an entry's open first line with the energy and Gnorm and writes
// the atom lines of entry k and an empty line on the unit. The coordinates
// are copied into Xyz of the current structure and centred first (the
// current geometry keeps them). iFreq 1 adds the frequencies of the entry.
// ldx is the leading dimension of XLM (n); nList is not used.
void WriteLMStructure(int iunit, int ldx, int nFreq, int iFreq, int nList, int k, const double* ELM, const double* XLM,
                      const double* FreqLM, double Gnorm);

// MMC-SA list (10 entries, empty = 999999): starts the list with (E, X) and
// writes the LM file for cycle 0. Gnorm is the gradient norm of the
// minimum's local optimisation.
void InitLMList(int cycle, double E, const double* X, LMList& lm, const std::string& fileName, double Gnorm = 0.0);
// Offers (E, X): already listed within 1e-6 -> no change; otherwise inserted
// before the first entry above it. The file is rewritten after an insertion,
// and for cycle <= 1 in any case. Returns 1 when inserted.
int UpdateLMList(int cycle, double E, const double* X, LMList& lm, const std::string& fileName, double Gnorm = 0.0);

}  // namespace torvan
