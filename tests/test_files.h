// Reading and writing whole text files in tests, and the folders the tests
// run whole jobs in (library torvan_testsupport, support/test_files.cpp).
#pragma once

// Defined in a build with AddressSanitizer (GCC's or clang's flag).
#if defined(__SANITIZE_ADDRESS__)
#define TORVAN_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TORVAN_TEST_ASAN 1
#endif
#endif

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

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

std::string ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const std::string& text);
std::vector<std::string> Lines(const std::string& text);

// Occurrences of what in text (overlapping ones too).
size_t CountOf(const std::string& text, const std::string& what);

// A number written with a Fortran D exponent (1.5D+00).
double ParseD(std::string s);

// The number that follows the first label in line (std::stod of the rest:
// leading blanks skipped, the text after the number ignored).
double NumberAfter(const std::string& line, const std::string& label);

// The text without the lines " ERROR! Stopped at line ..." that name the input
// line at which a fatal input error stopped the run (the bad-input tests
// check them); the rest keeps the streams each message goes to.
std::string WithoutStopLine(const std::string& text);

// x, y, z of every atom row of the last " [optcartcoord] Optimized
// coordinates" table of a structure report (label A7, 1X, 3F22.14); empty
// when the report has none.
std::vector<double> OptimizedCoordinates(const std::string& report);

// Runs the program on JOB.inp in dir; returns its exit status (console in
// dir/console.txt).
int RunProgram(const std::filesystem::path& dir, const std::string& job);

// The job report (unit 7) in a file of the test's own temporary directory,
// closed and removed with the object.
class ReportFile {
 public:
  ReportFile();
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;
  std::string Text();
  std::vector<std::string> Lines() { return testing_files::Lines(Text()); }

 private:
  std::filesystem::path dir_;
  std::filesystem::path path_;
};

// A folder of the test's own (named by the test and the process) for whole
// jobs run by the program; removed with the object.
class JobDir {
 public:
  JobDir();
  ~JobDir();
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
  int Run(const std::string& job) const { return RunProgram(dir_, job); }

 private:
  std::filesystem::path dir_;
};

}  // namespace torvan::testing_files
