// Tests that run an external program (LAMMPS, the Gaussian 09 and LAMMPS
// stand-ins): each works in a temporary folder of its own, with the folders
// of the programs it wants first on PATH.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_files.h"

namespace torvan::testing_external {

// Folder of the g09 stand-in and of the lmp_serial.exe stand-in.
inline std::string G09StandIn() { return TORVAN_STANDIN_G09_DIR; }
inline std::string LmpStandIn() { return TORVAN_STANDIN_LMP_DIR; }

// A fresh temporary folder that is the working directory for the object's
// lifetime; PATH gets the given folders in front meanwhile.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& pathFirst = "") {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("torvan_ext_" + std::to_string(getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    const char* p = std::getenv("PATH");
    oldPath_ = p ? p : "";
    if (!pathFirst.empty()) setenv("PATH", (pathFirst + ":" + oldPath_).c_str(), 1);
  }
  ~ScratchDir() {
    setenv("PATH", oldPath_.c_str(), 1);
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return dir_; }
  std::string Read(const std::string& name) const { return testing_files::ReadFile(dir_ / name); }
  void Write(const std::string& name, const std::string& text) const { testing_files::WriteFile(dir_ / name, text); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }
  // Runs the program on JOB.inp here; returns its exit status, the console
  // output in console.txt.
  int RunJob(const std::string& job) const {
    const std::string cmd = "'" + std::string(TORVAN_BINARY) + "' " + job + " > console.txt 2>&1";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

 private:
  std::filesystem::path dir_, old_;
  std::string oldPath_;
};

}  // namespace torvan::testing_external
