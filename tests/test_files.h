// Reading and writing whole text files in tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "control/units.h"

namespace torvan::testing_files {

// Redirects the console while alive.
class ConsoleCapture {
 public:
  ConsoleCapture() : old_(std::cout.rdbuf(buf_.rdbuf())) {}
  ~ConsoleCapture() { std::cout.rdbuf(old_); }
  std::string Text() const { return buf_.str(); }

 private:
  std::ostringstream buf_;
  std::streambuf* old_;
};

inline std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> v;
  std::stringstream ss(text);
  std::string l;
  while (std::getline(ss, l)) v.push_back(l);
  return v;
}

// Occurrences of what in text (overlapping ones too).
inline size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A number written with a Fortran D exponent (1.5D+00).
inline double ParseD(std::string s) {
  for (char& c : s)
    if (c == 'D') c = 'E';
  return std::stod(s);
}

// The text without the lines " ERROR! Stopped at line ..." that name the input
// line at which a fatal input error stopped the run (the bad-input tests
// check them); the rest keeps the streams each message goes to.
inline std::string WithoutStopLine(const std::string& text) {
  std::string out;
  std::stringstream ss(text);
  for (std::string l; std::getline(ss, l);)
    if (l.rfind(" ERROR! Stopped at line ", 0) != 0) out += l + '\n';
  if (!text.empty() && text.back() != '\n' && !out.empty()) out.pop_back();
  return out;
}

// The job report (unit 7) in a file of the test's own temporary directory,
// closed and removed with the object.
class ReportFile {
 public:
  ReportFile() {
    const auto* ut = ::testing::UnitTest::GetInstance();
    dir_ = std::filesystem::temp_directory_path() /
           ("torvan_report_" + std::to_string(getpid()) + "_" + ut->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = dir_ / "job.out";
    OpenUnit(7, path_.string());
  }
  ~ReportFile() {
    CloseUnit(7);
    std::filesystem::remove_all(dir_);
  }
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;
  std::string Text() {
    Unit(7).flush();
    return ReadFile(path_);
  }
  std::vector<std::string> Lines() { return testing_files::Lines(Text()); }

 private:
  std::filesystem::path dir_;
  std::filesystem::path path_;
};

// A folder of the test's own (named by the test and the process) for whole
// jobs run by the program; removed with the object.
class JobDir {
 public:
  JobDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() / ("torvan_job_" + std::string(info->test_suite_name()) + "_" +
                                                     info->name() + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~JobDir() { std::filesystem::remove_all(dir_); }
  JobDir(const JobDir&) = delete;
  JobDir& operator=(const JobDir&) = delete;
  const std::filesystem::path& path() const { return dir_; }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
  void Write(const std::string& name, const std::string& text) const { WriteFile(dir_ / name, text); }
  std::string Read(const std::string& name) const { return ReadFile(dir_ / name); }
  // Writes NAME.inp and runs the program on it; returns its exit status.
  int Run(const std::string& name, const std::string& input) const {
    WriteFile(dir_ / (name + ".inp"), input);
    return Run(name);
  }
  // Runs the program on JOB.inp; returns its exit status (console in console.txt).
  int Run(const std::string& job) const {
    const std::string cmd = "cd '" + dir_.string() + "' && '" + TORVAN_BINARY + "' " + job + " > console.txt 2>&1";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace torvan::testing_files
