// Run-wide state of the parameter fits: the symbol table of the expression
// evaluator, the scanned discrepancy keywords of every structure, and what
// the ABC search keeps for the whole run (its scout memory and the objective
// of the last best-parameter copy).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "paropt/discrepancy.h"
#include "paropt/evaluator.h"

namespace torvan {

// Parameter sets that the scouts of the ABC search restart from: those of the
// ABCINIT files, or the start vector.
struct ScoutMemory {
  static constexpr int kMaxSets = 100;
  int m = 0;                // values per set
  int NMem = -1;            // sets held; -1 until loaded
  std::vector<double> MEM;  // [m*kMaxSets], set j at m*j
  const double* Set(int j) const { return MEM.data() + static_cast<size_t>(j) * m; }
};

struct ParOptState {
  SymbolTable sym;
  int EvalError = 0;
  int EvalMessages = 0;    // evaluator messages written (or held back) so far
  bool EvalQuiet = false;  // hold them back (the trial evaluation of a constant)
  // Symbol tables made in this process; never reset, so that positions cached
  // in a compiled expression expire with their table.
  uint32_t TableGenerations = 0;
  std::vector<DiscrepancyPlan> plans;  // per structure
  ScoutMemory mem;
  double BestParWritten = 9.99999e104;  // bank entry 1 at the last best-parameter copy
  // The sectioned ReaxFF file that the best-parameter copies are made from,
  // as read before the first pass: its name and text.
  std::string ReaxCopyName, ReaxCopyText;
  int NonFiniteDiscrep = 0;  // discrepancies replaced by kBadDiscrep so far
};

extern ParOptState gFit;
void ResetParOptState();

}  // namespace torvan
