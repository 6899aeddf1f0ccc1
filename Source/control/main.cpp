// TORVAN: started with one argument, the job name.
#include "control/program.h"
#include "control/stopsignal.h"

// The stop signals are noted from the moment the program's own code first
// runs, before its static objects are built and before any file is opened.
[[gnu::constructor(101)]] static void InstallStopSignalsAtLoad() { torvan::InstallStopSignals(); }

int main(int argc, char** argv) { return torvan::RunProgram(argc, argv); }
