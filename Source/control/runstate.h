// The whole run state as at the program start.
#pragma once

namespace torvan {

// Resets every subsystem's record (gCtl, gEn, gLoc, gReax, gFit), the
// cached deviate of the random generator and the files noted as read. Open
// units, the generator's sequence and the test hooks (SetRandomSource,
// ServerOverride, ...) stay.
void ResetRunState();

}  // namespace torvan
