/*
 * Keeps the lowest distinct minima of a global search in ascending order and writes them to the LM
 * file. An ABC search hands over a whole population, which MergeAbcPopulation reduces to a batch
 * and then merges; an MMC-SA search starts with InitLMList and offers one minimum at a time to
 * UpdateLMList. LMList::Init must have sized the arrays before either. Both paths make room with
 * ShiftDown and print entries with WriteLMStructure, which overwrites the coordinates of the
 * current structure. Each write of the file opens it, puts out the full list and closes it again.
 */
#include "globalopt/lmlist.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "control/fortformat.h"
#include "control/state.h"
#include "control/stopsignal.h"
#include "control/text.h"
#include "control/units.h"
#include "energy/geometry.h"
#include "localopt/localopt.h"
#include "localopt/state.h"

namespace torvan {
namespace {

// The limit itself is excluded, and a NaN equals nothing. Two empty entries do compare as equal,
// which the merge relies on.
bool SameMinimum(double a, double b) { return std::fabs(a - b) < LMTol; }

bool Listed(const LMList& lm, double e) {
  for (int k = 0; k < lm.MaxLM; ++k)
    if (SameMinimum(e, lm.ELM[k])) return true;
  return false;
}

void OpenLMFile(const std::string& fileName) {
  OpenResultFile(kLmFile, fileName, "LM file");
  SetRunningLmFile(fileName);
}

void WriteHeadLines(std::ostream& os, const char* title) {
  os << title << '\n';
  FWrite(os, "(A,A20)", {" RunID code:", FixedText(gCtl.files.RunID, 20)});
}

void WriteEnergyTable(std::ostream& os, const LMList& lm, int nRows) {
  os << '\n' << " LM energies:      E          E over LM1" << '\n';
  for (int k = 0; k < nRows; ++k) FWrite(os, "(I5,F20.6,F15.4)", {k + 1, lm.ELM[k], lm.ELM[k] - lm.ELM[0]});
}

// Only filled entries are written, so the count in the heading and the number of blocks agree.
// Frequencies are printed only with LMFreq 1, the case in which the merge computes them.
void WriteAbcFile(int cycle, int LMFreq, LMList& lm, const std::string& fileName) {
  const int nFilled = lm.CountFilled();
  OpenLMFile(fileName);
  std::ostream& os = Unit(kLmFile);
  WriteHeadLines(os, " Global optimization of geometry using ABC algorithm");
  FWrite(os, "(' Cycle:',I11,'  Minima found:',I8,'  Best',I7,' minima are listed (of maximum requested',I7,')')",
         {cycle, nFilled, nFilled, lm.MaxLM});
  for (int k = 0; k < nFilled; ++k) {
    // The $ leaves the line open; WriteLMStructure completes it with the energy.
    FWrite(os, "(' LMstructure',I6,'  Found at cyc:',I8,$)", {k + 1, lm.CycLM[k]});
    WriteLMStructure(kLmFile, lm.n, lm.nFreq, LMFreq == 1 ? 1 : 0, lm.MaxLM, k, lm.ELM.data(), lm.XLM.data(),
                     lm.FreqLM.data(), lm.GnormLM[k]);
  }
  WriteEnergyTable(os, lm, nFilled);
  CloseUnit(kLmFile);
}

// Writes all MaxLM entries, the empty ones with 999999 and zero coordinates. CountFilled cannot
// tell these apart, as its threshold lies far above that value.
void WriteMmcFile(int cycle, LMList& lm, const std::string& fileName) {
  OpenLMFile(fileName);
  std::ostream& os = Unit(kLmFile);
  WriteHeadLines(os, " Global optimization of geometry using MMC-SA algorithm");
  FWrite(os, "(' Cycle:',I10,'   Best ',I4,'  minima found:')", {cycle, lm.MaxLM});
  for (int k = 0; k < lm.MaxLM; ++k) {
    FWrite(os, "(' LMstructure',I4,10X,' ',$)", {k + 1});
    WriteLMStructure(kLmFile, lm.n, lm.nFreq, 0, lm.MaxLM, k, lm.ELM.data(), lm.XLM.data(), lm.FreqLM.data(),
                     lm.GnormLM[k]);
  }
  WriteEnergyTable(os, lm, lm.MaxLM);
  CloseUnit(kLmFile);
}

// Shifts entries u..MaxLM-2 one place down (the last drops out).
void ShiftDown(LMList& lm, int u, bool withFreq) {
  // Runs from the bottom up so that an entry is copied before it is overwritten: with MaxLM 4 and
  // u 1, entry 2 goes to 3, then 1 to 2. Entry u keeps its old contents until the caller fills it.
  for (int k = lm.MaxLM - 1; k > u; --k) {
    lm.ELM[k] = lm.ELM[k - 1];
    lm.CycLM[k] = lm.CycLM[k - 1];
    lm.GnormLM[k] = lm.GnormLM[k - 1];
    std::copy(lm.X(k - 1), lm.X(k - 1) + lm.n, lm.X(k));
    if (withFreq) {
      double* f = lm.FreqLM.data();
      std::copy(f + static_cast<size_t>(k - 1) * lm.nFreq, f + static_cast<size_t>(k) * lm.nFreq,
                f + static_cast<size_t>(k) * lm.nFreq);
    }
  }
}

}  // namespace

void LMList::Init(int nVar, int nFreqPerEntry, int maxLM, double empty) {
  // Negative sizes become 0. The products below are formed in size_t so that a large list does not
  // overflow int.
  n = std::max(nVar, 0);
  nFreq = std::max(nFreqPerEntry, 0);
  MaxLM = std::max(maxLM, 0);
  ELM.assign(MaxLM, empty);
  XLM.assign(static_cast<size_t>(n) * MaxLM, 0.0);
  FreqLM.assign(static_cast<size_t>(nFreq) * MaxLM, 0.0);
  CycLM.assign(MaxLM, 0);
  GnormLM.assign(MaxLM, 0.0);
  BatchE.assign(MaxLM, BadF);
  BatchI.assign(MaxLM, 0);
}

// Stops at the first empty entry, which is right only while the energies ascend. The threshold
// lies just under BadF, so no exact comparison is needed.
int LMList::CountFilled() const {
  int k = 0;
  while (k < MaxLM && ELM[k] < 9.99998e104) ++k;
  return k;
}

// Works in two passes so that frequencies are computed only for entries that enter the list. With
// M = 2, list {-5, -3} and population {-4, -5, -6, -4}, the batch becomes {-6, -4}: -5 is listed
// and the second -4 is a repeat. Merging puts -6 first and drops -3; -4 then finds no place, and 1
// is returned.
int MergeAbcPopulation(int cycle, int SN, int LMFreq, const double* Epop, const double* Xpop, LMList& lm,
                       const double* Gpop) {
  const int M = lm.MaxLM;
  // Batch: the M lowest population values new to the list and distinct from
  // each other, ascending.
  std::fill(lm.BatchE.begin(), lm.BatchE.end(), BadF);
  std::fill(lm.BatchI.begin(), lm.BatchI.end(), 0);
  for (int i = 0; i < SN; ++i) {
    const double e = Epop[i];
    bool skip = false;
    for (int k = 0; k < M && !skip; ++k) skip = SameMinimum(e, lm.BatchE[k]) || SameMinimum(e, lm.ELM[k]);
    if (skip) continue;
    // The negated comparison lets a NaN run on to p == M, where it is dropped like a value too
    // high for the batch.
    int p = 0;
    while (p < M && !(lm.BatchE[p] > e)) ++p;
    if (p == M) continue;
    for (int k = M - 1; k > p; --k) {
      lm.BatchE[k] = lm.BatchE[k - 1];
      lm.BatchI[k] = lm.BatchI[k - 1];
    }
    lm.BatchE[p] = e;
    lm.BatchI[p] = i;
  }

  // Merge.
  const bool withFreq = LMFreq == 1;
  int inserted = 0;
  for (int v = 0; v < M; ++v) {
    const double e = lm.BatchE[v];
    // Unused batch entries hold BadF and match an empty list entry here; when the list is full,
    // they find no entry above them and stop at u == M.
    if (Listed(lm, e)) continue;
    int u = 0;
    while (u < M && !(lm.ELM[u] > e)) ++u;
    if (u == M) continue;
    ShiftDown(lm, u, withFreq);
    lm.ELM[u] = e;
    const double* src = Xpop + static_cast<size_t>(lm.BatchI[v]) * lm.n;
    std::copy(src, src + lm.n, lm.X(u));
    lm.CycLM[u] = cycle;
    lm.GnormLM[u] = Gpop ? Gpop[lm.BatchI[v]] : 0.0;
    if (withFreq) {
      // HessianFreq leaves its result in gLoc.vib.Freq. At most nFreq values are taken and the
      // rest of the column is zeroed, so nothing of the shifted entry remains.
      HessianFreq(lm.n, lm.X(u));
      const auto& F = gLoc.vib.Freq;
      double* dst = lm.FreqLM.data() + static_cast<size_t>(u) * lm.nFreq;
      const int nc = std::min<int>(lm.nFreq, static_cast<int>(F.size()));
      std::copy(F.begin(), F.begin() + nc, dst);
      std::fill(dst + nc, dst + lm.nFreq, 0.0);
    }
    ++inserted;
  }
  return inserted;
}

int UpdateAbcLMList(int cycle, int SN, int LMFreq, const double* Epop, const double* Xpop, LMList& lm,
                    const std::string& fileName, const double* Gpop) {
  const int inserted = MergeAbcPopulation(cycle, SN, LMFreq, Epop, Xpop, lm, Gpop);
  if (inserted == 0 && cycle >= 2) return 0;
  WriteAbcFile(cycle, LMFreq, lm, fileName);
  return inserted;
}

void WriteLMStructure(int iunit, int ldx, int nFreq, int iFreq, int /*nList*/, int k, const double* ELM,
                      const double* XLM, const double* FreqLM, double Gnorm) {
  CurStructure& cs = gCtl.cur;
  const int nAt = cs.NAt;
  // Works on a copy, so centring does not alter the list entry. ldx is the stride between entries,
  // while 3*nAt values are taken.
  std::copy(XLM + static_cast<size_t>(k) * ldx, XLM + static_cast<size_t>(k) * ldx + 3 * nAt, cs.Xyz.begin());
  double com[3], tot = 0.0;
  CenterOfMassShift(1, nAt, cs.Xyz.data(), cs.Mass.data(), com, tot);

  std::ostream& os = Unit(iunit);
  FWrite(os, "(' OptFunction value:',F20.6,7X,'Vibrational frequencies, cm-1   Gnorm:',G15.8)", {ELM[k], Gnorm});
  const double* f = FreqLM + static_cast<size_t>(k) * nFreq;
  for (int j = 0; j < nAt; ++j) {
    std::string line = FFormat("(A10,5X,3F15.6,$)", {FixedText(AtomLabel(cs.iZ[j], j + 1), 10), cs.Xyz[3 * j],
                                                     cs.Xyz[3 * j + 1], cs.Xyz[3 * j + 2]});
    if (iFreq == 1) {
      line.append(20, ' ');
      // Frequencies are spread three to a line beside the atoms, without belonging to them: line j
      // = 1 shows values 3 to 5, or only 3 and 4 when nFreq is 5.
      for (int m = 3 * j; m < std::min(3 * j + 3, nFreq); ++m) line += FmtF(f[m], 12, 3);
    }
    os << line << '\n';
  }
  os << '\n';
}

// Empties the list but does not size it, then stores the start as entry 0.
void InitLMList(int /*cycle*/, double E, const double* X, LMList& lm, const std::string& fileName, double Gnorm) {
  std::fill(lm.ELM.begin(), lm.ELM.end(), EmptyMmcLM);
  std::fill(lm.XLM.begin(), lm.XLM.end(), 0.0);
  std::fill(lm.GnormLM.begin(), lm.GnormLM.end(), 0.0);
  if (lm.MaxLM > 0) {
    lm.ELM[0] = E;
    lm.GnormLM[0] = Gnorm;
    std::copy(X, X + lm.n, lm.X(0));
  }
  WriteMmcFile(0, lm, fileName);
}

int UpdateLMList(int cycle, double E, const double* X, LMList& lm, const std::string& fileName, double Gnorm) {
  if (cycle == 0) {
    InitLMList(cycle, E, X, lm, fileName, Gnorm);
    return 1;
  }
  int inserted = 0;
  // Since the list ascends, a match within the tolerance is met no later than the first entry
  // above E, so one pass settles both tests. For {-5, -3} and E = -4, entry 0 passes and -4 goes
  // in at 1. A NaN, or a value not below 999999, changes nothing in an empty entry.
  for (int k = 0; k < lm.MaxLM; ++k) {
    if (SameMinimum(E, lm.ELM[k])) break;
    if (E < lm.ELM[k]) {
      ShiftDown(lm, k, false);
      lm.ELM[k] = E;
      lm.GnormLM[k] = Gnorm;
      std::copy(X, X + lm.n, lm.X(k));
      inserted = 1;
      break;
    }
  }
  if (inserted == 1 || cycle <= 1) WriteMmcFile(cycle, lm, fileName);
  return inserted;
}

}  // namespace torvan
