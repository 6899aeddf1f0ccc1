/*
 * Defines the fits' one global state and its reset, which goes field by field and spares the
 * running TableGenerations count.
 */
#include "paropt/state.h"

namespace torvan {

ParOptState gFit;

void ResetParOptState() {
  gFit.plans.clear();
  ClearSymbolTable();
  gFit.EvalMessages = 0;
  gFit.EvalQuiet = false;
  gFit.mem = ScoutMemory{};
  gFit.BestParWritten = 9.99999e104;
  gFit.ReaxCopyName.clear();
  gFit.ReaxCopyText.clear();
  gFit.NonFiniteDiscrep = 0;
}

}  // namespace torvan
