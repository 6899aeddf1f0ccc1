// Gaussian 09 as energy server and as a whole local optimiser of the
// current structure.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "control/fortformat.h"
#include "control/state.h"
#include "control/text.h"
#include "control/units.h"
#include "energy/external.h"
#include "energy/extproc.h"
#include "energy/g09_files.h"
#include "energy/state.h"
#include "localopt/localopt.h"
#include "localopt/state.h"

namespace torvan {
namespace {

void LoadTemplate(std::vector<std::string>& lines) {
  const CurStructure& cs = gCtl.cur;
  const std::string path = ExchangePath(kG09Template);
  // The default text is written only when the template is missing, so an existing one, edited or
  // not, stays as it is. Exchange calls this for each run, and an edit between two runs takes
  // effect at the next.
  if (!FileExists(path) && !WriteTextFile(path, G09DefaultTemplate(cs.NAt, cs.iZ.data())))
    FatalError(" ERROR! The Gaussian 09 job template " + path + " can not be written.");
  if (!ReadTextLines(path, lines)) FatalError(" ERROR! The Gaussian 09 job template " + path + " can not be read.");
}

// First line of the output that tells why Gaussian stopped.
std::string ErrorLine(std::string_view text) {
  // Only the first match is returned; an empty result tells Exchange that there is nothing to
  // quote.
  size_t pos = 0;
  std::string_view line;
  while (NextLine(text, pos, line))
    if (line.find("Error termination") != std::string_view::npos) return std::string(TrimRight(LeftAdjust(line)));
  return {};
}

// One Gaussian 09 run. With takeGeometry its last geometry becomes the
// structure's, and GeoDiscr measures it from the geometry sent.
void Exchange(int istr, bool takeGeometry, int n, double* X, double& E, double& Fmax, double& GeoDiscr) {
  CurStructure& cs = gCtl.cur;
  ExternalState& x = gEn.ext;
  const std::string name = gCtl.store.Name(istr);
  // The name goes unquoted into the command line and into file paths, so it is checked before
  // either is built.
  if (!G09NameIsSafe(name))
    FatalError(" ERROR! The structure name \"" + name +
               "\" can not name a Gaussian 09 job: use only letters, digits and _ . + - in it.");
  // The command names the job file in the job's folder, where Gaussian runs.
  const std::string job = G09JobFileName(name);
  const std::string jobPath = ExchangePath(job);
  const std::string out = ExchangePath(G09OutputName(name));
  HoldExchangeLock(kG09LockStem, "Gaussian 09");

  LoadTemplate(x.templ);
  G09JobText(x.templ, cs.NAt, cs.iZ.data(), cs.Xyz.data(), x.job);
  if (!WriteTextFile(jobPath, x.job))
    FatalError(" ERROR! The Gaussian 09 job file " + jobPath + " can not be written.");

  // GeoDiscrepancy takes two steps: step 1 while cs.Xyz still holds the geometry sent, step 2 once
  // the new one is in place. With Candidate set neither runs, and a successful exchange leaves
  // GeoDiscr as the caller passed it.
  const bool superpose = takeGeometry && !gLoc.Candidate;
  if (superpose) GeoDiscrepancy(1, GeoDiscr);

  // An empty cause means that no stage has failed so far. The later stages run only while it is
  // empty, so the first failure is the one reported.
  std::string cause;
  G09Scan scan;
  // A log left by an earlier run of the same name could otherwise be scanned as the result of this
  // one.
  if (!RemoveFile(out)) cause = "the old output " + out + " can not be removed";
  CommandStatus cmd;
  if (cause.empty()) {
    cmd = RunCommandLine("g09 " + job, gCtl.files.Folder);
    if (!cmd.started) {
      FWrite(Unit(kStructureReport), "(/,/,' SYSTEM subroutine error:',I5)", {cmd.sysError});
      cause = "the command interpreter could not run \"g09 " + job + "\"";
    }
  }
  if (cause.empty()) {
    // The log is read before the exit status is judged, so that a failed run still gets its
    // geometries into the report and its error line into the message.
    const bool haveOutput = ReadTextFile(out, x.log);
    if (haveOutput) {
      std::string report;
      const bool print = gCtl.run.iOutMode > 0;
      ScanG09Output(x.log, scan, print ? &report : nullptr);
      if (print) Unit(kStructureReport) << report;
    }
    if (cmd.exitCode == kCommandNotFound) {
      cause =
          "command not found: g09 (Gaussian 09 is licensed software that bash tools/setup.sh does not install: "
          "put its g09 on PATH)";
    } else if (cmd.exitCode != 0) {
      cause = "exit status " + std::to_string(cmd.exitCode);
      const std::string err = haveOutput ? ErrorLine(x.log) : std::string();
      if (!err.empty()) cause += ", \"" + err + "\"";
    } else if (!haveOutput) {
      cause = "no output " + out;
    } else if (!scan.normal) {
      cause = "no \"Normal termination\" in " + out;
    } else if (!scan.cause.empty()) {
      cause = scan.cause;
    } else if (!scan.haveEnergy) {
      cause = "no energy (\"SCF Done:\" or \"EUMP2 =\") in " + out;
    } else if (scan.nGeom > 0 && static_cast<int>(scan.z.size()) != cs.NAt) {
      // The copy into cs.Xyz below relies on this count: a block with more rows than NAt would
      // write past the atoms of the structure.
      cause = "a geometry of " + std::to_string(scan.z.size()) + " atoms for a structure of " + std::to_string(cs.NAt);
    }
  }

  if (!cause.empty()) {
    std::string msg = " ERROR! Gaussian 09 failed for structure " + name + ": " + cause + ". Gaussian output: " + out;
    if (!x.G09Succeeded && cmd.exitCode != kCommandNotFound)
      msg += "\n No Gaussian 09 run of this job has succeeded: check " + ExchangePath(kG09Template) + " and " +
             jobPath + ".";
    ExternalFailure(msg, x.G09Succeeded);
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // NaN keeps a failed run from passing for a real energy or force when ExternalFailure returns
    // and the run goes on.
    E = Fmax = kNaN;
    if (takeGeometry) GeoDiscr = kNaN;
    return;
  }
  x.G09Succeeded = true;
  E = scan.energy;
  Fmax = scan.maxForce;
  if (!takeGeometry) return;
  if (scan.nGeom > 0) {
    std::copy(scan.xyz.begin(), scan.xyz.end(), cs.Xyz.begin());
    // Without a geometry block the structure stays as sent. In Cartesian mode X must follow the
    // new cs.Xyz, or the two would describe different structures.
    if (cs.iOptCoord == Coord::Cartesian) FreeCartesianIntoVars(n, X);
  }
  if (superpose) GeoDiscrepancy(2, GeoDiscr);
}

}  // namespace

void CheckG09OwnOutputs() {
  const std::string path = ExchangePath(kG09Template);
  std::vector<std::string> templ;
  // No atoms are needed here: they change only the multiplicity in the default text, not the files
  // it names.
  TemplateLines(path, G09DefaultTemplate(0, nullptr), templ);
  const StructureStore& store = gCtl.store;
  std::vector<std::string> names;
  for (int i = 0; i < std::min<int>(store.nstr, static_cast<int>(store.s.size())); ++i) names.push_back(store.Name(i));
  std::vector<ProgramOutput> outputs;
  G09OwnOutputs(templ, names, outputs);
  CheckProgramOutputs("Gaussian 09", path, outputs);
}

void RunG09(int istr, int n, double* X, double& E, double& Fmax, double& GeoDiscr) {
  Exchange(istr, true, n, X, E, Fmax, GeoDiscr);
}

void G09Energy(int istr, double& E) {
  // With takeGeometry false the structure and X are left alone, which is why n = 0 and a null X
  // are allowed; the force is dropped.
  double Fmax = 0.0, GeoDiscr = 0.0;
  Exchange(istr, false, 0, nullptr, E, Fmax, GeoDiscr);
}

}  // namespace torvan
