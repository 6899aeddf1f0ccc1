// Fuzz target of the readers of the files beside the job input: the first
// line of the bytes names the reader, the rest is the file it reads.
//
//   rps / rpm    a ReaxFF parameter file (sectioned / standard) on a REAX
//                potential line; the set is then written in both layouts and
//                the standard text read back
//   lm           an LM file: counted and read as ANALYS reads it
//   bank M       an ABCINIT bank file of parameter sets of M values (1..40)
//   lammps N     the output of a LAMMPS run of N atoms (1..20): the screen
//                output, then after a line "%%DUMP" the force dump, after
//                "%%XYZ" the trajectory dump, as the program reads them
//                back from the files the program's stand-in would leave
//   g09          a Gaussian 09 output
//   template     a LAMMPS and a Gaussian 09 job template
//
// A fatal error of the run (RunStop) is an accepted end; a crash, a sanitizer
// report, an exception other than RunStop, a hang or a runaway allocation is
// a finding. Built with libFuzzer (tools/fuzz.sh), or with replay_main.cpp
// (the test FuzzFilesCorpus.Replay).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "control/linefile.h"
#include "control/runstate.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/extproc.h"
#include "energy/g09_files.h"
#include "energy/lammps_files.h"
#include "energy/potential.h"
#include "energy/state.h"
#include "fuzz_console.h"
#include "globalopt/analys.h"
#include "paropt/bank.h"
#include "reaxff/reaxfiles.h"
#include "reaxff/state.h"

namespace {

using namespace torvan;

constexpr const char* kFile = "fuzz.dat";

void Reset() {
  CloseAllUnits();
  JobInput().Close();
  ResetRunState();
  gCtl.files.RunID = "000000-000000-000000";
}

void WriteData(std::string_view data) {
  std::ofstream f(kFile, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// The number after the reader's name, within lo..hi.
int Arg(std::string_view head, int lo, int hi) {
  int v = lo;
  const size_t b = head.find(' ');
  if (b != std::string_view::npos) std::sscanf(std::string(head.substr(b + 1)).c_str(), "%d", &v);
  return std::clamp(v, lo, hi);
}

// The part of text after a line mark, and text cut before it.
std::string_view CutAt(std::string_view& text, std::string_view mark) {
  const size_t at = text.find(mark);
  if (at == std::string_view::npos) return {};
  std::string_view rest = text.substr(at + mark.size());
  text = text.substr(0, at);
  return rest;
}

void ReaxFile() {
  JobInput().Assign(std::string("*REAX ") + kFile + "\n", "fuzz.inp");
  std::string line;
  JobInput().ReadLine(line);
  ReadPotential(line);
  for (const int mode : {1, 2}) {
    std::ostringstream os;
    int n = 0;
    WriteReaxParams(os, mode, n, " fuzz");
    if (mode == 2) {
      WriteData(os.str());
      ReaxParamSet back;
      ReadReaxRPM(kFile, back);
    }
  }
}

void LmFile() {
  LMAnalysis an;
  an.FileName = kFile;
  const std::vector<std::string> lines = ReadLMFileLines(kFile);
  CountLMFile(lines, an);
  an.Allocate(std::min(an.nLMInFile, 5));
  ReadLMRecords(lines, an);
}

void BankFile(int m) {
  std::vector<double> sets(static_cast<size_t>(m) * 4);
  ReadBankSets(kFile, m, 0, 4, sets.data());
}

void LammpsOutput(int nat, std::string_view text) {
  std::string_view log = text;
  std::string_view xyz = CutAt(log, "\n%%XYZ\n");
  const std::string_view dump = CutAt(log, "\n%%DUMP\n");
  WriteData(log);
  std::string read;
  if (!ReadTextFile(kFile, read)) return;
  LmpLogScan scan;
  ScanLammpsLog(read, scan);
  std::vector<double> g(3 * nat), x(3 * nat);
  ReadForceDump(dump, nat, 1.0, g.data());
  XyzFrames frames(xyz, nat);
  while (frames.Next(x.data())) {
  }
}

void G09Output(std::string_view text) {
  WriteData(text);
  std::string read;
  if (!ReadTextFile(kFile, read)) return;
  G09Scan scan;
  std::string report;
  ScanG09Output(read, scan, &report);
}

void Templates(std::string_view text) {
  WriteData(text);
  std::vector<std::string> lines;
  if (!ReadTextLines(kFile, lines)) return;
  std::string out;
  LmpJobSettings js;
  js.extKind = 6;
  js.symbols = {"Cu"};
  bool metal = false;
  LammpsJobText(lines, js, out, metal);
  const int iZ[2] = {29, 29};
  const double xyz[6] = {0, 0, 0, 0, 0, 2.5};
  G09JobText(lines, 2, iZ, xyz, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t nl = bytes.find('\n');
  if (nl == std::string_view::npos) return 0;
  const std::string_view head = bytes.substr(0, nl), body = bytes.substr(nl + 1);
  const std::string_view kind = head.substr(0, head.find(' '));
  Reset();
  try {
    if (kind == "rps" || kind == "rpm") {
      WriteData(body);
      ReaxFile();
    } else if (kind == "lm") {
      WriteData(body);
      LmFile();
    } else if (kind == "bank") {
      WriteData(body);
      BankFile(Arg(head, 1, 40));
    } else if (kind == "lammps") {
      LammpsOutput(Arg(head, 1, 20), body);
    } else if (kind == "g09") {
      G09Output(body);
    } else if (kind == "template") {
      Templates(body);
    }
  } catch (const RunStop&) {
  }
  Reset();
  return 0;
}
