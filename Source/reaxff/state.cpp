/*
 * Defines the shared ReaxFF state and its reset.
 */
#include "reaxff/state.h"

namespace torvan {

ReaxState gReax;

// Pointers into the old vectors become invalid.
void ResetReaxState() { gReax = ReaxState{}; }

}  // namespace torvan
