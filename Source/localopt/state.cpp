/*
 * Keeps the one shared local-optimisation state; SearchCandidate restores the previous flag, so
 * candidates may nest.
 */
#include "localopt/state.h"

namespace torvan {

LocalOptState gLoc;

void ResetLocalOptState() { gLoc = LocalOptState{}; }

SearchCandidate::SearchCandidate() : saved(gLoc.Candidate) { gLoc.Candidate = true; }
SearchCandidate::~SearchCandidate() { gLoc.Candidate = saved; }

}  // namespace torvan
