/*
 * Sets up a job and supplies the file naming, clock and banner routines that the other control
 * code shares. StartJob derives the input, report and folder names from the job name, opens the
 * input, puts the report on hold, writes the banner into it and forms the run's ID from the clock
 * and one random number. The input is checked before the report is registered, so a mistyped job
 * name leaves no file behind. Folder strings keep their final slash, or are empty, and are
 * therefore joined to names by plain concatenation.
 */
#include "control/startup.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>

#include "control/fileguard.h"
#include "control/fortformat.h"
#include "control/linefile.h"
#include "control/random.h"
#include "control/text.h"
#include "control/units.h"

namespace torvan {
namespace {

using Clock = std::chrono::steady_clock;

// Start times of the five wall-clock timers; a timer never started counts
// from the start of the program.
struct TimerState {
  std::array<Clock::time_point, 5> start;
  TimerState() { start.fill(Clock::now()); }
};

// The object is built on the first call, which is the moment from which timers not yet started are
// counted.
TimerState& Timers() {
  static TimerState t;
  return t;
}

struct LocalClock {
  int year, month, day, hour, min, sec, msec;
};

// Date and milliseconds come from one reading of the clock, so the milliseconds belong to the
// second shown.
LocalClock ReadClock() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t tt = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&tt, &tm);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms)};
}

