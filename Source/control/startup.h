// Start-up, job files, run identity and timers.
#pragma once

#include <string>

#include "control/state.h"

namespace torvan {

// Replaces the extension (from the first "." of the base name) by ext, or
// appends ext when the base name has none: the rule of the job files
// (h2o.inp -> h2o.out).
std::string ChangeExtension(const std::string& name, const std::string& ext);
// Name of a file named after a structure: the whole structure name with ext
// appended (AU20.B3 -> AU20.B3.opt), so that dotted names stay apart, in the
// job's folder (JobFiles::Folder: "sub/" for the job sub/job).
std::string StructureFileName(const std::string& folder, const std::string& name, const std::string& ext);
// The folder part of a job file name with its "/" ("" for a bare name).
std::string FolderOf(const std::string& path);
// A file named in the job input: a relative name is taken in the job's folder.
std::string JobRelativePath(const std::string& folder, const std::string& name);
// A file derived from a named one (ffield.reax.cho -> ffield.reax.cho.rps):
// its base name with ext, in the job's folder, wherever the named file lies.
std::string DerivedFileName(const std::string& folder, const std::string& name, const std::string& ext);
// What Timer does with timer itimer (1..5).
enum class TimerAction {
  Restart = 0,   // start it again, t = 0
  Elapsed = 1,   // t = seconds since its start
  PrintDate = 2  // print the date and time on iunit
};
inline constexpr int kRunTimer = 1;        // the whole run
inline constexpr int kStructureTimer = 3;  // one structure of the structure-set driver

void Timer(int itimer, TimerAction mode, int iunit, double& t);
// The date and time as the parameter files carry them, 38 characters:
// " Date: dd/mm/yyyy   Time: hh:mm:ss.cc " with each part right-adjusted
// (a blank, not a zero, before a value below 10).
std::string DateTimeText();
// The physical constants of the run (control/constants.h).
PhysConst InitPhysConstants();
void GetBuildNumber(int& nBuild);
// Banner with the build number of this build.
void PrintBanner(int iunit);
// Opens JOB.inp (JobInput) and JOB.out (unit 7) for the job name, writes the
// banner to the report when banner is set, and returns the job files with the
// build number and the run identifier. A missing job input file stops the run
// before anything is created.
JobFiles StartJob(const std::string& jobName, bool banner);
// RunID from the date yyyymmdd, the time hhmmss.sss and a number x of [0,1).
std::string MakeRunID(const std::string& date8, const std::string& time, double x);

}  // namespace torvan
