/*
 * Carries a run from the job name to its exit status. RunProgram wraps MainProgram, which reads
 * the job input, collects the flagged parameters into gCtl.par, runs the chosen task and writes
 * the closing lines. The steps share the globals gCtl, gEn and gLoc, so their order matters: the
 * input fills the potential table before BuildParVector reads it, and DispatchTask relies on the
 * vector and its count NOptPar. An early end travels as a RunStop exception to RunProgram, which
 * turns it into a status and closes the units.
 */
#include "control/program.h"

#include <algorithm>
#include <exception>
#include <string>

#include "control/fileguard.h"
#include "control/fortformat.h"
#include "control/input.h"
#include "control/linefile.h"
#include "control/process.h"
#include "control/random.h"
#include "control/reports.h"
#include "control/runfiles.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/stopsignal.h"
#include "control/text.h"
#include "control/units.h"
#include "energy/state.h"
#include "globalopt/globalopt.h"
#include "localopt/state.h"
#include "paropt/fitcheck.h"
#include "paropt/paropt.h"
#include "reaxff/reaxff.h"

namespace torvan {

// Walks potentials, then parameters, in the order in which ParametersToTable writes them back.
// X[k] means the same parameter in both places only while the two loops agree.
void BuildParVector() {
  ParVector& p = gCtl.par;
  const PotTable& pt = gEn.pot;
  p.X.assign(MaxPar, 0.0);
  p.XLB.assign(MaxPar, 0.0);
  p.XUB.assign(MaxPar, 0.0);
  // Only grown, never overwritten here: it may already hold the OPTVAL values compared below.
  if (static_cast<int>(p.OptVal.size()) < MaxPar) p.OptVal.resize(MaxPar, 0.0);
  int k = 0;
  for (int i = 0; i < pt.NPot && i < MaxPot; ++i) {
    const int np = std::min<int>(pt.PotDef_[i].NumPar, static_cast<int>(pt.ParOpt[i].size()));
    for (int j = 0; j < np; ++j) {
      if (pt.ParOpt[i][j] != 1) continue;
      // Tested before the write, so exactly MaxPar flagged parameters still fit and the next one
      // ends the run.
      if (k >= MaxPar)
        FatalError(" ERROR! More than " + std::to_string(MaxPar) + " parameters are flagged for optimization.");
      p.X[k] = pt.Par[i][j];
      // A bound missing from the potential's list counts as 0.0.
      p.XLB[k] = j < static_cast<int>(pt.ParLb[i].size()) ? pt.ParLb[i][j] : 0.0;
      p.XUB[k] = j < static_cast<int>(pt.ParUb[i].size()) ? pt.ParUb[i][j] : 0.0;
      ++k;
    }
  }
  // The vectors keep their length MaxPar; only the first NOptPar entries carry parameters.
  p.NOptPar = k;

  // An OPTVAL block without values is named as any count that does not match.
  if (p.nOptValBlocks == 0 || (p.NOptVal == 0 && p.NOptPar == 0)) return;
  // The values are taken all or none: 3 values for 3 flagged parameters replace the start values,
  // 3 values for 4 leave those of the table and give a warning.
  if (p.NOptVal == p.NOptPar) {
    for (int i = 0; i < p.NOptPar; ++i) {
      p.X[i] = p.OptVal[i];
      p.OptVal[i] = 0.0;
    }
    FWrite(Unit(kJobReport), "(//,I5,A)",
           {p.NOptPar,
            " initial optimization parameter values are successfully read in from OptVal command. Current values:"});
    std::vector<FArg> xs(p.X.begin(), p.X.begin() + p.NOptPar);
    FWrite(Unit(kJobReport), "(' X: ',10G15.6)", std::span<const FArg>(xs));
  } else {
    WriteWarning(FFormat("(' WARNING! Number of parameters in OptVal command (',I5,') does not equal to number of "
                         "optimization parameters (',I5,'); the start values of the potential blocks are used.')",
                         {p.NOptVal, p.NOptPar}),
                 WarnAlso::None);
  }
}

void DispatchTask() {
  RunControl& run = gCtl.run;
  ParVector& p = gCtl.par;
  StructureStore& store = gCtl.store;
  // Both arrays are handed on as raw pointers, so their full length is ensured here whatever ran
  // before.
  if (p.X.size() < static_cast<size_t>(MaxPar)) p.X.resize(MaxPar, 0.0);
  if (p.OptVal.size() < static_cast<size_t>(MaxPar)) p.OptVal.resize(MaxPar, 0.0);
  double F = 0.0;
  // A growth series knows its structures once it is built.
  if (run.iTask != RunTask::Growth) CheckRunFiles();
  switch (run.iTask) {
    case RunTask::GeoOpt:
      if (store.nstr < 1) {
        // A STOP or EXIT line may have ended the input before the structures.
        const LineFile& in = JobInput();
        const bool stopped = in.IsOpen() && !in.OnlyBlankLinesLeft() && in.Position() >= 1;
        WriteWarning(" WARNING! The GEOOPT job has no structure to compute: " +
                     (stopped ? "line " + std::to_string(in.Position()) + " of " + in.Path() + ", " +
                                    std::string(TrimRight(LeftAdjust(in.Line(in.Position() - 1)))) +
                                    ", ends the input before its first structure"
                              : in.Path() + " holds no structure") +
                     " (an @NAME line and its atom lines).");
      }
      if (run.iPrint > 0) FWrite(Unit(kJobReport), "(/,' Structures to be optimized: ',I5,/)", {store.nstr});
      // Set before the pass, because ProcessStructures reads it for each structure; a value above
      // 0 makes it write the structure reports.
      run.iOutMode = 4;
      CheckLmFileNames();
      ProcessStructures(p.NOptPar, p.X.data(), F);
      break;
    case RunTask::Growth: {
      if (run.iPrint > 0)
        FWrite(Unit(kJobReport), "(/,' Cluster growth from ',I5,'  to',I5,/)", {gCtl.growth.NBEG, gCtl.growth.NEND});
      BuildGrowthSeries();
      CheckRunFiles();
      if (run.iPrint > 0) FWrite(Unit(kJobReport), "(' Structures to be optimized: ',I5,/)", {store.nstr});
      CheckLmFileNames();
      // With 0 the pass writes no ordinary structure reports; the ABC branch of ProcessStructures
      // raises the mode itself while it writes a global result file.
      run.iOutMode = 0;
      ProcessStructures(p.NOptPar, p.X.data(), F);
      if (run.iPrint > 0) PrintGrowthTable(kJobReport);
      break;
    }
    case RunTask::Analys:
      AnalyzeLMs(gCtl.analys.NLM, gCtl.analys.iFineOpt, gCtl.analys.iFreq, gCtl.analys.FileName);
      break;
    case RunTask::ParOpt: {
      if (run.iPrint > 0) FWrite(Unit(kJobReport), "(//,' Potential parameters to be optimized:',I5)", {p.NOptPar});
      if (p.NOptPar < 1) {
        FWrite(Console(), "(//,A)", {" *** No parameters specified for optimization! "});
        FWrite(Unit(kJobReport), "(//,A,/,A)",
               {" *** No parameters specified for optimization! ",
                " ERROR! Nothing to fit: the task is PAROPT (also without a task line) and no potential parameter "
                "is flagged 1 on the second value line of its block."});
        StopRun(1, "No parameters specified for optimization");
      }
      if (run.iPrint > 0) FWrite(Unit(kJobReport), "(/,' Reference structures: ',I5,/)", {store.nstr});
      F = 0.0;
      // Also clears values that BuildParVector left in place when the OPTVAL count did not match;
      // the TN and SQP fits receive this array.
      std::fill(p.OptVal.begin(), p.OptVal.begin() + p.NOptPar, 0.0);
      CheckFitInput(p.NOptPar, p.X.data(), run.iParOptMethod == ParOptMethod::TN);
      CheckLmFileNames();
      // Every fit method evaluates through this one wrapper around ProcessStructures, so all of
      // them minimise the same sum of discrepancies.
      const ParObjective objective = StartCheckedObjective(ProcessStructures);
      switch (run.iParOptMethod) {
        case ParOptMethod::TN:
          TruncNewtonParamOpt(p.NOptPar, p.X.data(), F, p.OptVal.data(), objective);
          break;
        case ParOptMethod::MMC:
          ParOptMMC(p.NOptPar, p.X.data(), F, objective);
          break;
        case ParOptMethod::ABC:
          gCtl.abc.LMFreq = 0;
          ParOptABC(p.NOptPar, p.X.data(), F, objective);
          SetRunningLmFile("");
          break;
        case ParOptMethod::SQP:
          ParOptSQP(p.NOptPar, p.X.data(), F, p.OptVal.data(), objective);
          break;
      }
      break;
    }
  }
}

void PrintCalculationTime(double t) {
  if (gCtl.run.iPrint > 0) {
    FWrite(Unit(kJobReport), "(' Calculation time:',F10.2,' sec   = ',F8.2,' min   = ',F6.2,' hrs  =',F6.2,' days')",
           {t, t / 60.0, t / 3600.0, t / 86400.0});
    Timer(kRunTimer, TimerAction::PrintDate, kJobReport, t);
  }
}

namespace {

// The run went on past failed calls of LAMMPS or Gaussian: its results are
// written, but it did not succeed. Says so and returns true.
bool ReportFailedCalls() {
  const int failed = gEn.ext.Failures;
  if (failed > 0)
    WriteWarning(" ERROR! " + std::to_string(failed) +
                 " call(s) of the external program failed in this job (the ERROR lines above); their energies are "
                 "not numbers.");
  return failed > 0;
}

}  // namespace

void MainProgram(int argc, char** argv) {
  RunControl& run = gCtl.run;
  run.iPrintLevel = 0;
  // A name of blanks only counts as missing.
  if (argc < 2 || argv[1] == nullptr || LeftAdjust(argv[1]).empty()) {
    Console() << " Usage: torvan JOB   (reads JOB.inp, writes the report JOB.out and the result files beside it)\n";
    StopRun(1, "no job name");
  }
  gCtl.files = StartJob(argv[1], run.iPrint > 0);
  gCtl.phys = InitPhysConstants();
  double t = 0.0;
  Timer(kRunTimer, TimerAction::Restart, kJobReport, t);
  Timer(kRunTimer, TimerAction::Elapsed, kJobReport, t);
  if (run.iPrint > 0) {
    Timer(kRunTimer, TimerAction::PrintDate, kJobReport, t);
    FWrite(Unit(kJobReport), "(/,' Unique 20-digit run ID:',A,/)", {gCtl.files.RunID});
  }
  // State held in globals is reset before the input is read, so the run begins without structures
  // or modes.
  gLoc.vib.NimFreqLast = 0;
  ResetReaxParDesc();
  gCtl.store.nstr = 0;
  const int iecho = run.iPrint != 0 ? 7 : 0;

  ReadJobInput(iecho);
  // With SEED given, every draw of the run (distortions, growth series starts)
  // follows from it; the searches re-seed at their own start as well.
  if (run.iSeed1 >= 0) SeedRandom(run.iSeed1, run.iSeed2 >= 0 ? run.iSeed2 : run.iSeed1);
  BuildParVector();
  DispatchTask();
  WriteWarningCounts();
  WriteClosingWarnings();
  CheckStopSignal();
  // Kept until the end, so that the calculation time is written and the report closed before the
  // run stops with status 1.
  const bool failed = ReportFailedCalls();

  Timer(kRunTimer, TimerAction::Elapsed, kJobReport, t);
  PrintCalculationTime(t);
  JobInput().Close();
  if (!ConsoleWritten()) StopRun(1, "the console can not be written");
  CloseUnit(kJobReport);
  if (failed) StopRun(1, "failed external program calls");
}

// Turns each way a run can end into an exit status: a normal return gives 0, a RunStop its own
// status, another standard exception 1.
int RunProgram(int argc, char** argv) {
  int status = 0;
  ReserveStandardDescriptors();
  InstallStopSignals();
  try {
    MainProgram(argc, argv);
  } catch (const RunStop& stop) {
    status = stop.status;
    // The WARNINGs left out before the closing warnings and the stop lines.
    try {
      // Writing may itself throw RunStop; it is swallowed here and below so that the status of the
      // first stop stands and the units still get closed.
      WriteWarningCounts();
    } catch (const RunStop&) {
    }
    // A run that ends itself (the truncated-Newton fit) keeps its closing warnings.
    if (status == 0) {
      try {
        WriteClosingWarnings();
        // The same rule as at the normal end: failed external calls turn a status of 0 into 1.
        if (ReportFailedCalls()) status = 1;
      } catch (const RunStop&) {
      }
    }
    if (stop.signal != 0) {
      try {
        WriteSignalStopLines(stop.signal);
      } catch (const RunStop&) {
      }
    }
  } catch (const std::exception& e) {
    const std::string msg = std::string(" ERROR! ") + e.what();
    try {
      // FatalError ends by throwing RunStop. The handler above does not cover a throw from this
      // one, so it needs its own try.
      FatalError(msg);
    } catch (const RunStop&) {
    }
    status = 1;
  }
  // The close stands first in the condition so that it runs whatever the status; its failure
  // changes only a status of 0.
  if (!CloseAllUnits() && status == 0) status = 1;
  // MainProgram closes the input only when it gets to its end; this covers the runs that stopped
  // earlier.
  JobInput().Close();
  return status;
}

}  // namespace torvan
