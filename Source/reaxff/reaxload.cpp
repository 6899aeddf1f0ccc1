// Loading the ReaxFF parameter file of a REAX potential line: a sectioned
// file is read as it is, a standard file is converted into a sectioned one.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "control/fileguard.h"
#include "control/fortformat.h"
#include "control/linefile.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/text.h"
#include "control/units.h"
#include "reaxff/reaxff.h"
#include "reaxff/reaxfiles.h"
#include "reaxff/state.h"

namespace torvan {
namespace {

namespace fs = std::filesystem;

// Text from its third line on: the lines after the title and the RunID line.
std::string_view BeyondLine2(std::string_view text) {
  size_t p = 0;
  for (int k = 0; k < 2 && p != std::string_view::npos; ++k) {
    p = text.find('\n', p);
    if (p != std::string_view::npos) ++p;
  }
  return p == std::string_view::npos ? std::string_view() : text.substr(p);
}

std::string ReadWhole(const std::string& path) {
  std::string text;
  ReadFileWithin(path, kMaxInputFileBytes, "ReaxFF parameter file", text, ReadOf::Output);
  return text;
}

// Writes text as the file; an existing regular file of that name whose
// parameter lines differ is kept under the name followed by ".bak".
void WriteKeepingOld(const std::string& path, std::string_view text) {
  std::error_code ec;
  const bool exists = fs::exists(path, ec);
  if (exists && !fs::is_regular_file(path, ec))
    FatalError(" ERROR! ReaxFF parameter file " + path + " cannot be written (not a regular file).");
  CheckOutputFile(path, "ReaxFF parameter file");
  if (exists) {
    if (BeyondLine2(ReadWhole(path)) != BeyondLine2(text)) {
      const std::string bak = path + ".bak";
      fs::rename(path, bak, ec);
      if (ec) FatalError(" ERROR! " + path + " cannot be renamed to " + bak + ": " + ec.message());
      const std::string msg = " WARNING! " + path + " held other parameters; it is kept as " + bak;
      WriteWarning(msg);
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) FatalError(" ERROR! ReaxFF parameter file " + path + " cannot be written.");
  NoteFileWritten(path, "ReaxFF parameter file");  // the file made anew when the old one was kept
}

// Names of the best sets of a fit, in the job's folder: the base name of the
// sectioned file cut before its first "_best" (any letter case), "_best" and
// the run's last six RunID characters; the standard-layout name adds ".RPM".
void BestNames(ReaxParFiles& f) {
  const std::string rps = DerivedFileName(gCtl.files.Folder, f.ReaxRpsName, "");
  const size_t base = gCtl.files.Folder.size();
  const size_t at = ToUpperLine(rps).substr(0, rps.size()).find("_BEST", base);
  const size_t n = at == std::string::npos ? TrimRight(rps).size() : at;
  std::string id = gCtl.files.RunID;
  id.resize(20, ' ');
  f.ReaxBestName = rps.substr(0, n) + "_best" + id.substr(14, 6);
  f.ReaxBestRpmName = std::string(TrimRight(f.ReaxBestName)) + ".RPM";
}

}  // namespace

void LoadReaxParamFile(int& NParOut, std::string& Line) {
  ReaxParFiles& f = gReax.files;
  const bool print = gCtl.run.iPrint > 0;
  // The REAX line again, with the letter case of the input file.
  LineFile& job = JobInput();
  std::string line = Line;
  job.BackSpace();
  if (!job.ReadLine(line)) line = Line;
  if (f.ReaxParFormat != 0)
    FatalError(" ERROR! A second REAX potential: a job takes one ReaxFF parameter file (" + f.ReaxParName +
               " is loaded). Current line:\n" + std::string(TrimRight(line)));
  std::string t = LeftAdjust(line);
  if (!t.empty() && t[0] == '*') t[0] = ' ';
  std::vector<std::string> w;
  SplitWords(t, LineLen, w);
  if (w[1].empty())
    FatalError(" ERROR! The REAX potential line names no ReaxFF parameter file. Current line:\n" +
               std::string(TrimRight(line)));
  f.ReaxParName = w[1];
  // Read where the name points (a relative name in the job's folder); the
  // files derived from it are written into the job's folder.
  const std::string name = JobRelativePath(gCtl.files.Folder, f.ReaxParName);

  const std::string current = ". Current line:\n" + std::string(TrimRight(line));
  LineFile pf;
  if (!pf.Open(name, "ReaxFF parameter file")) {
    const int err = errno;
    FatalError(" ERROR! ReaxFF parameter file " + name +
               (KindOf(name) == FileKind::Missing ? " not found" : " cannot be read: " + CannotOpenWhy(err)) + current);
  }
  std::string first;
  if (!pf.ReadLine(first)) FatalError(" ERROR! ReaxFF parameter file " + name + " is empty" + current);
  if (first.substr(0, LineLen).find("VEXAFORMAT") != std::string::npos) {
    f.ReaxParFormat = 1;
    if (print)
      Unit(kJobReport) << " Reading Reax FF parameters in VEXA format from file " << FixedText(ShownText(name), LineLen)
                       << '\n';
    ReadReaxRps(pf);
    pf.Close();
    f.ReaxRpsName = name;
    NParOut = f.NReaxPar;
  } else {
    pf.Close();
    f.ReaxParFormat = 2;
    if (print)
      Unit(kJobReport) << " Reading Reax FF parameters in RPM format from file " << FixedText(ShownText(name), LineLen)
                       << '\n';
    ReadReaxRPM(name, gReax.set);
    CheckReaxRpmSet(gReax.set, name);
    f.ReaxRpsName = DerivedFileName(gCtl.files.Folder, name, ".rps");
    // No descriptors and no bounds: every row of the converted file is fixed.
    f.ParDesc.clear();
    f.ParLine.clear();
    f.NReaxOpt = 0;
    std::ostringstream os;
    int n = 0;
    WriteReaxParams(os, 1, n, " copied from .rpm-file");
    WriteKeepingOld(f.ReaxRpsName, os.view());
    f.NReaxPar = n;
    f.ParDesc.assign(n, ReaxParDesc{});
    NParOut = n;
    if (gCtl.run.iTask == RunTask::ParOpt) {
      WriteWarning(" ERROR! A fit needs a sectioned parameter file: " + name + " was converted into " + f.ReaxRpsName +
                   "; mark the parameters to fit there and name that file on the REAX line.");
      Unit(kJobReport)
          << "\n\n\n"
          << " *** Can not read initial data for Reax parameters optimization from standard REAX .rpm-file\n"
          << " *** The parameters are transfered to VEXA-format .rps parameter file\n"
          << " *** Set up the parameters to be optimized in the .rps-file and\n"
          << " *** restart program indicating in <file.inp> the new parameter file (<file>.rps)\n";
      RunStop stop(1, "ReaxFF parameters converted; mark the parameters to fit in " + f.ReaxRpsName);
      stop.planned = true;
      throw stop;
    }
  }
  BestNames(f);
}

void WriteReaxParamFile(const std::string& FileName, int Mode, int& NParOut, std::string_view Comment) {
  CheckOutputFile(FileName, "ReaxFF parameter file");
  std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
  if (out) WriteReaxParams(out, Mode, NParOut, Comment);
  out.close();
  if (!out) FatalError(" ERROR! ReaxFF parameter file " + FileName + " cannot be written.");
}

void ResetReaxParDesc() { ResetReaxState(); }

}  // namespace torvan
