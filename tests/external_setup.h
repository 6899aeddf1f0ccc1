// Tests that run an external program (LAMMPS, the Gaussian 09 and LAMMPS
// stand-ins): each works in a temporary folder of its own, with the folders
// of the programs it wants first on PATH.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

  // LAMMPS runs as the program runs it, through the shim tools/lmp_serial.exe
  // of this tree, with the given lmp binary: a link named lmp to it in the
  // folder's lmpbin/ comes first on PATH, then tools/.
  void UseLmp(const std::string& lmp) const {
    const std::filesystem::path bin = dir_ / "lmpbin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_symlink(lmp, bin / "lmp");
    const char* p = std::getenv("PATH");
    setenv("PATH", (bin.string() + ":" + TORVAN_SOURCE_DIR + "/tools:" + (p ? p : "")).c_str(), 1);
  }

  const std::filesystem::path& path() const { return dir_; }
  std::string Read(const std::string& name) const { return testing_files::ReadFile(dir_ / name); }
  void Write(const std::string& name, const std::string& text) const { testing_files::WriteFile(dir_ / name, text); }
  bool Exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }
  // Runs the program on JOB.inp here; returns its exit status, the console
  // output in console.txt.
  int RunJob(const std::string& job) const { return testing_files::RunProgram(dir_, job); }

 private:
  std::filesystem::path dir_, old_;
  std::string oldPath_;
};

// The frequencies of the table " Atomic masses (amu) and vibrationals
// frequencies (cm-1):" of a structure report, three per atom row; none
// without the table.
inline std::vector<double> ReportedFrequencies(const std::string& opt) {
  std::vector<double> freq;
  const auto fr = opt.find(" Atomic masses (amu) and vibrationals frequencies (cm-1):");
  if (fr == std::string::npos) return freq;
  for (const std::string& l : testing_files::Lines(opt.substr(fr))) {
    char lbl[16];
    double m, f[3];
    int i;
    if (std::sscanf(l.c_str(), "%d %15s %lf %lf %lf %lf", &i, lbl, &m, &f[0], &f[1], &f[2]) == 6)
      freq.insert(freq.end(), f, f + 3);
  }
  return freq;
}

// Final energy that lmp itself reports for the job file the program wrote
// (LAMMPS's units).
inline double LmpDirect() {
  EXPECT_EQ(std::system("lmp_serial.exe -in geo_opt_lammps.in > direct.out 2>&1"), 0);
  const auto lines = testing_files::Lines(testing_files::ReadFile("direct.out"));
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].find("Energy initial, next-to-last, final =") != std::string::npos) {
      double a, b, c;
      if (std::sscanf(lines[i + 1].c_str(), "%lf %lf %lf", &a, &b, &c) == 3) return c;
    }
  ADD_FAILURE() << "no energy in direct.out";
  return 0.0;
}

// Central differences (E(x + h) - E(x - h)) / 2h of LAMMPS's energy along
// every Cartesian coordinate of xyz, from one lmp run of the job file the
// program wrote: its set-up lines, then per displaced coordinate "set atom"
// and "run 0". LAMMPS's units.
inline std::vector<double> LmpCentralDifferences(const std::vector<double>& xyz, double h) {
  std::string in;
  for (const std::string& l : testing_files::Lines(testing_files::ReadFile("geo_opt_lammps.in")))
    if (l.rfind("dump", 0) != 0 && l.rfind("min", 0) != 0) in += l + "\n";
  in += "thermo_style custom pe\n";
  char buf[160];
  const char axis[3] = {'x', 'y', 'z'};
  for (size_t c = 0; c < xyz.size(); ++c) {
    for (const double s : {1.0, -1.0}) {
      std::snprintf(buf, sizeof buf, "set atom %zu %c %.17g\nrun 0 post no\nprint \"D $(pe:%%.17g)\"\n", c / 3 + 1,
                    axis[c % 3], xyz[c] + s * h);
      in += buf;
    }
    std::snprintf(buf, sizeof buf, "set atom %zu %c %.17g\n", c / 3 + 1, axis[c % 3], xyz[c]);
    in += buf;
  }
  testing_files::WriteFile("differences.in", in);
  EXPECT_EQ(std::system("lmp_serial.exe -in differences.in -screen none -log differences.log"), 0);
  std::vector<double> e;
  for (const std::string& l : testing_files::Lines(testing_files::ReadFile("differences.log"))) {
    double v;
    if (std::sscanf(l.c_str(), "D %lf", &v) == 1) e.push_back(v);
  }
  EXPECT_EQ(e.size(), 2 * xyz.size());
  std::vector<double> d(xyz.size(), 0.0);
  for (size_t c = 0; c < xyz.size() && 2 * c + 1 < e.size(); ++c) d[c] = (e[2 * c] - e[2 * c + 1]) / (2 * h);
  return d;
}

}  // namespace torvan::testing_external
