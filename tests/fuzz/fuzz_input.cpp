// Fuzz target of the job input reader and the task set-up: the bytes are a
// job file. It is read as JOB.inp, the parameter vector is built and the task
// runs with small limits (a few optimisation cycles, the smallest bee colony,
// SCAN grids of two points per variable) so that one input takes
// milliseconds. A fatal error of the run (RunStop) is an accepted end; a
// crash, a sanitizer report, an exception other than RunStop, a hang or a
// runaway allocation is a finding.
//
// Text after a line "%%FILE" is written to the file fuzz.dat in the working
// folder, where a REAX potential line (a ReaxFF parameter file) or ANALYS
// (a file of minima) may name it. File names stay inside the working folder:
// a '/' of a task or potential line (the lines that name files) is read as '_'.
//
// Built with clang's libFuzzer (tools/fuzz.sh), or with replay_main.cpp as a
// program that runs the inputs of the corpus (the test FuzzCorpus.Replay).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>

#include "control/input.h"
#include "control/linefile.h"
#include "control/program.h"
#include "control/random.h"
#include "control/reports.h"
#include "control/runstate.h"
#include "control/state.h"
#include "control/text.h"
#include "control/units.h"
#include "energy/state.h"
#include "fuzz_console.h"
#include "globalopt/globalopt.h"
#include "localopt/state.h"
#include "paropt/state.h"
#include "reaxff/state.h"

namespace {

using namespace torvan;

void ResetRun() {
  CloseAllUnits();
  JobInput().Close();
  ResetRunState();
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
  gCtl.analys.NLM = std::clamp(gCtl.analys.NLM, 0, 3);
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

// The job text, with the names of files kept inside the working folder, and
// the embedded data file written as fuzz.dat (removed when there is none).
std::string SplitInput(std::string_view bytes) {
  static constexpr std::string_view kMark = "\n%%FILE\n";
  const size_t at = bytes.find(kMark);
  std::remove("fuzz.dat");
  if (at != std::string_view::npos) {
    std::ofstream f("fuzz.dat", std::ios::binary);
    const std::string_view data = bytes.substr(at + kMark.size());
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  std::string job(bytes.substr(0, at == std::string_view::npos ? bytes.size() : at + 1));
  for (size_t b = 0; b < job.size();) {
    size_t e = job.find('\n', b);
    if (e == std::string::npos) e = job.size();
    const size_t first = job.find_first_not_of(" \t\r", b);
    if (first < e && (job[first] == '#' || job[first] == '*')) std::replace(job.begin() + b, job.begin() + e, '/', '_');
    b = e + 1;
  }
  return job;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResetRun();
  const std::string job = SplitInput(std::string_view(reinterpret_cast<const char*>(data), size));
  JobInput().Assign(job, "fuzz.inp");
  try {
    ReadJobInput(kJobReport);
    LimitTheTask();
    BuildParVector();
    DispatchTask();
    WriteNaNResultsWarning();
  } catch (const RunStop&) {
  }
  ResetRun();
  return 0;
}
