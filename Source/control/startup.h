// Start-up, job files, run identity and timers.
#pragma once

#include <string>

namespace torvan {

// Replaces the extension (from the first "." of the base name) by ext, or
// appends ext when the base name has none.
std::string ChangeExtension(const std::string& name, const std::string& ext);
// What Timer does with timer itimer (1..5).
enum class TimerAction {
  Restart = 0,   // start it again, t = 0
  Elapsed = 1,   // t = seconds since its start
  PrintDate = 2  // print the date and time on iunit
};
inline constexpr int kRunTimer = 1;        // the whole run
inline constexpr int kStructureTimer = 3;  // one structure of the structure-set driver

void Timer(int itimer, TimerAction mode, int iunit, double& t);
void InitPhysConstants();
void GetBuildNumber(int& nBuild);
// Banner with the build number gCtl.files.nBuild (set when 0).
void PrintBanner(int iunit);
// Takes the job name from argv, opens JOB.inp and JOB.out, banner, RunID.
// A missing job input file stops the run before anything is created.
void StartJob(int argc, char** argv);
void StartJob(const std::string& jobName);
// RunID from the date yyyymmdd, the time hhmmss.sss and a number x of [0,1).
std::string MakeRunID(const std::string& date8, const std::string& time, double x);

}  // namespace torvan
