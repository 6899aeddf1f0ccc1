// SIGTERM and SIGINT (a queue's wall-time limit, Ctrl-C): the handler only
// notes the signal; the run stops at the next poll (an energy evaluation, a
// row of a long loop) or when the external program it waits for has ended,
// with every report flushed and a line saying why, and the exit status 128 +
// the signal number.
#pragma once

#include <string>

namespace torvan {

// Installs the handlers of SIGTERM and SIGINT and unblocks both signals, and
// ignores SIGXFSZ (a write beyond the file-size limit fails, and the run
// stops with the ERROR of its file). The program calls it as it loads, before
// any file is opened.
void InstallStopSignals();
// The signal that asked the run to stop, 0 when none did.
int PendingStopSignal();
// Throws the RunStop of a pending signal (status 128 + signal number); with
// none pending, writes the report buffers to disk when they are due
// (FlushUnitsWhenDue). Called at every energy evaluation and inside the long
// loops that evaluate none (the Jacobi sweeps of a large matrix, the
// analysis of saved minima).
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
