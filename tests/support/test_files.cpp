/*
 * Gives the tests plain file and text access, parsers for numbers in the program's output, and
 * temporary folders that their owners' destructors remove. A test either captures unit 7 of its
 * own process through ReportFile, or runs the built binary in a folder through RunProgram, which
 * sends the console output to console.txt there.
 */
#include "test_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "control/units.h"

namespace torvan::testing_files {

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> v;
  std::stringstream ss(text);
  std::string l;
  while (std::getline(ss, l)) v.push_back(l);
  return v;
}

// Resuming at at + 1 counts overlapping hits: "aa" occurs twice in "aaa".
size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

double ParseD(std::string s) {
  for (char& c : s)
    if (c == 'D') c = 'E';
  return std::stod(s);
}

double NumberAfter(const std::string& line, const std::string& label) {
  const size_t at = line.find(label);
  if (at == std::string::npos) throw std::invalid_argument("no \"" + label + "\" in \"" + line + "\"");
  return std::stod(line.substr(at + label.size()));
}

std::string WithoutStopLine(const std::string& text) {
  std::string out;
  std::stringstream ss(text);
  for (std::string l; std::getline(ss, l);)
    if (l.rfind(" ERROR! Stopped at line ", 0) != 0) out += l + '\n';
  // The loop ends each kept line with a newline; this takes the last one off again when the text
  // had none.
  if (!text.empty() && text.back() != '\n' && !out.empty()) out.pop_back();
  return out;
}

std::vector<double> OptimizedCoordinates(const std::string& report) {
  const std::vector<std::string> lines = Lines(report);
  std::vector<double> xyz;
  // Past the end until a header is found, so without one the result is empty; a later header
  // replaces an earlier one, so the last table counts.
  size_t t = lines.size();
  for (size_t k = 0; k < lines.size(); ++k)
    if (lines[k].rfind(" [optcartcoord] Optimized coordinates", 0) == 0) t = k;
  for (size_t k = t + 1; k < lines.size() && !lines[k].empty(); ++k)
    for (int c = 0; c < 3; ++c) xyz.push_back(std::stod(lines[k].substr(8 + 22 * c, 22)));
  return xyz;
}

int RunProgram(const std::filesystem::path& dir, const std::string& job) {
  const std::string cmd = "cd '" + dir.string() + "' && '" + TORVAN_BINARY + "' " + job + " > console.txt 2>&1";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

ReportFile::ReportFile() {
  const auto* ut = ::testing::UnitTest::GetInstance();
  dir_ = std::filesystem::temp_directory_path() /
         ("torvan_report_" + std::to_string(getpid()) + "_" + ut->current_test_info()->name());
  std::filesystem::create_directories(dir_);
  path_ = dir_ / "job.out";
  OpenUnit(7, path_.string());
}

ReportFile::~ReportFile() {
  CloseUnit(7);
  std::filesystem::remove_all(dir_);
}

std::string ReportFile::Text() {
  // Unit 7 is still open here, so buffered text must reach the file before it is read.
  Unit(7).flush();
  return ReadFile(path_);
}

JobDir::JobDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  dir_ = std::filesystem::temp_directory_path() /
         ("torvan_job_" + std::string(info->test_suite_name()) + "_" + info->name() + "_" + std::to_string(::getpid()));
  // A process id can recur, so a folder left by an earlier process is removed first.
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
}

JobDir::~JobDir() { std::filesystem::remove_all(dir_); }

}  // namespace torvan::testing_files
