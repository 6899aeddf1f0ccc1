// Files read beside the job input that are not what a reader can hold: a
// line beyond the line limit or a file beyond the size limit stops the job
// with " ERROR!" naming the file, at once and within little memory, for every
// reader: ReaxFF file, ABCINIT bank, LM file, the LAMMPS and Gaussian 09
// templates and the outputs of both programs (from stand-ins).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "control/linefile.h"
#include "external_setup.h"

namespace torvan {
namespace {

namespace fs = std::filesystem;
using testing_external::ScratchDir;

constexpr const char* kCu2 = "@CU2 SP\nCu 0 0 0\nCu 2.5 0 0\n\n";
constexpr const char* kH2 = "@H2 SP\nH 0 0 0\nH 0.74 0 0\n\n";

struct Case {
  const char* what;
  std::string job;
  const char* longFile;  // a file of the folder written as one line of 200000 characters
  const char* standIn;   // an external program: its name and script
  const char* script;
  std::string message;
};

// The program with 512 MB of memory: a reader that took the endless file whole
// would fail with bad_alloc (or, under AddressSanitizer, whose shadow memory
// needs more address space than ulimit -v allows, with its allocation-limit
// report) instead of its message.
int RunLimited() {
#ifdef TORVAN_TEST_ASAN
  const std::string limit = "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:malloc_limit_mb=512\" ";
#else
  const std::string limit = "ulimit -v 524288; ";
#endif
  const std::string cmd = limit + "'" + std::string(TORVAN_BINARY) + "' job > console.txt 2>&1";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(FileLimits, EndlessLinesStopNamingTheFile) {
  const std::string tooLong = " has a line of more than 100000 characters (line 1)";
  const std::string abc =
      "#PAROPT=ABC MAXCYC=5 ABCO=(BEE=6,MAXLM=4,INIT=GAUSS,SCOUTMEMO=0.5) SEED=(1,2) ABCINIT=(long.dat)\n"
      "*LJ 18 18\n 0.40 2.30\n 1 1\n 0.10 2.00\n 2.00 3.00\n\n"
      "@DIMER26 SP EDISCREP=(E,-0.3314349523) WEIGHT=(100)\nAr 0.0 0.0 0.0\nAr 0.0 0.0 2.6\n\n";
  const Case cases[] = {
      {"ReaxFF file", std::string("#GEOOPT\n*REAX long.dat\n\n") + kH2, "long.dat", nullptr, nullptr,
       " ERROR! The ReaxFF parameter file long.dat" + tooLong},
      {"ABCINIT bank", abc, "long.dat", nullptr, nullptr, " ERROR! The ABCINIT file long.dat" + tooLong},
      {"LM file", "#ANALYS=(FILE=long.dat)\n*LJ 18 18\n 1.0 1.0\n\n", "long.dat", nullptr, nullptr,
       " ERROR! The LM file long.dat" + tooLong},
      {"job input", std::string(200000, 'x'), nullptr, nullptr, nullptr,
       " ERROR! The job input file job.inp" + tooLong},
      {"LAMMPS template", std::string("#GEOOPT SERVER=(PROG=LAMMPS)\n*EAM\n\n") + kCu2, "geo_opt_lammps.in0", nullptr,
       nullptr, " ERROR! The job template geo_opt_lammps.in0" + tooLong},
      {"Gaussian 09 template", std::string("#GEOOPT SERVER=(PROG=G09)\n") + kCu2, "geo_opt_g09.gj0", nullptr, nullptr,
       " ERROR! The job template geo_opt_g09.gj0" + tooLong},
      // The screen output of LAMMPS, written by the shell's redirection.
      {"LAMMPS output", std::string("#GEOOPT SERVER=(PROG=LAMMPS)\n*EAM\n\n") + kCu2, nullptr, "lmp_serial.exe",
       "#!/bin/sh\nhead -c 200000 /dev/zero | tr '\\0' x\n", " ERROR! The output file geo_opt_lammps.out" + tooLong},
      // Gaussian writes its log beside its job file.
      {"Gaussian 09 output", std::string("#GEOOPT SERVER=(PROG=G09)\n") + kCu2, nullptr, "g09",
       "#!/bin/sh\nhead -c 200000 /dev/zero | tr '\\0' x > \"${1%.gjf}.log\"\n",
       " ERROR! The output file geo_opt_g09_CU2.log" + tooLong},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    if (!c.job.empty()) dir.Write("job.inp", c.job);
    if (c.longFile) dir.Write(c.longFile, std::string(200000, 'x'));
    if (c.standIn) {
      fs::create_directories(dir.path() / "bin");
      dir.Write(std::string("bin/") + c.standIn, c.script);
      fs::permissions(dir.path() / "bin" / c.standIn, fs::perms::owner_all);
      setenv("PATH", ((dir.path() / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
    }
    EXPECT_EQ(RunLimited(), 1);
    EXPECT_NE(dir.Read("console.txt").find(c.message), std::string::npos) << dir.Read("console.txt");
  }
}

// Files of short lines beyond the size limit and the line limit of input
// files.
TEST(FileLimits, BanksBeyondTheSizeOrLineLimitStop) {
  ScratchDir dir;
  const std::string job =
      "#PAROPT=ABC MAXCYC=5 ABCO=(BEE=6,MAXLM=4,INIT=GAUSS,SCOUTMEMO=0.5) SEED=(1,2) ABCINIT=(bank.dat)\n"
      "*LJ 18 18\n 0.40 2.30\n 1 1\n 0.10 2.00\n 2.00 3.00\n\n"
      "@DIMER26 SP EDISCREP=(E,-0.3314349523) WEIGHT=(100)\nAr 0.0 0.0 0.0\nAr 0.0 0.0 2.6\n\n";
  dir.Write("job.inp", job);
  dir.Write("bank.dat", std::string(kMaxInputFileBytes / 16 + 1, '\n'));
  EXPECT_EQ(RunLimited(), 1);
  EXPECT_NE(dir.Read("console.txt").find(" ERROR! The ABCINIT file bank.dat has more than 4194304 lines"),
            std::string::npos)
      << dir.Read("console.txt");
  std::string big;
  while (big.size() <= kMaxInputFileBytes) big += std::string(99999, 'x') + '\n';
  dir.Write("bank.dat", big);
  EXPECT_EQ(RunLimited(), 1);
  EXPECT_NE(dir.Read("console.txt").find(" ERROR! The ABCINIT file bank.dat is larger than 64 MiB"), std::string::npos)
      << dir.Read("console.txt");
}

}  // namespace
}  // namespace torvan
