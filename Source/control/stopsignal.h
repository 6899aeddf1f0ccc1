// SIGTERM and SIGINT (a queue's wall-time limit, Ctrl-C): the handler only
// notes the signal; the run stops at the next energy evaluation or when the
// external program it waits for has ended, with every report flushed and a
// line saying why, and the exit status 128 + the signal number.
#pragma once

#include <string>

namespace torvan {

// Installs the handlers of SIGTERM and SIGINT and unblocks both signals. The
// program calls it as it loads, before any file is opened.
void InstallStopSignals();
// The signal that asked the run to stop, 0 when none did.
int PendingStopSignal();
// Throws the RunStop of a pending signal (status 128 + signal number).
void CheckStopSignal();
// "SIGTERM", "SIGINT" or "signal N".
std::string SignalName(int sig);
// Forgets a pending signal (tests).
void ClearStopSignal();

// The LM file of the search that runs, which a stop marks as unfinished; ""
// when none runs. Set by the writers of LM files, cleared at the end of the
// search.
void SetRunningLmFile(const std::string& path);

// Writes the stop lines into the reports (structure report, job report, the
// LM file of the running search) and on the console.
void WriteSignalStopLines(int sig);

}  // namespace torvan
