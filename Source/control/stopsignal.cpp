#include "control/stopsignal.h"

#include <csignal>
#include <fstream>

#include "control/fileguard.h"
#include "control/units.h"

namespace torvan {
namespace {

volatile std::sig_atomic_t gStopSignal = 0;

std::string& RunningLmFile() {
  static std::string path;
  return path;
}

extern "C" void NoteStopSignal(int sig) {
  if (gStopSignal == 0) gStopSignal = sig;
}

}  // namespace

void InstallStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = NoteStopSignal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: the wait for an external program returns, so that the
  // signal reaches it too.
  sa.sa_flags = 0;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // A signal that came while they were blocked (a parent that started the
  // program with them blocked) is delivered now, to the handler.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
  // A write beyond the file-size limit (ulimit -f) fails with EFBIG instead
  // of killing the run, which then stops with the ERROR of that file.
  std::signal(SIGXFSZ, SIG_IGN);
}

int PendingStopSignal() { return gStopSignal; }

void ClearStopSignal() { gStopSignal = 0; }

std::string SignalName(int sig) {
  if (sig == SIGTERM) return "SIGTERM";
  if (sig == SIGINT) return "SIGINT";
  return "signal " + std::to_string(sig);
}

void CheckStopSignal() {
  const int sig = gStopSignal;
  if (sig == 0) {
    FlushUnitsWhenDue();
    return;
  }
  RunStop stop(128 + sig, "stopped by " + SignalName(sig));
  stop.planned = true;
  stop.signal = sig;
  throw stop;
}

void SetRunningLmFile(const std::string& path) { RunningLmFile() = path; }

void WriteSignalStopLines(int sig) {
  const std::string line =
      " *** The run was stopped by the signal " + SignalName(sig) + " before its end: the results are incomplete.";
  if (UnitIsOpen(kStructureReport)) Unit(kStructureReport) << "\n\n" << line << '\n';
  WriteWarning("\n\n" + line);
  // The LM file is written whole at each change: a trailer after its table
  // tells it from the file of a finished search.
  std::string& lm = RunningLmFile();
  if (!lm.empty() && OutputRefusal(lm, true).empty()) {
    std::ofstream out(lm, std::ios::app);
    out << "\n *** The search was stopped by the signal " << SignalName(sig)
        << " before its end: these are the minima found until then.\n";
    lm.clear();
  }
}

}  // namespace torvan
