// Run-wide state of the parameter fits: the symbol table of the expression
// evaluator and the scanned discrepancy keywords of every structure.
#pragma once

#include <vector>

#include "paropt/discrepancy.h"
#include "paropt/evaluator.h"

namespace torvan {

struct ParOptState {
  SymbolTable sym;
  int EvalError = 0;
  std::vector<DiscrepancyPlan> plans;  // per structure
};

extern ParOptState gFit;
void ResetParOptState();

}  // namespace torvan
