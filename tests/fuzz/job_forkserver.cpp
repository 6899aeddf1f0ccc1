// Fork server of the whole-job campaign (tools/fuzz-jobs.py): the program,
// started once, forks a fresh copy of itself for every job, so a run of the
// sanitizer build does not pay the sanitizers' start-up again. Each line on
// standard input is "FOLDER SECONDS MEGABYTES"; the child runs `torvan fuzz`
// in FOLDER (its console in FOLDER/.console) in a process group of its own,
// and the server answers one line: "exit N", "signal N", "timeout" (over
// SECONDS of wall time) or "memory" (a resident size over MEGABYTES). Both
// kill the whole group.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "control/program.h"

namespace {

std::string ReadLine() {
  std::string line;
  char c = 0;
  while (::read(0, &c, 1) == 1) {
    if (c == '\n') return line;
    line += c;
  }
  return line.empty() ? std::string() : line;
}

void Answer(const std::string& text) {
  const std::string line = text + "\n";
  if (::write(1, line.data(), line.size()) < 0) std::_Exit(2);
}

// Resident size in megabytes of the process (0 once it has gone).
long ResidentMb(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/statm";
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return 0;
  long size = 0, resident = 0;
  const int n = std::fscanf(f, "%ld %ld", &size, &resident);
  std::fclose(f);
  return n == 2 ? resident * (::sysconf(_SC_PAGESIZE) / 1024) / 1024 : 0;
}

[[noreturn]] void RunChild(const std::string& folder) {
  ::setpgid(0, 0);
  for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD}) ::signal(sig, SIG_DFL);
  if (::chdir(folder.c_str()) != 0) std::_Exit(97);
  const int in = ::open("/dev/null", O_RDONLY);
  const int out = ::open(".console", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) std::_Exit(97);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(out, 2);
  ::close(in);
  ::close(out);
  char name[] = "torvan";
  char job[] = "fuzz";
  char* argv[] = {name, job, nullptr};
  std::exit(torvan::RunProgram(2, argv));
}

}  // namespace

int main() {
  ::signal(SIGPIPE, SIG_IGN);
  for (;;) {
    const std::string line = ReadLine();
    if (line.empty()) return 0;
    char folder[4096] = {};
    double seconds = 0;
    long megabytes = 0;
    if (std::sscanf(line.c_str(), "%4095s %lf %ld", folder, &seconds, &megabytes) != 3) return 2;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) return 3;
    if (pid == 0) RunChild(folder);
    ::setpgid(pid, pid);
    const auto start = std::chrono::steady_clock::now();
    std::string end;
    int status = 0;
    // The end of the child wakes the server at once (a pidfd); the limits are
    // looked at every 20 ms.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
      if (pidfd >= 0) {
        pollfd p = {pidfd, POLLIN, 0};
        ::poll(&p, 1, 20);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (::waitpid(pid, &status, WNOHANG) == pid) break;
      const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (s > seconds)
        end = "timeout";
      else if (ResidentMb(pid) > megabytes)
        end = "memory";
      if (!end.empty()) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        break;
      }
    }
    if (pidfd >= 0) ::close(pidfd);
    ::kill(-pid, SIGKILL);  // what the job left running (a stand-in)
    if (end.empty()) {
      end = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                              : "signal " + std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    }
    Answer(end);
  }
}
