// Fuzz target of the job input reader and the task set-up: the bytes are a
// job file. It is read as JOB.inp, the parameter vector is built and the task
// runs with small limits (a few optimisation cycles, the smallest bee colony,
// SCAN grids of two points per variable) so that one input takes
// milliseconds. A fatal error of the run (RunStop) is an accepted end; a
// crash, a sanitizer report, a hang or a runaway allocation is a finding.
//
// Built with clang's libFuzzer (tools/fuzz.sh), or with replay_main.cpp as a
// program that runs the inputs of the corpus (the test FuzzCorpus.Replay).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "control/input.h"
#include "control/linefile.h"
#include "control/program.h"
#include "control/random.h"
#include "control/state.h"
#include "control/text.h"
#include "control/units.h"
#include "energy/state.h"
#include "globalopt/globalopt.h"
#include "localopt/state.h"
#include "reaxff/state.h"

namespace {

using namespace torvan;

class NullBuf : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void ResetRun() {
  CloseAllUnits();
  JobInput().Close();
  ResetControlState();
  ResetEnergyState();
  ResetLocalOptState();
  ResetReaxState();
  KeywordRegistry(0);
  SeedRandom(1, 2);
  gCtl.files.InName = "fuzz.inp";
  gCtl.files.OutName = "fuzz.out";
  gCtl.files.RunID = "000000-000000-000000";
}

// Limits that keep one input short; the input reader has checked the values.
void LimitTheTask() {
  RunControl& run = gCtl.run;
  run.MaxOptCyc = std::min(run.MaxOptCyc, 3);
  // Structure reports on the (silenced) console rather than files named
  // after fuzzed structures.
  run.iPrintLevel = std::max(run.iPrintLevel, 1);
  AbcSettings& abc = gCtl.abc;
  abc.nBee = 5;
  abc.MaxAbcCyc = std::min(abc.MaxAbcCyc, 1);
  abc.MaxLM = std::min(abc.MaxLM, 3);
  abc.LMFreq = 0;
  GrowthSettings& g = gCtl.growth;
  g.NBEG = std::clamp(g.NBEG, 1, 4);
  g.NEND = std::clamp(g.NEND, 1, 4);
  g.iMaxCycIncr = std::clamp(g.iMaxCycIncr, -1000, 1000);
  g.iMaxCycExp = std::clamp(g.iMaxCycExp, -3000, 3000);
  // No external program: the energy server is the built-in one.
  gEn.es.iServer = Server::BuiltIn;
  // A file named by the input is not read.
  if (run.iTask == RunTask::Analys) run.iTask = RunTask::GeoOpt;
  StructureStore& store = gCtl.store;
  for (int i = 0; i < store.nstr && i < static_cast<int>(store.s.size()); ++i) {
    StoredStructure& st = store.s[i];
    StrRec& r = st.rec;
    st.StrName = "S" + std::to_string(i + 1);  // fixed names for the result files
    r.OptMaxCyc = std::min(r.OptMaxCyc, 3);
    if (st.StrNAt > 4) r.FreqFlag = 0;
    r.IrcDir = 0;
    if (i < static_cast<int>(gCtl.zstore.size()))
      for (int k = 0; k < r.NScan && k < MaxScan; ++k)
        gCtl.zstore[i].scan.ScanN[k] = std::min(gCtl.zstore[i].scan.ScanN[k], 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static NullBuf sink;
  std::cout.rdbuf(&sink);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResetRun();
  JobInput().Assign(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.inp");
  try {
    ReadJobInput(kJobReport);
    LimitTheTask();
    BuildParVector();
    DispatchTask();
  } catch (const RunStop&) {
  }
  ResetRun();
  return 0;
}
