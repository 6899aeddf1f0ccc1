/*
 * Works out from the task, the methods and the energy server which files a run will touch, and
 * enters them in the file guard before any result is written. CheckRunFiles notes the inputs
 * first, so that the outputs checked later can be compared with them. It then opens the held job
 * report, and after that the helpers enter the outputs of the structures, the fit and the server.
 * The conditions here repeat decisions taken where the files are written, so the two must be
 * changed together.
 */
#include "control/runfiles.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "control/coords.h"
#include "control/fileguard.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/text.h"
#include "control/units.h"
#include "energy/external.h"
#include "energy/extproc.h"
#include "energy/g09_files.h"
#include "energy/lammps_files.h"
#include "energy/potfamily.h"
#include "energy/state.h"
#include "globalopt/searchutil.h"
#include "reaxff/potential.h"
#include "reaxff/state.h"

namespace torvan {
namespace {

// A job template that is missing is made with the default text.
void CheckMissingTemplate(const std::string& path) {
  // A template that exists is an input and has been noted as such by CheckRunFiles; a missing one
  // counts as an output, because the run creates it.
  if (KindOf(path) == FileKind::Missing) CheckOutputFile(path, "exchange file");
}

void CheckStructureOutputs() {
  const RunControl& run = gCtl.run;
  const StructureStore& store = gCtl.store;
  const std::string& folder = gCtl.files.Folder;
  // The smaller count keeps the loop inside the store if nstr and the vector differ.
  const int nstr = std::min<int>(store.nstr, static_cast<int>(store.s.size()));
  std::vector<const char*> reports;
  // The extensions are those StructureReportName gives for the report modes of each method. At
  // another print level, or in a fit by a method not named here, the list stays empty and no such
  // report is checked.
  if (run.iPrintLevel == 0) {
    if (run.iTask == RunTask::GeoOpt) reports = {".opt"};
    if (run.iTask == RunTask::ParOpt && run.iParOptMethod == ParOptMethod::ABC) reports = {".beg", ".opt"};
    if (run.iTask == RunTask::ParOpt &&
        (run.iParOptMethod == ParOptMethod::MMC || run.iParOptMethod == ParOptMethod::SQP))
      reports = {".beg", ".end"};
  }
  // An MMC-SA search leaves the report mode at 2: the structures after it
  // write ".end" reports, in a GEOOPT job those after the first, in a fit
  // any structure (its passes follow one another).
  const bool endAfterSearch = run.iPrintLevel == 0 && run.iGeoOptMethod == GeoOptMethod::MMC &&
                              std::find(reports.begin(), reports.end(), std::string_view(".end")) == reports.end();
  bool ircPath = false;
  for (int i = 0; i < nstr; ++i) {
    const StoredStructure& st = store.s[i];
    for (const char* ext : reports)
      CheckOutputFile(StructureFileName(folder, st.StrName, ext), "structure report file");
    // endAfterSearch is false when the list above already holds ".end", so the name is not entered
    // a second time and taken for a clash with itself.
    if (endAfterSearch && (run.iTask != RunTask::GeoOpt || i > 0))
      CheckOutputFile(StructureFileName(folder, st.StrName, ".end"), "structure report file");
    if (run.iGeoOptMethod != GeoOptMethod::Local) CheckOutputFile(StructureLmFileName(i), "LM file");
    // The members of a growth series share one structure name, so their files go by the size
    // label; with the plain name, two members would appear to write the same file.
    if (run.iGeoOptMethod == GeoOptMethod::ABC)
      CheckOutputFile(
          StructureFileName(folder, run.iTask == RunTask::Growth ? GrowthMemberLabel(i) : st.StrName, ".gpt"),
          "global result file");
    // The IRC path files have fixed names that do not depend on the structure, so the loop just
    // records whether one is wanted and they are checked once after it.
    ircPath = ircPath || st.rec.IrcPrint > 0;
    if (gEn.es.iServer == Server::Gaussian09)
      CheckOutputFile(ExchangePath(G09JobFileName(store.Name(i))), "exchange file");
  }
  if (nstr > 0 && run.iTask != RunTask::Growth) CheckOutputFile(PdbFileName(), "PDB file");
  // Every ABC geometry search appends its row: GEOOPT=ABC, GROWTH and the
  // passes of a fit over such searches.
  if (nstr > 0 && run.iGeoOptMethod == GeoOptMethod::ABC)
    CheckOutputFile(ChangeExtension(gCtl.files.InName, ".gro"), "growth table file");
  if (ircPath)
    for (const char* name : {"StrFwd", "StrRev"}) CheckOutputFile(StructureFileName(folder, name, ""), "IRC path file");
}

// An ABC fit writes its bank of parameter sets and, with ReaxFF as the last potential, the best
// ReaxFF file. Other methods except TN have two ReaxFF files to check; TN has none.
void CheckFitOutputs() {
  const RunControl& run = gCtl.run;
  const ReaxParFiles& rf = gReax.files;
  if (run.iParOptMethod == ParOptMethod::ABC) {
    CheckReplacingFile(ChangeExtension(gCtl.files.InName, ".lm"), "file of best parameter sets");
    if (ReaxIsLastPotential()) CheckOutputFile(rf.ReaxBestName, "file of the best ReaxFF parameters");
  } else if (ReaxIsLastPotential() && run.iParOptMethod != ParOptMethod::TN) {
    CheckOutputFile(rf.ReaxBestName, "ReaxFF parameter file");
    CheckOutputFile(rf.ReaxBestRpmName, "ReaxFF parameter file");
  }
}

void CheckServerOutputs() {
  switch (gEn.es.iServer) {
    case Server::Lammps:
      CheckOutputFile(ExchangeLockPath(kLmpLockStem), "lock file");
      CheckOutputFile(ExchangePath(kLmpDataFile), "exchange file");
      CheckOutputFile(ExchangePath(kLmpJobFile), "exchange file");
      // The ReaxFF file is part of the exchange just when the external potential is of the Reax
      // kind and the parameter format is 1. FindPotType may return null, hence the test of ext
      // before its use.
      if (const PotTypeInfo* ext = FindPotType(gEn.pot.iExtPotKind);
          ext && ext->kind == PotKind::Reax && gReax.files.ReaxParFormat == 1)
        CheckOutputFile(ExchangePath(kLmpReaxFile), "ReaxFF parameter file");
      CheckMissingTemplate(ExchangePath(kLmpJobTemplate));
      CheckLammpsOwnOutputs();
      break;
    case Server::Gaussian09:
      CheckOutputFile(ExchangeLockPath(kG09LockStem), "lock file");
      CheckMissingTemplate(ExchangePath(kG09Template));
      CheckG09OwnOutputs();
      break;
    case Server::BuiltIn:
      break;
  }
}

}  // namespace

void CheckRunFiles() {
  const RunControl& run = gCtl.run;
  const JobFiles& files = gCtl.files;
  const std::string& folder = files.Folder;
  // The inputs that are read after the report opens.
  std::vector<std::pair<std::string, const char*>> inputs;
  const std::string lmName = LeftAdjust(gCtl.analys.FileName);
  if (run.iTask == RunTask::Analys && !lmName.empty()) inputs.emplace_back(JobRelativePath(folder, lmName), "LM file");
  const bool abcFit = run.iTask == RunTask::ParOpt && run.iParOptMethod == ParOptMethod::ABC;
  if (abcFit)
    for (int f = 0; f < gCtl.abcInit.nAbcInit && f < static_cast<int>(gCtl.abcInit.AbcInitFile.size()); ++f)
      inputs.emplace_back(JobRelativePath(folder, gCtl.abcInit.AbcInitFile[f]), "ABCINIT file");
  // True when the job may call the energy server: an ANALYS job counts only with iFineOpt above 0.
  // The same flag decides below whether the server's outputs are checked.
  const bool templates = run.iTask != RunTask::Analys || gCtl.analys.iFineOpt > 0;
  if (templates && gEn.es.iServer == Server::Lammps) inputs.emplace_back(ExchangePath(kLmpJobTemplate), "job template");
  if (templates && gEn.es.iServer == Server::Gaussian09)
    inputs.emplace_back(ExchangePath(kG09Template), "job template");
  // Missing inputs are passed over here. A missing template is entered later as an output, by
  // CheckMissingTemplate. The string_view makes the comparison one of text, not of pointers.
  for (const auto& [path, kind] : inputs)
    if (KindOf(path) != FileKind::Missing) NoteFileToRead(path, kind, std::string_view(kind) == "ABCINIT file");

  // The report first: its refusal is written on the console alone.
  const std::string head = " ERROR! Report file " + files.OutName + " cannot be written";
  const std::string refusal = OutputRefusal(files.OutName);
  if (!refusal.empty()) {
    DropHeldUnit(kJobReport);
    FatalError(head + refusal);
  }
  if (!OpenHeldUnit(kJobReport)) FatalError(head + ".");
  // An input that is no regular file stops the run as its read would.
  for (const auto& [path, kind] : inputs)
    if (KindOf(path) == FileKind::Other)
      FatalError(" ERROR! The " + std::string(kind) + " " + path + " cannot be read (not a regular file).");

  if (run.iTask == RunTask::Analys) {
    // The new extension is added to the whole file name and the result goes into the job folder:
    // "banks/a.lm" gives "a.lm.slm" and "a.lm.opt" there.
    CheckOutputFile(DerivedFileName(folder, lmName, ".slm"), "file of selected LMs");
    CheckOutputFile(DerivedFileName(folder, lmName, ".opt"), "monitor file");
  } else {
    CheckStructureOutputs();
  }
  // A fit also runs over the structures, so these outputs come on top of those entered by
  // CheckStructureOutputs.
  if (run.iTask == RunTask::ParOpt) CheckFitOutputs();
  if (templates) CheckServerOutputs();
}

}  // namespace torvan
