#include "energy/extproc.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

#include "control/fileguard.h"
#include "control/linefile.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/stopsignal.h"
#include "control/text.h"
#include "control/units.h"
#include "energy/state.h"

namespace torvan {
namespace {

void Pause10ms() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

void SplitLines(std::string_view text, std::vector<std::string>& lines) {
  lines.clear();
  size_t pos = 0;
  std::string_view line;
  while (NextLine(text, pos, line)) lines.emplace_back(line);
}

// The watcher of a command: the leader of the command's process group,
// holding the read end of a pipe whose write end only the run holds. When the
// pipe ends without a word, the run has ended, however it ended: the watcher
// asks the group to stop (SIGTERM, which it ignores itself). A second later it
// kills what is left of the group, itself included. A small shell, so that it
// costs little memory beside the run.
constexpr const char* kWatcherScript = "read -r w; [ \"$w\" = stop ] || kill -s TERM 0; sleep 1; kill -s KILL 0";
// The word the run sends when it has passed its stop signal on already.
constexpr char kWatcherStop[] = "stop\n";

// SIGCHLD's handler while the run waits for a command: it does nothing but
// end the wait.
extern "C" void NoteChildEnd(int) {}

// In a child before its exec: the stop signals get the disposition given
// (the run's handler would keep a signal that comes before the exec from the
// program), SIGCHLD its own back, and the signal mask that the run had; a
// stop signal that came since the fork is then delivered.
void RestoreChildSignals(void (*stop)(int), const struct sigaction& chld, const sigset_t& mask) {
  for (int sig : {SIGTERM, SIGINT}) ::signal(sig, stop);
  ::sigaction(SIGCHLD, &chld, nullptr);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
}

}  // namespace

CommandStatus RunCommandLine(const std::string& command, const std::string& folder) {
  CommandStatus st;
  // The child shares the standard output; the reports are on disk while the
  // run waits for it.
  FlushAllUnits();
  std::fflush(nullptr);
  Pause10ms();
  errno = 0;
  int lifeline[2];
  if (::pipe2(lifeline, O_CLOEXEC) != 0) {
    st.sysError = errno;
    return st;
  }
  // The stop signals and SIGCHLD stay blocked from here to the wait, which
  // lets them in: a stop signal that comes at any moment reaches the command
  // (none is taken by a child before its exec, none comes between the test
  // for one and the wait), and the command's end ends the wait.
  sigset_t blocked, mask;
  sigemptyset(&blocked);
  for (int sig : {SIGTERM, SIGINT, SIGCHLD}) sigaddset(&blocked, sig);
  ::sigprocmask(SIG_BLOCK, &blocked, &mask);
  sigset_t waitMask = mask;
  for (int sig : {SIGTERM, SIGINT, SIGCHLD}) sigdelset(&waitMask, sig);
  struct sigaction onChild {
  }, chld{};
  onChild.sa_handler = NoteChildEnd;
  sigemptyset(&onChild.sa_mask);
  ::sigaction(SIGCHLD, &onChild, &chld);
  const auto restore = [&] {
    ::sigaction(SIGCHLD, &chld, nullptr);
    ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  };
  // Only async-signal-safe calls between fork and exec.
  const pid_t watcher = ::fork();
  if (watcher < 0) {
    st.sysError = errno;
    ::close(lifeline[0]);
    ::close(lifeline[1]);
    restore();
    return st;
  }
  if (watcher == 0) {
    ::setpgid(0, 0);
    // The stop signals that the run passes on to the group leave it waiting
    // for the run's end; an ignored signal stays ignored in the shell.
    for (int sig : {SIGHUP, SIGQUIT}) ::signal(sig, SIG_IGN);
    RestoreChildSignals(SIG_IGN, chld, mask);
    if (::dup2(lifeline[0], 0) != 0) ::_exit(127);
    ::execl("/bin/sh", "sh", "-c", kWatcherScript, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::setpgid(watcher, watcher);
  ::close(lifeline[0]);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The command joins the watcher's group: not the run's, so that the
    // run's stop signal is passed on to it, and the watcher ends it.
    if (::setpgid(0, watcher) != 0) ::_exit(126);
    // An ignored signal stays ignored across exec: the command gets the
    // default of the file-size limit back.
    ::signal(SIGXFSZ, SIG_DFL);
    RestoreChildSignals(SIG_DFL, chld, mask);
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(127);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int rc = 0;
  if (pid < 0) {
    st.sysError = errno;
  } else {
    ::setpgid(pid, watcher);
    bool passedOn = false;
    // A stop signal is passed on to the command's process group, also one
    // that came before the wait began.
    for (;;) {
      if (PendingStopSignal() != 0 && !passedOn) {
        ::kill(-watcher, PendingStopSignal());
        passedOn = true;
      }
      const pid_t ended = ::waitpid(pid, &rc, WNOHANG);
      if (ended == pid) {
        st.started = true;
        break;
      }
      if (ended < 0 && errno != EINTR) {
        st.sysError = errno;
        break;
      }
      // Until a handler has run: a stop signal or the end of a child.
      ::sigsuspend(&waitMask);
    }
  }
  restore();
  if (PendingStopSignal() != 0) {
    // The run stops: what the command started ends on the stop signal in
    // its own time (LAMMPS' command removes its session folder), and the
    // watcher ends what is left a second later.
    if (::write(lifeline[1], kWatcherStop, sizeof kWatcherStop - 1) < 0) {
      // A watcher that is gone already leaves nothing to end.
    }
    ::close(lifeline[1]);
  } else {
    // Nothing of the command outlives it: what it left in its group ends
    // with the watcher, which stays in the group until it is waited for, so
    // that the group's number names no other group.
    ::kill(-watcher, SIGKILL);
    ::close(lifeline[1]);
    while (::waitpid(watcher, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (!st.started) return st;
  CheckStopSignal();
  if (WIFEXITED(rc))
    st.exitCode = WEXITSTATUS(rc);
  else if (WIFSIGNALED(rc))
    st.exitCode = 128 + WTERMSIG(rc);
  else
    st.exitCode = rc;
  Pause10ms();
  return st;
}

bool ReadTextFile(const std::string& path, std::string& text) {
  return ReadFileWithin(path, kMaxResultFileBytes, "output file", text, ReadOf::Output) == FileRead::Ok;
}

bool ReadTextLines(const std::string& path, std::vector<std::string>& lines) {
  std::string text;
  lines.clear();
  if (ReadFileWithin(path, kMaxInputFileBytes, "job template", text) != FileRead::Ok) return false;
  SplitLines(text, lines);
  return true;
}

void TemplateLines(const std::string& path, const std::string& defaultText, std::vector<std::string>& lines) {
  if (FileExists(path))
    ReadTextLines(path, lines);
  else
    SplitLines(defaultText, lines);
}

bool WriteTextFile(const std::string& path, std::string_view text) {
  CheckOutputFile(path, "exchange file");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

bool FileExists(const std::string& path) {
  struct stat sb;
  return ::stat(path.c_str(), &sb) == 0;
}

bool RemoveFile(const std::string& path) { return std::remove(path.c_str()) == 0 || !FileExists(path); }

bool NextLine(std::string_view text, size_t& pos, std::string_view& line) {
  if (pos >= text.size()) return false;
  const size_t e = text.find('\n', pos);
  const size_t end = e == std::string_view::npos ? text.size() : e;
  line = text.substr(pos, end - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  pos = e == std::string_view::npos ? text.size() : e + 1;
  return true;
}

void LineWords(std::string_view line, std::vector<std::string_view>& w) {
  w.clear();
  size_t i = 0;
  const size_t n = line.size();
  while (i < n) {
    while (i < n && (IsBlankChar(line[i]) || line[i] == '\r')) ++i;
    if (i >= n) break;
    const size_t b = i;
    while (i < n && !IsBlankChar(line[i]) && line[i] != '\r') ++i;
    w.push_back(line.substr(b, i - b));
  }
}

bool ParseFinite(std::string_view word, double& x) {
  if (word.empty()) return false;
  const char* b = word.data();
  const char* e = b + word.size();
  if (*b == '+') ++b;
  auto r = std::from_chars(b, e, x);
  if (r.ec == std::errc() && r.ptr == e) return std::isfinite(x);
  // Fortran exponent letter D.
  std::string t(word);
  for (char& c : t)
    if (c == 'D' || c == 'd') c = 'E';
  char* end = nullptr;
  x = std::strtod(t.c_str(), &end);
  return end == t.c_str() + t.size() && std::isfinite(x) && t.find_first_of("nNiI") == std::string::npos;
}

std::string ExchangePath(std::string_view name) { return gCtl.files.Folder + std::string(name); }

std::string ExchangeLockPath(const std::string& stem) { return ExchangePath(stem + ".lock"); }

void HoldExchangeLock(const std::string& stem, const std::string& program) {
  static std::map<std::string, int> held;  // lock files held, with their descriptors
  const std::string path = ExchangeLockPath(stem);
  if (held.count(path)) return;
  CheckOutputFile(path, "lock file");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0)
    FatalError(" ERROR! The lock file " + path + " of the " + program +
               " exchange files can not be created: " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    const std::string folder = gCtl.files.Folder.empty() ? std::string("the working folder") : gCtl.files.Folder;
    FatalError(" ERROR! Another run uses the " + program + " exchange files " + stem + ".* in " + folder +
               " (it holds " + path + "): run this job in a folder of its own.");
  }
  held[path] = fd;  // released when the run ends
}

void CheckProgramOutputs(const std::string& program, const std::string& templatePath,
                         const std::vector<ProgramOutput>& outputs) {
  for (const ProgramOutput& o : outputs) {
    const std::string path = JobRelativePath(gCtl.files.Folder, o.name);
    const std::string why = SameAsRunFile(path);
    if (why.empty()) continue;
    std::string head = " ERROR! Cannot let " + program + " write " + o.what + (o.what.empty() ? "" : " ") + path;
    if (o.templateLine > 0)
      head += ", named on line " + std::to_string(o.templateLine) + " of its job template " + templatePath;
    FatalError(head + why);
  }
}

void ExternalFailure(const std::string& message, bool serverEverSucceeded) {
  // The message quotes the program's output, which echoes the job template:
  // its control characters are shown as text in every report. The structure
  // report is the console unless its file is open; FatalError writes to the
  // console and the job report.
  const std::string text = ShownText(message);
  if (UnitIsOpen(kStructureReport)) Unit(kStructureReport) << text << '\n';
  if (!serverEverSucceeded) FatalError(text);
  ++gEn.ext.Failures;
  if (!UnitIsOpen(kStructureReport)) Console() << text << '\n';
  Unit(kJobReport) << text << '\n';
}

}  // namespace torvan
