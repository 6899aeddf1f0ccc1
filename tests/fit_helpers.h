// Helpers of the fit tests: the fit fixtures, the parameter bounds, and a recorder of the calls of
// WriteReaxBestSets in place of its files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "control/state.h"
#include "paropt/reaxbest.h"
#include "test_files.h"

namespace torvan::testing_fits {

// A file of tests/data/paropt.
inline std::string Fixture(const std::string& name) {
  return testing_files::ReadFile(std::filesystem::path(TORVAN_TEST_DATA) / "paropt" / name);
}

// A fit fixture with its task line "#PAROPT MAXCYC=100" replaced by task.
inline std::string WithTaskLine(const std::string& name, const std::string& task) {
  std::string s = Fixture(name);
  const std::string from = "#PAROPT MAXCYC=100";
  s.replace(s.find(from), from.size(), task);
  return s;
}

// The bounds of every parameter.
inline void Bounds(double lo, double hi) {
  gCtl.par.XLB.assign(MaxPar, lo);
  gCtl.par.XUB.assign(MaxPar, hi);
}

class ReaxBestCalls {
 public:
  struct Call {
    std::vector<double> X;
    std::string comment;
  };
  ReaxBestCalls() {
    SetReaxBestWriter([this](int m, const double* X, const std::string& comment) {
      calls.push_back({std::vector<double>(X, X + m), comment});
    });
  }
  ~ReaxBestCalls() { SetReaxBestWriter({}); }
  ReaxBestCalls(const ReaxBestCalls&) = delete;
  ReaxBestCalls& operator=(const ReaxBestCalls&) = delete;

  std::vector<Call> calls;
};

}  // namespace torvan::testing_fits
