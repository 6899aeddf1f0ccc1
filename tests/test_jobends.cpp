// Whole jobs and where their files go, and how a run ends: files derived from
// a named input file stay in the job's folder, external programs run in the
// job's folder, two LAMMPS jobs never share exchange files, a stop signal
// leaves finished-looking reports that say so, and results that are not
// numbers never pass without a word.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "control/stopsignal.h"
#include "control/units.h"
#include "energy/extproc.h"
#include "line_pattern.h"
#include "test_files.h"

namespace torvan {
namespace {

namespace fs = std::filesystem;
using testing_files::JobDir;
using testing_files::Lines;
using testing_files::NumberAfter;
using testing_files::Pattern;
using testing_files::ReadFile;
using testing_files::WriteFile;

const std::string kPotentials = "/usr/share/lammps/potentials/";

// Starts the program on the job in dir (console into console.txt), with
// extraPath first on PATH when given, in a process group of its own when
// asked (as timeout does); returns its process id.
pid_t Start(const fs::path& dir, const std::string& job, const std::string& extraPath = "", bool ownGroup = false) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (ownGroup) setpgid(0, 0);
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (!extraPath.empty()) setenv("PATH", (extraPath + ":" + std::getenv("PATH")).c_str(), 1);
    const std::string console = (dir / "console.txt").string();
    if (!freopen(console.c_str(), "w", stdout)) _exit(126);
    execl(TORVAN_BINARY, TORVAN_BINARY, job.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

int ExitStatus(pid_t pid) {
  int rc = 0;
  while (waitpid(pid, &rc, 0) < 0) {
  }
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Waits (at most a minute) until the file exists and is not empty.
bool WaitForFile(const fs::path& p) {
  for (int i = 0; i < 6000; ++i) {
    std::error_code ec;
    if (fs::exists(p, ec) && fs::file_size(p, ec) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string LastLine(const std::string& text) {
  const std::vector<std::string> l = Lines(text);
  for (auto it = l.rbegin(); it != l.rend(); ++it)
    if (it->find_first_not_of(' ') != std::string::npos) return *it;
  return {};
}

// Energies of the summary rows of a job report, by structure name.
std::map<std::string, double> SummaryEnergies(const std::string& report) {
  std::map<std::string, double> e;
  for (const std::string& l : Lines(report)) {
    std::istringstream ss(l);
    int i = 0, nat = 0, cyc = 0;
    std::string name;
    double E = 0.0;
    if (ss >> i >> name >> nat >> cyc >> E && l.size() > 100) e[name] = E;
  }
  return e;
}

// Every file below dir with its content.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> s;
  for (const auto& f : fs::recursive_directory_iterator(dir))
    if (f.is_regular_file()) s[fs::relative(f.path(), dir).string()] = ReadFile(f.path());
  return s;
}

// An argon LJ38 search far longer than any test waits for.
std::string LongSearch() {
  std::string in = "#GEOOPT=ABC SEED=(1,2) ABCO=(MAXCYC=100000)\n*LJ 18 18\n 1.0 3.4\n\n@AR38 FOPT\n";
  unsigned s = 12345;
  for (int i = 0; i < 38; ++i) {
    in += "Ar";
    for (int k = 0; k < 3; ++k) {
      s = s * 1103515245u + 12345u;
      in += " " + std::to_string(8.0 * ((s >> 8) % 10000) / 10000.0);
    }
    in += "\n";
  }
  return in + "\n";
}

const char kStopLine[] = " *** The run was stopped by the signal ";

// A Cu2 job through LAMMPS (task SP or FOPT) with the template and, as
// lmp_serial.exe in the folder's bin/, the stand-in script.
void LammpsStandInJob(const JobDir& d, const std::string& script, const std::string& templ, const std::string& task) {
  fs::create_directories(d / "bin");
  d.Write("bin/lmp_serial.exe", script);
  fs::permissions(d / "bin/lmp_serial.exe", fs::perms::owner_all);
  d.Write("geo_opt_lammps.in0", templ);
  d.Write("job.inp", "#GEOOPT SERVER=(PROG=LAMMPS)\n*EAM\n\n@CU2 " + task + "\nCu 0 0 0\nCu 2.5 0 0\n\n");
}

// SIGTERM (a queue's wall-time limit) and SIGINT stop a search with every
// report complete and saying so; the LM file stays readable by ANALYS.
TEST(RunEnds, StopSignalEndsEveryReport) {
  for (const auto& [sig, name] : {std::pair{SIGTERM, "SIGTERM"}, std::pair{SIGINT, "SIGINT"}}) {
    SCOPED_TRACE(name);
    JobDir d;
    d.Write("job.inp", LongSearch());
    const pid_t pid = Start(d.path(), "job");
    ASSERT_TRUE(WaitForFile(d / "job.lm"));
    kill(pid, sig);
    EXPECT_EQ(ExitStatus(pid), 128 + sig);
    const std::string stop = kStopLine + std::string(name) + " before its end: the results are incomplete.";
    EXPECT_EQ(LastLine(d.Read("job.out")), stop);
    EXPECT_EQ(LastLine(d.Read("AR38.opt")), stop);  // the structure report, its buffer written
    EXPECT_EQ(LastLine(d.Read("job.lm")), " *** The search was stopped by the signal " + std::string(name) +
                                              " before its end: these are the minima found until then.");
    if (sig != SIGTERM) continue;
    EXPECT_EQ(d.Run("an", "#ANALYS=(FILE=job.lm,NOFINEOPT,NOFREQ)\n*LJ 18 18\n 1.0 3.4\n\n"), 0) << d.Read("an.out");
    EXPECT_NE(d.Read("job.lm.slm").find("LMstructure"), std::string::npos);
  }
}

// The signal reaches the external program the run waits for: the run ends
// at once, not when the program would have.
TEST(RunEnds, StopSignalReachesTheExternalProgram) {
  JobDir d;
  LammpsStandInJob(d, "#!/bin/sh\necho $$ > \"$(dirname \"$0\")/lmp.pid\"\nexec sleep 120\n",
                   "units metal\nread_data geo_opt_lammps.dat\nminimize 1.0e-10 1.0e-10\n", "SP");
  const pid_t pid = Start(d.path(), "job", (d / "bin").string());
  ASSERT_TRUE(WaitForFile(d / "bin/lmp.pid"));
  const pid_t lmp = std::stoi(d.Read("bin/lmp.pid"));
  kill(pid, SIGTERM);
  EXPECT_EQ(ExitStatus(pid), 143);
  EXPECT_EQ(LastLine(d.Read("job.out")),
            kStopLine + std::string("SIGTERM before its end: the results are incomplete."));
  // The stand-in was ended (gone, or a zombie of no one's): the signal may
  // reach it a moment after the program's own end.
  std::string stat;
  for (int i = 0; i < 500; ++i) {
    stat = ReadFile("/proc/" + std::to_string(lmp) + "/stat");
    if (stat.empty() || stat.find(") Z ") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(stat.empty() || stat.find(") Z ") != std::string::npos) << stat;
}

// A stop signal that is pending as a command starts (it came while the run
// prepared the call, or while the command's process was between its fork and
// its exec) ends the command: it never runs to its end.
TEST(RunEnds, StopSignalPendingAsTheCommandStartsReachesIt) {
  InstallStopSignals();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    JobDir d;
    raise(SIGTERM);
    ASSERT_EQ(PendingStopSignal(), SIGTERM);
    EXPECT_THROW(RunCommandLine("sleep 0.2; touch done", d.path().string()), RunStop);
    ClearStopSignal();
    EXPECT_FALSE(fs::exists(d / "done"));
  }
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
}

// The processes that work in dir (their working folder), with their command
// lines; the zombies of processes already ended have none.
std::map<pid_t, std::string> ProcessesIn(const fs::path& dir) {
  std::map<pid_t, std::string> found;
  const fs::path folder = fs::canonical(dir);
  std::error_code ec;
  for (fs::directory_iterator e("/proc", ec), end; !ec && e != end; e.increment(ec)) {
    const std::string name = e->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code gone;
    if (fs::read_symlink(e->path() / "cwd", gone) != folder || gone) continue;
    std::string cmd = ReadFile(e->path() / "cmdline");
    std::replace(cmd.begin(), cmd.end(), '\0', ' ');
    found[std::stoi(name)] = cmd;
  }
  return found;
}

// No program that the run starts outlives it, whatever ends the run: the
// LAMMPS of a template that loops for ever (tests/data/bad9/
// X_lammps_outlives_kill, the real lmp) ends within seconds when the run is
// killed (SIGKILL of its process, or of its process group, as timeout -s KILL,
// an out-of-memory kill or a batch system do) or stopped (SIGTERM, SIGINT);
// and what a command leaves running when it ends, ends with it.
TEST(RunEnds, NoProgramOutlivesTheRun) {
  struct Case {
    const char* what;
    int sig;
    bool group;
    int status;  // -1: killed
  };
  const Case cases[] = {{"SIGKILL of the run", SIGKILL, false, -1},
                        {"SIGKILL of its process group", SIGKILL, true, -1},
                        {"SIGTERM", SIGTERM, false, 143},
                        {"SIGINT", SIGINT, false, 130}};
  // Waits (at most half a minute) until no process works in the folder;
  // those that still do are listed, and killed (this test's own, found by
  // their folder).
  auto settle = [](const JobDir& d) {
    std::map<pid_t, std::string> left = ProcessesIn(d.path());
    for (int i = 0; i < 3000 && !left.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      left = ProcessesIn(d.path());
    }
    std::string list;
    for (const auto& [pid, cmd] : left) {
      list += std::to_string(pid) + " " + cmd + "\n";
      kill(pid, SIGKILL);
    }
    return list;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    JobDir d;
    for (const auto& e : fs::directory_iterator(fs::path(TORVAN_TEST_DATA) / "bad9/X_lammps_outlives_kill"))
      fs::copy(e.path(), d / e.path().filename().string());
    fs::copy_file(kPotentials + "Cu_u3.eam", d / "Cu_u3.eam");
    const pid_t pid = Start(d.path(), "job", "", c.group);
    bool lammps = false;
    for (int i = 0; i < 6000 && !lammps; ++i) {
      for (const auto& [p, cmd] : ProcessesIn(d.path())) lammps = lammps || cmd.rfind("lmp ", 0) == 0;
      if (!lammps) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(lammps);
    kill(c.group ? -pid : pid, c.sig);
    EXPECT_EQ(ExitStatus(pid), c.status);
    EXPECT_EQ(settle(d), "");
  }

  // A stand-in that leaves a program running in the background and ends.
  JobDir d;
  LammpsStandInJob(d, "#!/bin/sh\nsleep 300 &\nexit 1\n", "units metal\nread_data geo_opt_lammps.dat\n", "SP");
  EXPECT_EQ(ExitStatus(Start(d.path(), "job", (d / "bin").string())), 1);
  EXPECT_EQ(ProcessesIn(d.path()), (std::map<pid_t, std::string>{}));
  settle(d);
}

// The run ignores SIGXFSZ (a write beyond the file-size limit fails and
// stops it with an ERROR), and the programs it starts get the default back:
// the stand-in of LAMMPS notes the signals ignored by the run and by itself.
TEST(RunEnds, FileSizeSignalIgnoredByTheRunNotByItsPrograms) {
  JobDir d;
  LammpsStandInJob(d,
                   "#!/bin/sh\np=$$\nwhile [ \"$p\" -gt 1 ] && [ \"$(cat /proc/$p/comm)\" != torvan ]; do\n"
                   "  p=$(awk '/^PPid/ {print $2}' /proc/$p/status)\ndone\n"
                   "grep SigIgn /proc/$p/status > run.sig\ngrep SigIgn /proc/self/status > lmp.sig\nexit 1\n",
                   "units metal\nread_data geo_opt_lammps.dat\n", "SP");
  EXPECT_EQ(ExitStatus(Start(d.path(), "job", (d / "bin").string())), 1);
  auto ignoresXfsz = [&](const char* file) {
    const std::string line = d.Read(file);
    EXPECT_EQ(line.rfind("SigIgn:", 0), 0u) << file << ": " << line;
    return (std::stoull(line.substr(7), nullptr, 16) >> (SIGXFSZ - 1) & 1) == 1;
  };
  EXPECT_TRUE(ignoresXfsz("run.sig"));
  EXPECT_FALSE(ignoresXfsz("lmp.sig"));
}

// While the run waits for an external program, its reports are on disk up to
// that point, so a run killed there keeps them: the stand-in sees the job
// report and the structure report written so far.
TEST(RunEnds, ReportsAreOnDiskWhileTheRunWaits) {
  JobDir d;
  LammpsStandInJob(d, "#!/bin/sh\n[ -e seen.out ] || cp job.out seen.out\n[ -e seen.opt ] || cp CU2.opt seen.opt\n",
                   "units metal\nread_data geo_opt_lammps.dat\nminimize 1.0e-10 1.0e-10\n", "FOPT");
  const pid_t pid = Start(d.path(), "job", (d / "bin").string());
  ExitStatus(pid);
  const std::string out = d.Read("seen.out"), opt = d.Read("seen.opt");
  EXPECT_NE(out.find(" Structures to be optimized:"), std::string::npos) << out;
  EXPECT_NE(opt.find(" [startcartcoord] Starting coordinates:"), std::string::npos) << opt;
}

// A signal that reaches the program before its first file is opened (here:
// sent while the signal was blocked, so that it waits at the exec) stops the
// run with its reports written and saying so, not with the program killed
// before it wrote anything.
TEST(RunEnds, StopSignalBeforeTheFirstFile) {
  JobDir d;
  d.Write("job.inp", "#GEOOPT\n*LJ 18 18\n 1.0 3.4\n\n@AR2 FOPT\nAr 0 0 0\nAr 4.2 0 0\n\n");
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(d.path().c_str()) != 0 || !freopen("console.txt", "w", stdout)) _exit(126);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigprocmask(SIG_BLOCK, &term, nullptr);
    kill(getpid(), SIGTERM);
    execl(TORVAN_BINARY, TORVAN_BINARY, "job", static_cast<char*>(nullptr));
    _exit(127);
  }
  EXPECT_EQ(ExitStatus(pid), 143);
  EXPECT_EQ(LastLine(d.Read("job.out")),
            kStopLine + std::string("SIGTERM before its end: the results are incomplete."));
  EXPECT_EQ(LastLine(d.Read("AR2.opt")),
            kStopLine + std::string("SIGTERM before its end: the results are incomplete."));
}

// The lines of a report without those that differ between two runs of one
// search: dates, times, run identifiers and the cycle limit.
std::vector<std::string> RunLines(const std::string& text) {
  std::vector<std::string> kept;
  for (const std::string& l : Lines(text)) {
    if (l.find("Date") != std::string::npos || l.find("time") != std::string::npos ||
        l.find("RunID") != std::string::npos || l.find("run ID") != std::string::npos ||
        l.find("MAXCYC") != std::string::npos || l.find(" Max number of Cycles") == 0)
      continue;
    kept.push_back(l);
  }
  return kept;
}

// Cycle lines of an ABC search's job report (the lines after the head of its
// cycle table).
size_t CycleLines(const std::string& report) {
  const std::vector<std::string> l = Lines(report);
  const auto head =
      std::find_if(l.begin(), l.end(), [](const std::string& x) { return x.find(" Cycle  EmplBee") == 0; });
  return head == l.end() ? 0 : static_cast<size_t>(l.end() - head - 1);
}

// SIGKILL (no handler runs) leaves the reports as far as the run had written
// them: they reach the disk as the search goes, not only at its end. The LM
// file, written whole at each change, tells the cycle the search had reached
// a second before the kill; the job report holds that cycle's line, and what
// the killed search left is the beginning of what an unkilled one writes.
TEST(RunEnds, KilledSearchKeepsWhatItWrote) {
  JobDir killed;
  killed.Write("job.inp", LongSearch());
  const pid_t pid = Start(killed.path(), "job");
  // Three cycle lines on disk while the search runs (a minute at most, for
  // the slow builds).
  for (int i = 0; i < 6000 && CycleLines(killed.Read("job.out")) < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::vector<std::string> lm = Lines(killed.Read("job.lm"));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  kill(pid, SIGKILL);
  int rc = 0;
  waitpid(pid, &rc, 0);
  ASSERT_TRUE(WIFSIGNALED(rc));
  const std::string out = killed.Read("job.out"), opt = killed.Read("AR38.opt");
  const size_t cycles = CycleLines(out);
  ASSERT_GE(cycles, 3u) << out;
  ASSERT_GE(lm.size(), 3u);
  ASSERT_EQ(lm[2].rfind(" Cycle:", 0), 0u);
  EXPECT_GE(static_cast<long>(cycles), std::stol(lm[2].substr(7, 11)));
  ASSERT_FALSE(opt.empty());

  // The same search to a few cycles past where the killed one was.
  std::string in = LongSearch();
  in.replace(in.find("MAXCYC=100000"), 13, "MAXCYC=" + std::to_string(cycles + 3));
  JobDir whole;
  ASSERT_EQ(whole.Run("job", in), 0);
  for (const auto& [name, part] : {std::pair{"job.out", out}, std::pair{"AR38.opt", opt}}) {
    SCOPED_TRACE(name);
    const std::vector<std::string> a = RunLines(part), b = RunLines(whole.Read(name));
    ASSERT_LE(a.size(), b.size());
    // The last line may be cut where the buffer was written.
    for (size_t k = 0; k + 1 < a.size(); ++k) EXPECT_EQ(a[k], b[k]) << "line " << k + 1;
    if (!a.empty()) {
      EXPECT_EQ(b[a.size() - 1].rfind(a.back(), 0), 0u) << a.back();
    }
  }
}

// Ends that are failures say so in the job report with " ERROR!".
TEST(RunEnds, FailuresReachTheJobReport) {
  {  // No task line: a PAROPT with nothing flagged.
    JobDir d;
    EXPECT_EQ(d.Run("job", "*LJ 18 18\n 1.0 3.4\n\n@AR2 SP\nAr 0 0 0\nAr 3.8 0 0\n\n"), 1);
    EXPECT_NE(d.Read("job.out").find(" ERROR! Nothing to fit: the task is PAROPT"), std::string::npos)
        << d.Read("job.out");
  }
  {  // A console on a full disk (the structure report on the console).
    JobDir d;
    d.Write("job.inp", "#GEOOPT PRINTLEVEL=2\n*LJ 18 18\n 1.0 3.4\n\n@AR2 SP\nAr 0 0 0\nAr 3.8 0 0\n\n");
    const std::string cmd = "cd '" + d.path().string() + "' && '" + TORVAN_BINARY + "' job > /dev/full";
    const int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_NE(WEXITSTATUS(rc), 0);
    EXPECT_NE(d.Read("job.out").find(" ERROR! Cannot write the console (standard output)"), std::string::npos);
  }
  if (fs::exists(kPotentials + "ffield.reax.cho")) {  // A fit named a standard ReaxFF file.
    JobDir d;
    EXPECT_EQ(d.Run("job", "*REAX " + kPotentials + "ffield.reax.cho\n\n@H2 SP\nH 0 0 0\nH 0.74 0 0\n\n"), 1);
    const std::string msg = " ERROR! A fit needs a sectioned parameter file: " + kPotentials +
                            "ffield.reax.cho was converted into ffield.reax.cho.rps";
    EXPECT_NE(d.Read("job.out").find(msg), std::string::npos) << d.Read("job.out");
    EXPECT_NE(d.Read("console.txt").find(msg), std::string::npos);
  }
}

// Files named with a folder are read from there; what the job derives from
// them goes into the job's folder, and nothing outside it changes (so a job
// can name the read-only force field of lammps-data directly).
TEST(JobFiles, DerivedFilesStayInTheJobFolder) {
  if (!fs::exists(kPotentials + "ffield.reax.cho")) GTEST_SKIP() << "lammps-data is not installed";
  JobDir d;
  fs::create_directories(d / "elsewhere");
  fs::create_directories(d / "job");
  fs::copy_file(kPotentials + "ffield.reax.cho", d / "elsewhere/ffield.reax.cho");
  {  // an LM file of four LJ7 minima
    fs::create_directories(d / "search");
    std::string in = "#GEOOPT=ABC SEED=(1,2) ABCO=(MAXCYC=5,BEE=10,MAXLM=4)\n*LJ 18 18\n 1.0 1.0\n\n@AR7 FOPT\n";
    for (int i = 0; i < 7; ++i) in += "Ar " + std::to_string(i % 2) + " " + std::to_string(i / 2 * 0.9) + " 0.3\n";
    d.Write("search/run.inp", in + "\n");
    ASSERT_EQ(d.Run("search/run"), 0);
    fs::copy_file(d / "search/run.lm", d / "elsewhere/run1.lm");
  }
  const auto before = Snapshot(d / "elsewhere");
  const std::string h2 = "\n@H2 SP\nH 0 0 0\nH 0.74 0 0\n\n";
  for (const std::string& file : {std::string("../elsewhere/ffield.reax.cho"), kPotentials + "ffield.reax.cho"}) {
    SCOPED_TRACE(file);
    fs::remove(d / "job/ffield.reax.cho.rps");
    d.Write("job/reax.inp", "#GEOOPT\n*REAX " + file + "\n" + h2);
    EXPECT_EQ(d.Run("job/reax"), 0) << d.Read("job/reax.out");
    EXPECT_TRUE(fs::exists(d / "job/ffield.reax.cho.rps"));
    EXPECT_NE(d.Read("job/H2.opt").find("Energy ="), std::string::npos);
  }
  d.Write("job/analys.inp", "#ANALYS=(FILE=../elsewhere/run1.lm,NOFREQ)\n*LJ 18 18\n 1.0 1.0\n\n");
  EXPECT_EQ(d.Run("job/analys"), 0) << d.Read("job/analys.out");
  EXPECT_TRUE(fs::exists(d / "job/run1.lm.slm"));
  EXPECT_TRUE(fs::exists(d / "job/run1.lm.opt"));
  d.Write("job/name.inp", "#GEOOPT\n*LJ 18 18\n 1.0 1.0\n\n@../ESC SP\nAr 0 0 0\nAr 1.1 0 0\n\n");
  EXPECT_EQ(d.Run("job/name"), 1);
  EXPECT_NE(d.Read("job/name.out").find(" ERROR! Invalid structure name \"../ESC\""), std::string::npos);
  EXPECT_EQ(Snapshot(d / "elsewhere"), before);
  EXPECT_FALSE(fs::exists(d / "ESC.opt"));
}

// torvan job/job with IRC=(PRINT): the path files StrFwd and StrRev go into
// the job folder, nothing into the working folder.
TEST(JobFiles, IrcPathFilesGoIntoTheJobFolder) {
  JobDir d;
  fs::create_directories(d / "job");
  d.Write("job/job.inp",
          "#GEOOPT\n*LJ 18 18\n 1.0 1.0\n\n@LJ4 FREQ IRC=(PRINT,MAXCYC=3)\nAr 0.5624000315 0 0\n"
          "Ar -0.5624000315 0 0\nAr 0 0.9688258831 0\nAr 0 -0.9688258831 0\n\n");
  ASSERT_EQ(d.Run("job/job"), 0) << d.Read("job/job.out");
  for (const char* file : {"StrFwd", "StrRev"}) {
    EXPECT_NE(d.Read(std::string("job/") + file).find(" Point:"), std::string::npos) << file;
    EXPECT_FALSE(fs::exists(d / file)) << file;
  }
}

const std::string kCuTemplate =
    "units\t\tmetal\nboundary    f f f\natom_style\tcharge\nread_data\tgeo_opt_lammps.dat\npair_style eam\n"
    "pair_coeff 1 1 Cu_u3.eam\ndump 2 all xyz 1 geo_opt_lammps.xyz\nmin_style cg\nminimize 1.0e-10 1.0e-10\n";

// torvan ../sub/job runs LAMMPS in sub/ with sub's template and potential
// file; nothing lands in the working folder, and the energies are those of
// the job run inside sub/.
TEST(JobFiles, LammpsRunsInTheJobFolder) {
  if (!fs::exists(kPotentials + "Cu_u3.eam")) GTEST_SKIP() << "lammps-data is not installed";
  JobDir d;
  fs::create_directories(d / "sub");
  fs::create_directories(d / "cwd");
  fs::copy_file(kPotentials + "Cu_u3.eam", d / "sub/Cu_u3.eam");
  d.Write("sub/geo_opt_lammps.in0", kCuTemplate);
  d.Write("sub/job.inp",
          "#GEOOPT SERVER=(PROG=LAMMPS)\n*EAM\n\n@CU2SP SP\nCu 0 0 0\nCu 2.5 0 0\n\n@CU2OPT FOPT\nCu 0 0 0\n"
          "Cu 2.5 0 0\n\n");
  const std::string cmd = "cd '" + (d / "cwd").string() + "' && '" + TORVAN_BINARY + "' ../sub/job > ../c.txt 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << d.Read("c.txt");
  EXPECT_TRUE(fs::is_empty(d / "cwd"));
  EXPECT_EQ(d.Read("sub/geo_opt_lammps.in0"), kCuTemplate);
  const std::string report = d.Read("sub/job.out");
  EXPECT_EQ(report.find("automatically generated"), std::string::npos);
  const auto fromOutside = SummaryEnergies(report);
  ASSERT_EQ(fromOutside.size(), 2u) << report;
  EXPECT_NEAR(fromOutside.at("CU2OPT"), -56.4547, 1e-4);  // the Cu2 minimum of Cu_u3.eam
  const std::string inside = "cd '" + (d / "sub").string() + "' && '" + TORVAN_BINARY + "' job > ../c.txt 2>&1";
  ASSERT_EQ(std::system(inside.c_str()), 0);
  EXPECT_EQ(SummaryEnergies(d.Read("sub/job.out")), fromOutside);
}

// Two LAMMPS jobs started at once in one folder: each reports its own
// energies (those of a run alone) or stops with " ERROR!" at once.
TEST(JobFiles, TwoLammpsJobsInOneFolder) {
  if (!fs::exists(kPotentials + "Cu_u3.eam")) GTEST_SKIP() << "lammps-data is not installed";
  JobDir d;
  fs::copy_file(kPotentials + "Cu_u3.eam", d / "Cu_u3.eam");
  d.Write("geo_opt_lammps.in0", kCuTemplate);
  // Energies of the dimers at 2.20 ... 2.45 A and 3.00 ... 3.25 A, each job run alone.
  const std::map<std::string, std::vector<double>> alone = {
      {"JOBA", {-56.1414, -55.3763, -54.2318, -52.7426, -51.0153, -49.1367}},
      {"JOBB", {-26.8113, -25.0355, -23.3537, -21.7830, -20.3257, -18.9313}}};
  for (const auto& [job, energies] : alone) {
    std::string in = "#GEOOPT SERVER=(PROG=LAMMPS)\n*EAM\n\n";
    for (int i = 0; i < 6; ++i)
      in += "@" + job + std::to_string(i) + " SP\nCu 0 0 0\nCu " +
            std::to_string((job == "JOBA" ? 2.2 : 3.0) + 0.05 * i) + " 0 0\n\n";
    d.Write(job + ".inp", in);
  }
  const pid_t a = Start(d.path(), "JOBA");
  const pid_t b = Start(d.path(), "JOBB");
  const int status[2] = {ExitStatus(a), ExitStatus(b)};
  int finished = 0;
  int k = 0;
  for (const auto& [job, energies] : alone) {
    SCOPED_TRACE(job);
    const std::string report = d.Read(job + ".out");
    if (status[k++] != 0) {
      EXPECT_NE(report.find(" ERROR! Another run uses the LAMMPS exchange files geo_opt_lammps.*"), std::string::npos)
          << report;
      EXPECT_TRUE(SummaryEnergies(report).empty());
      continue;
    }
    ++finished;
    const auto e = SummaryEnergies(report);
    ASSERT_EQ(e.size(), 6u) << report;
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(e.at(job + std::to_string(i)), energies[i], 1e-4) << i;
  }
  EXPECT_GE(finished, 1);
}

// The closing warning on local optimisations that ended short of their
// gradient test: whole jobs whose reports name the structure, its Gnorm and
// the cause; the exit status stays 0.
const char kShortOpt[] = " WARNING! The local optimization of    1 structure(s) ended short of its gradient test: ";
const char kShortOptFit[] =
    " WARNING! In the final pass of the fit the local optimization of    1 structure(s) ended short of its gradient "
    "test: ";
const char kNotMinima[] = ". Their energies and geometries are not minima to the accuracy of the test.";

TEST(ClosingWarnings, CycleLimitOfAnLjOptimisation) {
  JobDir d;
  // LJ13 from a distorted icosahedron, cut after 5 cycles; the dimer beside
  // it reaches the test and the single point optimises nothing.
  std::string in = "#GEOOPT\n*LJ 18 18\n 1.0 3.4\n\n@LJ13 FOPT=(MAXCYC=5)\n";
  const double ico[13][3] = {{0, 0, 0},           {0, 0.526, 0.851}, {0, -0.526, 0.851}, {0, 0.526, -0.851},
                             {0, -0.526, -0.851}, {0.526, 0.851, 0}, {-0.526, 0.851, 0}, {0.526, -0.851, 0},
                             {-0.526, -0.851, 0}, {0.851, 0, 0.526}, {-0.851, 0, 0.526}, {0.851, 0, -0.526},
                             {-0.851, 0, -0.526}};
  for (int i = 0; i < 13; ++i)
    in += "Ar " + std::to_string(3.8 * ico[i][0] + 0.05 * (i % 3)) + " " + std::to_string(3.8 * ico[i][1]) + " " +
          std::to_string(3.8 * ico[i][2] - 0.04 * (i % 2)) + "\n";
  in += "\n@AR2 FOPT\nAr 0 0 0\nAr 4.0 0 0\n\n@AR2SP SP\nAr 0 0 0\nAr 4.0 0 0\n\n";
  EXPECT_EQ(d.Run("job", in), 0);
  const std::string report = d.Read("job.out");
  const size_t at = report.find(kShortOpt);
  ASSERT_NE(at, std::string::npos) << report;
  const std::string line = report.substr(at, report.find('\n', at) - at);
  EXPECT_TRUE(Pattern(R"(: LJ13 \(Gnorm [0-9.E+-]+, cycle limit\)\. Their)").Finds(line)) << line;
  EXPECT_EQ(line.find("AR2"), std::string::npos) << line;
  // Its Gnorm is the one of the summary row.
  std::istringstream row(report.substr(report.find("\n  1 LJ13 ")));
  int istr = 0, nat = 0, cyc = 0;
  std::string name;
  double E = 0.0, gnorm = 0.0;
  row >> istr >> name >> nat >> cyc >> E >> gnorm;
  EXPECT_EQ(cyc, 6);  // the count that passed the limit
  EXPECT_NEAR(std::stod(line.substr(line.find("Gnorm ") + 6)), gnorm, 1e-4 * std::max(1.0, gnorm));
}

// A hard LJ cut-off inside the well: the energy jumps up where the gradient
// still points, so every line search ends at the cut-off.
TEST(ClosingWarnings, FailedLineSearch) {
  JobDir d;
  EXPECT_EQ(d.Run("job", "#GEOOPT\n*LJ 18 18 CUTOFF=1.05\n 1.0 1.0\n\n@AR2 FOPT\nAr 0 0 0\nAr 1.0 0 0\n\n"), 0);
  const std::string report = d.Read("job.out");
  EXPECT_NE(report.find(kShortOpt + std::string("AR2 (Gnorm 11.878, line search failed)") + kNotMinima),
            std::string::npos)
      << report;
  EXPECT_NE(d.Read("AR2.opt").find("LINE SEARCH FAILED"), std::string::npos);
}

// LAMMPS minimises the whole structure: a stop on its cycle limit (MAXGEOCYC)
// is named with LAMMPS' own words; its default tolerances are met silently.
TEST(ClosingWarnings, LammpsMinimisationAtItsCycleLimit) {
  if (!fs::exists(kPotentials + "Cu_u3.eam")) GTEST_SKIP() << "lammps-data is not installed";
  JobDir d;
  fs::copy_file(kPotentials + "Cu_u3.eam", d / "Cu_u3.eam");
  d.Write("geo_opt_lammps.in0", kCuTemplate);
  const std::string cu = "*EAM\n\n@CU2 FOPT\nCu 0 0 0\nCu 2.5 0 0\n\n";
  EXPECT_EQ(d.Run("cut", "#GEOOPT SERVER=(PROG=LAMMPS) MAXGEOCYC=2\n" + cu), 0);
  EXPECT_TRUE(Pattern(std::string(R"( WARNING! The local optimization of    1 structure\(s\) ended short of its )") +
                      R"(gradient test: CU2 \(Gnorm [0-9.]+, LAMMPS: max iterations\)\.)")
                  .Finds(d.Read("cut.out")))
      << d.Read("cut.out");
  EXPECT_EQ(d.Run("full", "#GEOOPT SERVER=(PROG=LAMMPS)\n" + cu), 0);
  EXPECT_EQ(d.Read("full.out").find("ended short"), std::string::npos);
}

// Conjugate gradients: an end on the relative energy test far from the
// gradient test is named with its Gnorm, and the reports carry the true
// count of line minimisations and the final Gnorm; a start with a huge
// gradient (an LJ pair at 0.003 sigma) stays bounded and ends at the dimer's
// minimum, as L-BFGS does.
TEST(ClosingWarnings, ConjugateGradientEnds) {
  JobDir d;
  const double lj13[13][3] = {
      {-0.01409, -0.02793, 0.01207},  {-0.03421, -0.57018, -0.93795}, {-0.60841, -0.92661, -0.03700},
      {-0.93252, -0.03441, -0.60579}, {-0.00604, -0.54690, 0.89711},  {-0.59519, 0.93740, 0.03582},
      {0.93338, -0.00827, -0.53495},  {-0.03627, 0.60172, -0.94404},  {0.54459, -0.95779, -0.01532},
      {-0.90192, -0.02554, 0.57957},  {0.01111, 0.56284, 0.93103},    {0.53807, 0.89198, -0.02352},
      {0.94164, -0.00579, 0.55818}};
  std::string in = "#GEOOPT\n*LJ 18 18 CUTOFF=100.0\n 1.0 1.0\n\n@C13 FOPT=(CG)\n";
  for (const auto& a : lj13)
    in += "Ar " + std::to_string(a[0]) + " " + std::to_string(a[1]) + " " + std::to_string(a[2]) + "\n";
  in += "\n@PAIR FOPT=(CG)\nAr 0 0 0\nAr 0.003 0 0\n\n";
  EXPECT_EQ(d.Run("job", in), 0);
  const std::string report = d.Read("job.out");
  const size_t at = report.find(kShortOpt);
  ASSERT_NE(at, std::string::npos) << report;
  const std::string line = report.substr(at, report.find('\n', at) - at);
  EXPECT_TRUE(Pattern(R"(: C13 \(Gnorm [0-9.E+-]+, CG stopped on its relative energy test\)\. Their)").Finds(line))
      << line;
  std::istringstream row(report.substr(report.find("\n  1 C13 ")));
  int istr = 0, nat = 0, cyc = 0;
  std::string name;
  double E = 0.0, gnorm = 0.0;
  row >> istr >> name >> nat >> cyc >> E >> gnorm;
  EXPECT_GE(cyc, 1);
  EXPECT_GT(gnorm, 1e-3);
  EXPECT_NEAR(std::stod(line.substr(line.find("Gnorm ") + 6)), gnorm, 1e-4 * std::max(1.0, gnorm));
  // The structure report's discrepancy section says the same.
  int reported = 0;
  for (const std::string& l : Lines(d.Read("C13.opt"))) {
    if (l.rfind(" Optimization cycles                 :", 0) == 0) {
      ++reported;
      EXPECT_EQ(NumberAfter(l, ":"), cyc);
    }
    if (l.rfind(" Optimized Gnorm         Gnorm       :", 0) == 0) {
      ++reported;
      EXPECT_NEAR(NumberAfter(l, ":"), gnorm, 1e-5);
    }
  }
  EXPECT_EQ(reported, 2);
  // The pair: at the dimer's minimum (E = -1, not the 0 of atoms thrown apart).
  EXPECT_NEAR(SummaryEnergies(report).at("PAIR"), -1.0, 1e-4) << report;
  EXPECT_EQ(line.find("PAIR"), std::string::npos) << line;
}

// GEOOPT=MC with MAXGEOCYC=3: the best state is no minimum; its real Gnorm is
// in the summary row and in the LM file, and the closing warning names it.
TEST(ClosingWarnings, MonteCarloResultShortOfTheGradientTest) {
  JobDir d;
  std::string in = "#GEOOPT=MC MAXCYC=5 MAXGEOCYC=3 SEED=(1,2)\n*LJ 18 18\n 1.0 1.0\n\n@LJ6 FOPT\n";
  const double x[6][3] = {{0, 0, 0}, {1.3, 0, 0}, {0, 1.2, 0}, {0, 0, 1.25}, {1.1, 1.0, 0.2}, {0.4, 0.9, 1.1}};
  for (const auto& a : x)
    in += "Ar " + std::to_string(a[0]) + " " + std::to_string(a[1]) + " " + std::to_string(a[2]) + "\n";
  EXPECT_EQ(d.Run("job", in + "\n"), 0);
  const std::string report = d.Read("job.out");
  std::istringstream row(report.substr(report.find("\n  1 LJ6 ")));
  int istr = 0, nat = 0, cyc = 0;
  std::string name;
  double E = 0.0, gnorm = 0.0;
  row >> istr >> name >> nat >> cyc >> E >> gnorm;
  EXPECT_GT(gnorm, 1e-3) << report;
  const size_t at = report.find(kShortOpt);
  ASSERT_NE(at, std::string::npos) << report;
  const std::string line = report.substr(at, report.find('\n', at) - at);
  EXPECT_TRUE(Pattern(R"(: LJ6 \(Gnorm [0-9.E+-]+, MC result, cycle limit\)\. Their)").Finds(line)) << line;
  EXPECT_NEAR(std::stod(line.substr(line.find("Gnorm ") + 6)), gnorm, 1e-4 * std::max(1.0, gnorm));
  // Every listed minimum carries its own Gnorm, not 0.
  const std::string lm = d.Read("job.lm-LJ6");
  const size_t g = lm.find("Gnorm:");
  ASSERT_NE(g, std::string::npos) << lm;
  EXPECT_GT(std::stod(lm.substr(g + 6)), 1e-3) << lm;
}

// The members of a growth series share the structure's name: the warning
// names each by the label of its size, as its files are named.
TEST(ClosingWarnings, GrowthMembersByTheirSizes) {
  JobDir d;
  EXPECT_EQ(d.Run("gr",
                  "#GROWTH=(NBEG=3,NEND=5) ABCO=(MAXCYC=2,BEE=5) SEED=(1,2) MAXGEOCYC=2\n*LJ 18 18\n 1.0 1.0\n\n"
                  "@AR FOPT\nAr 0 0 0\n\n"),
            0);
  EXPECT_TRUE(Pattern(R"(test: Ar3 \(Gnorm [0-9.]+, cycle limit\), Ar4 \(Gnorm [0-9.]+, cycle limit\), Ar5 \(Gnorm )")
                  .Finds(d.Read("gr.out")))
      << d.Read("gr.out");
}

// In a fit only the final pass counts: AR2's line searches fail at the start
// sigma (1.0, its minimum beyond the cut-off) and not at the fitted one;
// AR2B is cut after 2 cycles in every pass.
TEST(ClosingWarnings, FinalPassOfAFit) {
  JobDir d;
  EXPECT_EQ(d.Run("fit",
                  "#PAROPT MAXCYC=20\n*LJ 18 18 CUTOFF=1.05\n 1.0 1.0\n 0 1\n 0.5 0.85\n 2.0 1.0\n\n"
                  "@AR2 FOPT EDISCREP=(E,-1.0)\nAr 0 0 0\nAr 1.0 0 0\n\n"
                  "@AR2B FOPT=(MAXCYC=2) EDISCREP=(E,-1.0)\nAr 0 0 0\nAr 0.98 0 0\n\n"),
            0);
  const std::string report = d.Read("fit.out");
  EXPECT_NE(d.Read("AR2.beg").find("LINE SEARCH FAILED"), std::string::npos);
  EXPECT_EQ(d.Read("AR2.end").find("LINE SEARCH FAILED"), std::string::npos);
  const size_t at = report.find(kShortOptFit);
  ASSERT_NE(at, std::string::npos) << report;
  const std::string line = report.substr(at, report.find('\n', at) - at);
  EXPECT_TRUE(Pattern(R"(test: AR2B \(Gnorm [0-9.E+-]+, cycle limit\)\. Their)").Finds(line)) << line;
  EXPECT_EQ(report.find(kShortOpt), std::string::npos);
}

// Results that are not numbers at trial parameters only (INIT=GAUSS: the
// start set, then sets whose sigma overflows the powers) are told apart from
// final results that are not numbers.
TEST(ClosingWarnings, NotANumberOnlyInIntermediatePassesOfAFit) {
  JobDir d;
  EXPECT_EQ(d.Run("fit",
                  "#PAROPT=ABC MAXCYC=0 ABCO=(BEE=5,INIT=GAUSS) SEED=(1,2)\n*LJ 18 18\n 1.0 1.0\n 0 1\n 0.5 0.5\n"
                  " 2.0 1e30\n\n@AR2 SP EDISCREP=(E,-0.9)\nAr 0 0 0\nAr 1.1 0 0\n\n"),
            0);
  const std::string report = d.Read("fit.out");
  EXPECT_EQ(report.find("that are not numbers are among"), std::string::npos) << report;
  EXPECT_NE(report.find(" WARNING! Results that are not numbers came up only in intermediate passes of the fit "
                        "(trial parameters, line searches, difference steps) for    1 structure(s): AR2; their final "
                        "results are numbers."),
            std::string::npos)
      << report;
}

// A zero LJ sigma stops as a zero Gupta r0 does; similarity columns of
// minima with zero energies are numbers, and differences that cannot be
// (values of opposite sign around 0) are named in a WARNING.
TEST(JobFiles, NoSilentNonFiniteValues) {
  JobDir d;
  EXPECT_EQ(d.Run("sigma", "#GEOOPT\n*LJ 18 18\n 1.0 0.0\n\n@AR2 SP\nAr 0 0 0\nAr 1 0 0\n\n"), 1);
  EXPECT_NE(d.Read("sigma.out").find(" ERROR! Parameter 2 (sigma) of potential  1 in line 3 of sigma.inp is 0"),
            std::string::npos)
      << d.Read("sigma.out");

  // Four distinct LJ dimers with the energies 1, -1, 0 and 0 in their LM file.
  std::string lm =
      " Global optimization of geometry using ABC algorithm\n RunID code:261216-000000-000000\n"
      " Cycle:          1  Minima found:       4  Best      4 minima are listed (of maximum requested      4)\n";
  const double energies[4] = {1.0, -1.0, 0.0, 0.0};
  for (int k = 0; k < 4; ++k) {
    char head[200], a1[80], a2[80];
    std::snprintf(head, sizeof head,
                  " LMstructure%6d  Found at cyc:%8d OptFunction value:%20.6f       Vibrational frequencies, cm-1"
                  "   Gnorm:  0.0000000    \n",
                  k + 1, 0, energies[k]);
    std::snprintf(a1, sizeof a1, "%-10s     %15.6f%15.6f%15.6f\n", "Ar1", -0.5 - 0.1 * k, 0.0, 0.0);
    std::snprintf(a2, sizeof a2, "%-10s     %15.6f%15.6f%15.6f\n", "Ar2", 0.5 + 0.1 * k, 0.0, 0.0);
    lm += std::string(head) + a1 + a2 + "\n";
  }
  d.Write("dimers.lm", lm + "\n LM energies:      E          E over LM1\n");
  EXPECT_EQ(d.Run("an", "#ANALYS=(FILE=dimers.lm,NOFINEOPT,NOFREQ)\n*LJ 18 18\n 1.0 1.0\n\n"), 0) << d.Read("an.out");
  const std::string table = d.Read("dimers.lm.opt");
  EXPECT_NE(table.find("    3    4    0.0000 *    0.0000 *"), std::string::npos) << table;
  EXPECT_EQ(table.find("NaN"), std::string::npos) << table;
  EXPECT_NE(d.Read("an.out").find(" WARNING! 1 pair(s) of minima of the similarity table have differences that are "
                                  "not numbers"),
            std::string::npos)
      << d.Read("an.out");
}

// ReaxFF parameters that give no finite energy (a negative sigma-bond radius
// of hydrogen) are named at the first evaluation, and the structure in the
// closing WARNING.
TEST(JobFiles, ReaxFFEnergyThatIsNoNumberIsNamed) {
  if (!fs::exists(kPotentials + "ffield.reax.cho")) GTEST_SKIP() << "lammps-data is not installed";
  JobDir d;
  std::string ff = ReadFile(kPotentials + "ffield.reax.cho");
  const size_t h = ff.find("\n H    0.7853");
  ASSERT_NE(h, std::string::npos);
  ff.replace(h + 5, 7, "-0.7853");
  d.Write("bad.ff", ff);
  EXPECT_EQ(d.Run("job", "#GEOOPT\n*REAX bad.ff\n\n@H2 SP\nH 0 0 0\nH 0.74 0 0\n\n"), 0);
  const std::string report = d.Read("job.out");
  EXPECT_NE(report.find(" WARNING! The ReaxFF energy of structure H2 is not a number: the parameters of bad.ff give "
                        "no finite energy."),
            std::string::npos)
      << report;
  EXPECT_NE(
      report.find(
          " WARNING! Energies, gradients, coordinates, frequencies or discrepancies that are not numbers are among "
          "the results of    1 structure(s): H2"),
      std::string::npos);
}

}  // namespace
}  // namespace torvan