// Pads with zeros on the left, 7 at width 2 giving "07"; a number longer than width is not cut.
std::string Digits(int v, int width) {
  std::string s = std::to_string(v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

}  // namespace

// Cuts at the first dot of the file name, not the last: "runs.d/a.b.inp" with ".out" becomes
// "runs.d/a.out". The search starts after the last slash, so dots in folder names are kept.
std::string ChangeExtension(const std::string& name, const std::string& ext) {
  std::string n(TrimRight(name));
  const std::string e(TrimRight(ext));
  const size_t slash = n.rfind('/');
  const size_t base = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = n.find('.', base);
  if (dot != std::string::npos) n.resize(dot);
  return n + e;
}

std::string StructureFileName(const std::string& folder, const std::string& name, const std::string& ext) {
  return folder + std::string(TrimRight(name)) + std::string(TrimRight(ext));
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string JobRelativePath(const std::string& folder, const std::string& name) {
  if (name.empty() || name[0] == '/') return name;
  return folder + name;
}

// Unlike ChangeExtension it keeps the old extension and drops the folder of name, so the result
// always lies in the given folder.
std::string DerivedFileName(const std::string& folder, const std::string& name, const std::string& ext) {
  const std::string n(TrimRight(name));
  const size_t slash = n.rfind('/');
  return folder + (slash == std::string::npos ? n : n.substr(slash + 1)) + std::string(TrimRight(ext));
}

// Timer numbers run from 1 to 5 and are checked in every mode, so printing the date needs a valid
// number too. Elapsed sets t to the seconds since the start, PrintDate leaves t alone, and the
// remaining mode restarts the timer and zeroes t.
void Timer(int itimer, TimerAction mode, int iunit, double& t) {
  if (itimer < 1 || itimer > 5) {
    FWrite(Console(), "(A)", {"ERROR: Illegal timer number!"});
    StopRun(1, "ERROR: Illegal timer number!");
  }
  auto& st = Timers();
  if (mode == TimerAction::Elapsed) {
    t = std::chrono::duration<double>(Clock::now() - st.start[itimer - 1]).count();
  } else if (mode == TimerAction::PrintDate) {
    const LocalClock c = ReadClock();
    FWrite(Unit(iunit), "(//,' Date:',I2,'/',I2,'/',I4,T63,'Time:',I2,':',I2,':',I2,'.',I2,/)",
           {c.day, c.month, c.year, c.hour, c.min, c.sec, c.msec / 10});
  } else {
    st.start[itimer - 1] = Clock::now();
    t = 0.0;
  }
}

std::string DateTimeText() {
  const LocalClock c = ReadClock();
  return FFormat("(' Date: ',I2,'/',I2,'/',I4,3X,'Time: ',I2,':',I2,':',I2,'.',I2,' ',$)",
                 {c.day, c.month, c.year, c.hour, c.min, c.sec, c.msec / 10});
}

PhysConst InitPhysConstants() { return PhysConst{}; }

void GetBuildNumber(int& nBuild) { nBuild = TORVAN_BUILD_NUMBER; }

void PrintBanner(int iunit) {
  int nBuild = 0;
  GetBuildNumber(nBuild);
  // Version 1 + nBuild/10000 with one decimal, left-adjusted, over "_._".
  const std::string version = LeftAdjust(FmtF(1.0 + nBuild / 10000.0, 5, 1));
  std::string title = "*                    T O R V A N  v._._                     *";
  // Index 36 is the first "_" of the title, so "1.3" (build 3000) gives "v.1.3". The bound keeps a
  // longer version from overwriting the closing star.
  for (size_t i = 0; i < version.size() && 36 + i < title.size() - 1; ++i) title[36 + i] = version[i];
  const std::string stars(61, '*');
  const std::string empty = "*" + std::string(59, ' ') + "*";
  // The text may have at most 59 characters, since the unsigned subtraction would wrap beyond
  // that. An odd remainder goes to the right: 40 characters get 9 blanks before and 10 after.
  auto centred = [](const std::string& text) {
    const size_t w = 59;
    const size_t left = (w - text.size()) / 2;
    return "*" + std::string(left, ' ') + text + std::string(w - left - text.size(), ' ') + "*";
  };
  const std::string build = "*                   (build number" + FmtI(nBuild, 6) + ")                    *";
  const char* layout = "(10X,A)";
  std::ostream& os = Unit(iunit);
  FWrite(os, layout, {stars});
  FWrite(os, layout, {empty});
  FWrite(os, layout, {title});
  FWrite(os, layout, {empty});
  FWrite(os, layout, {centred("Cluster geometry and potential optimizer")});
  FWrite(os, layout, {empty});
  FWrite(os, layout, {build});
  FWrite(os, layout, {empty});
  FWrite(os, layout, {"*     Program for cluster structure optimization and        *"});
  FWrite(os, layout, {"*                potential parameters search                *"});
  FWrite(os, layout, {empty});
  FWrite(os, layout, {centred("Authors: the TORVAN development team")});
  FWrite(os, layout, {centred("Contact: see the project repository")});
  FWrite(os, layout, {empty});
  FWrite(os, layout, {"*                      Serial version                       *"});
  FWrite(os, layout, {empty});
  FWrite(os, layout, {stars});
  FWrite(os, "(A)", {""});
}

// Takes date8 as YYYYMMDD and time as HHMMSS with a fraction. For "20300215", "142530.123" and x =
// 0.123456 the result is "300215-142530-123456": the century and the fraction are dropped, and
// position 4 of the ten-character number is the first digit after the point.
std::string MakeRunID(const std::string& date8, const std::string& time, double x) {
  // A draw below 1e-6 would show as zeros in six decimals, so it is scaled up first.
  if (x < 1e-6) x *= 1e6;
  const std::string num = FmtF(x, 10, 6);
  return date8.substr(2, 6) + "-" + time.substr(0, 6) + "-" + num.substr(4, 6);
}

JobFiles StartJob(const std::string& jobName, bool banner) {
  JobFiles files;
  GetBuildNumber(files.nBuild);
  files.InName = ChangeExtension(jobName, ".inp");
  files.OutName = ChangeExtension(files.InName, ".out");
  files.Folder = FolderOf(files.InName);

  // The job input must exist; nothing is created otherwise.
  int err = 0;
  const FileKind kind = KindOf(files.InName, nullptr, &err);
  if (kind == FileKind::Missing) {
    const std::string name(TrimRight(jobName));
    // Without a slash rfind gives npos, and adding 1 wraps it to 0, so the whole name is searched.
    // The hint is for names such as "a.b", looked for as "a.inp"; a job given as "a.inp" does not
    // get it.
    const bool cut = name != files.InName && name.find('.', name.rfind('/') + 1) != std::string::npos;
    FatalError(" ERROR! Job input file " + files.InName + " not found" +
               (cut ? " (the job name is cut at its first '.')." : "."));
  }
  if (kind == FileKind::Unreadable)
    FatalError(" ERROR! Job input file " + files.InName + " cannot be read: " + CannotOpenWhy(err) + ".");
  // Cleared first so that a nonzero value after a failed Open can be taken as its cause; otherwise
  // an older error could be reported.
  errno = 0;
  if (!JobInput().Open(files.InName, "job input file"))
    FatalError(" ERROR! Job input file " + files.InName + " cannot be read" +
               (errno != 0 ? ": " + CannotOpenWhy(errno) + "." : "."));
  const std::string head = " ERROR! Report file " + files.OutName + " cannot be written";
  const std::string refusal = OutputRefusal(files.OutName);
  if (!refusal.empty()) FatalError(head + refusal);
  // The report is opened once the files of the run are checked
  // (OpenJobReport): until then nothing is written to its file.
  NoteFileWritten(files.OutName, "report file");
  HoldUnit(kJobReport, files.OutName, "report file", head);

  // The banner goes into the held unit, so it stays in memory until CheckRunFiles opens the
  // report.
  if (banner) PrintBanner(kJobReport);

  const LocalClock c = ReadClock();
  const std::string date8 = Digits(c.year % 10000, 4) + Digits(c.month, 2) + Digits(c.day, 2);
  const std::string time = Digits(c.hour, 2) + Digits(c.min, 2) + Digits(c.sec, 2) + "." + Digits(c.msec, 3);
  // Seeding comes before the draw, so that runs started within the same second still get different
  // IDs; the ID uses up one number of the sequence.
  SeedRandomDefault();
  files.RunID = MakeRunID(date8, time, Random01());
  return files;
}

}  // namespace torvan
