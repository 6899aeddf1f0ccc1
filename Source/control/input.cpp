#include "control/input.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <sstream>
#include <vector>

#include "control/fortformat.h"
#include "control/linefile.h"
#include "control/state.h"
#include "control/structinput.h"
#include "control/text.h"
#include "control/units.h"
#include "energy/external.h"
#include "energy/potential.h"
#include "energy/state.h"

namespace torvan {
namespace {

constexpr int MaxOptValWords = 50;  // values of one OPTVAL line
constexpr int MaxAbcInit = 10;      // ABCINIT file names kept
// Sizes of the bee colonies and of the lists of minima that can be held (the
// population and the list take a copy of the structure or parameter vector
// per entry); the onlooker tournament draws five distinct sources.
constexpr int MinBee = 5;
constexpr int MaxBee = 10000;
constexpr int MaxLMLimit = 10000;

// A count outside lo..hi stops the run.
void CheckRange(const char* name, int v, int lo, int hi) {
  if (v >= lo && v <= hi) return;
  FatalError(" ERROR! " + std::string(name) + " must lie between " + std::to_string(lo) + " and " +
             std::to_string(hi) + " (found " + std::to_string(v) + ").");
}

bool Contains(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

int ClampToInt(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT_MAX;
  if (x <= -2147483648.0) return INT_MIN;
  return static_cast<int>(x);
}

bool IsNumeric(const KeywordValues& kv, int i) { return kv.itype[i] == 1 || kv.itype[i] == 2; }

// A line of the input cut at column 255.
std::string Cut255(std::string s) {
  if (s.size() > static_cast<size_t>(LineLen)) s.resize(LineLen);
  return s;
}

// Sub-keywords of ABCO=(...), looked up in one value.
void AbcoValue(const std::string& v, int iecho) {
  AbcSettings& abc = gCtl.abc;
  KeywordValues s;
  if (FindKeyword("MAXCYC", v, iecho, s) && s.nval == 1 && s.itype[0] == 1) abc.MaxAbcCyc = s.ival[0];
  if (FindKeyword("BEE", v, iecho, s) && s.nval == 1 && s.itype[0] == 1) {
    CheckRange("BEE", s.ival[0], MinBee, MaxBee);
    abc.nBee = s.ival[0];
  }
  if (FindKeyword("SCOUTLIMIT", v, iecho, s) && s.nval == 1 && s.itype[0] == 1) abc.ScoutLimit = s.ival[0];
  if (FindKeyword("AMPLITUDE", v, iecho, s) && s.nval == 1) {
    if (s.itype[0] == 1)
      abc.iAmplitude = ClampToInt(s.ival[0] * 1e6);
    else if (s.itype[0] == 2)
      abc.iAmplitude = ClampToInt(s.rval[0] * 1e6);
    else
      abc.iAmplitude = 1;
  }
  if (FindKeyword("AMPL2", v, iecho, s) && s.nval == 1 && IsNumeric(s, 0)) abc.Ampl2 = s.rval[0];
  if (FindKeyword("MAXLM", v, iecho, s) && s.nval == 1 && s.itype[0] == 1) {
    CheckRange("MAXLM", s.ival[0], 1, MaxLMLimit);
    abc.MaxLM = s.ival[0];
  }
  if (FindKeyword("LMFREQ", v, iecho, s)) abc.LMFreq = 1;
  if (FindKeyword("INIT", v, iecho, s) && s.nval == 1) {
    if (Contains(s.sval[0], "RAND")) abc.iInitDistr = 0;
    if (Contains(s.sval[0], "GAUSS")) abc.iInitDistr = 1;
  }
  if (FindKeyword("SCOUTMEMO", v, iecho, s) && s.nval >= 1 && s.itype[0] == 2) {
    const double x = s.rval[0] * 1000.0;
    abc.iScoutMemo = ClampToInt(x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5));
  }
  if (FindKeyword("NSCOUTS", v, iecho, s)) abc.nScouts = s.ival[0];
  if (FindKeyword("CLUSTER", v, iecho, s) && s.nval == 1) {
    const std::string& c = s.sval[0];
    if (Contains(c, "RAND")) abc.iClusterShape = 0;
    if (Contains(c, "FCC")) abc.iClusterShape = 1;
    if (Contains(c, "SPHER")) abc.iClusterShape = 2;
    if (Contains(c, "ALL")) abc.iClusterShape = 3;
  }
  if (FindKeyword("PRINTIP", v, iecho, s)) abc.PrintIP = 1;
}

// Sub-keywords of MMCOPT=(...).
void MmcoptValue(const std::string& v, int iecho) {
  MmcSettings& mmc = gCtl.mmc;
  KeywordValues s;
  if (FindKeyword("TEMP", v, iecho, s) && s.nval >= 1 && IsNumeric(s, 0)) mmc.StartTemp = s.rval[0];
  if (FindKeyword("COOL", v, iecho, s) && s.nval >= 1 && IsNumeric(s, 0)) {
    const double x = s.rval[0];
    if (x > 0.0 && x < 1.0) {
      mmc.CoolingRate = x;
    } else if (gCtl.run.iPrint > 0) {
      FWrite(Unit(kJobReport), "(//,' WARNING! CoolingRate should be in interval ]0,1[ -- Current value =',G16.8,/,A)",
             {x, " Default value of CoolingRate will be applied."});
    }
  }
}

// Sub-keywords of GROWTH=(...).
void GrowthValue(const std::string& v, int iecho) {
  GrowthSettings& g = gCtl.growth;
  KeywordValues s;
  if (FindKeyword("ABC", v, iecho, s)) gCtl.run.iGeoOptMethod = GeoOptMethod::ABC;
  if (FindKeyword("NBEG", v, iecho, s) && s.nval >= 1 && s.ival[0] > 0) g.NBEG = s.ival[0];
  if (FindKeyword("NEND", v, iecho, s) && s.nval >= 1 && s.ival[0] > 0) g.NEND = s.ival[0];
  if (FindKeyword("MAXCYCINCR", v, iecho, s) && s.nval >= 1 && IsNumeric(s, 0))
    g.iMaxCycIncr = ClampToInt(s.itype[0] == 1 ? s.ival[0] * 1000.0 : s.rval[0] * 1000.0);
  if (FindKeyword("MAXCYCEXP", v, iecho, s) && s.nval >= 1 && IsNumeric(s, 0))
    g.iMaxCycExp = ClampToInt(s.itype[0] == 1 ? s.ival[0] * 1000.0 : s.rval[0] * 1000.0);
}

// Sub-keywords of ANALYS=(...), values with their case kept.
void AnalysValue(const std::string& v, int iecho) {
  AnalysRequest& a = gCtl.analys;
  KeywordValues s;
  if (FindKeywordKeepCase("NLM", v, iecho, s) && s.nval >= 1) a.NLM = s.ival[0];
  if (FindKeywordKeepCase("FILE", v, iecho, s) && s.nval >= 1) a.FileName = LeftAdjust(s.sval[0]);
  if (FindKeywordKeepCase("NOFINEOPT", v, iecho, s) || Contains(ToUpper(v), "NOFINEOPT")) a.iFineOpt = 0;
  if (FindKeywordKeepCase("NOFREQ", v, iecho, s) || Contains(ToUpper(v), "NOFREQ")) a.iFreq = 0;
}

// PROG=... of REAX=(...) and SERVER=(...).
void ServerValue(const std::string& v, int iecho, bool serverKeyword) {
  KeywordValues s;
  if (!(FindKeyword("PROG", v, iecho, s) && s.nval >= 1)) return;
  Server& iServer = gEn.es.iServer;
  if (Contains(v, "LAMMPS")) iServer = Server::Lammps;
  if (!serverKeyword) {
    if (Contains(v, "VEXA")) iServer = Server::BuiltIn;
    return;
  }
  if (Contains(v, "TORVAN")) iServer = Server::BuiltIn;
  if (Contains(v, "G09")) iServer = Server::Gaussian09;
}

}  // namespace

void ReadOptValBlock(LineFile& in) {
  ParVector& p = gCtl.par;
  std::string raw;
  while (in.ReadLine(raw)) {
    std::string line = Cut255(raw);
    if (IsBlankText(line)) break;
    const size_t xp = line.find("X:");
    if (xp != std::string::npos) line.replace(xp, 2, "  ");
    std::vector<std::string> words;
    const int nw = SplitWords(line, MaxOptValWords + 1, words);
    if (nw > MaxOptValWords)
      FatalError(" ERROR! More than " + std::to_string(MaxOptValWords) +
                 " values in one line of the OPTVAL block.\n Current line: " + std::string(TrimRight(raw)));
    for (int i = 0; i < nw; ++i) {
      double x = 0.0;
      if (!ReadRealWord(words[i], x))
        FatalError(" ERROR! Read error in the OPTVAL block: \"" + words[i] +
                   (RealOutOfRange(words[i]) ? "\" is a number beyond the range of reals." : "\" is not a number.") +
                   "\n Current line: " + std::string(TrimRight(raw)));
      if (p.NOptVal >= MaxPar)
        FatalError(" ERROR! More than " + std::to_string(MaxPar) + " values in the OPTVAL blocks.");
      if (static_cast<int>(p.OptVal.size()) < MaxPar) p.OptVal.resize(MaxPar, 0.0);
      p.OptVal[p.NOptVal++] = x;
    }
  }
}

void ReadTaskLine(const std::string& line, const std::string& copy, int iecho, LineFile& in) {
  RunControl& run = gCtl.run;
  KeywordValues kv;
  auto report = [&](const char* text) {
    if (run.iPrint > 0) FWrite(Unit(kJobReport), "(/,A,/)", {text});
  };

  if (FindKeyword("PAROPT", line, iecho, kv)) {
    run.iTask = RunTask::ParOpt;
    if (Contains(line, "=MC"))
      run.iParOptMethod = ParOptMethod::MMC;
    else if (Contains(line, "=ABC"))
      run.iParOptMethod = ParOptMethod::ABC;
    else if (Contains(line, "=TN"))
      run.iParOptMethod = ParOptMethod::TN;
    else
      run.iParOptMethod = ParOptMethod::SQP;
    static constexpr const char* kMethod[] = {
        " Potential parameter optimization by SQP algorithm",
        " Potential parameter optimization by Truncated Newton algorithm",
        " Potential parameter optimization by Metropolis Monte Carlo Simulated Annealing (MMC-SA) algorithm",
        " Potential parameter optimization by Artificial Bee Colony (ABC-GO) algorithm"};
    report(kMethod[Num(run.iParOptMethod) - 1]);
  }
  if (FindKeyword("MAXCYC", line, iecho, kv) && kv.nval >= 1 && kv.itype[0] == 1) {
    if (kv.ival[0] < 0) FatalError(" ERROR! MAXCYC must be at least 0 (found " + std::to_string(kv.ival[0]) + ").");
    run.MaxOptCyc = kv.ival[0];
  }
  if (FindKeyword("SEED", line, iecho, kv)) {
    for (int i = 0; i < kv.nval; ++i)
      if (kv.itype[i] != 1) FatalError(" ERROR! SEED values must be integers (found " + kv.sval[i] + ").");
    if (kv.nval == 0) {
      run.iSeed2 = run.iSeed1;
    } else {
      if (kv.itype[0] == 1) run.iSeed1 = kv.ival[0];
      run.iSeed2 = run.iSeed1;
      if (kv.nval >= 2 && kv.itype[1] == 1) run.iSeed2 = kv.ival[1];
    }
  }
  if (FindKeyword("ABCO", line, iecho, kv) && kv.nval >= 1) {
    const KeywordValues vals = kv;
    for (int i = 0; i < vals.nval; ++i) AbcoValue(vals.sval[i], iecho);
  }
  if (FindKeyword("MMCOPT", line, iecho, kv) && kv.nval >= 1) {
    const KeywordValues vals = kv;
    for (int i = 0; i < vals.nval; ++i) MmcoptValue(vals.sval[i], iecho);
  }
  if (FindKeyword("PARBOUNDARYFACTOR", line, iecho, kv) && kv.nval >= 1 && IsNumeric(kv, 0)) {
    const double x = kv.rval[0];
    run.ParBoundaryFactor = x;
    if (x < 1.0 || x > 1000.0) {
      run.ParBoundaryFactor = -1.0;
      if (run.iPrint > 0)
        FWrite(Unit(kJobReport),
               "(//,'WARNING! ParBoundaryFactor should be in range [1.,1000.]. The user-provided value ',F12.4,"
               "' is replaced by -1 (boundaries will be intact) !')",
               {x});
    }
  }
  if (FindKeyword("GEOOPT", line, iecho, kv)) {
    run.iTask = RunTask::GeoOpt;
    run.iGeoOptMethod = GeoOptMethod::Local;
    if (Contains(line, "=ABC")) run.iGeoOptMethod = GeoOptMethod::ABC;
    if (Contains(line, "=MC")) run.iGeoOptMethod = GeoOptMethod::MMC;
    if (run.iGeoOptMethod == GeoOptMethod::Local) report(" Local optimization of geometry by gradient algorithm");
    if (run.iGeoOptMethod == GeoOptMethod::ABC) report(" Global optimization of geometry by Artificial Bee Colony (ABC-GO) algorithm");
  }
  if (FindKeyword("GROWTH", line, iecho, kv)) {
    run.iTask = RunTask::Growth;
    run.iGeoOptMethod = GeoOptMethod::ABC;
    gCtl.growth.NBEG = 3;
    gCtl.growth.NEND = 10;
    const KeywordValues vals = kv;
    for (int i = 0; i < vals.nval; ++i) GrowthValue(vals.sval[i], iecho);
  }
  // ANALYS and ABCINIT name files: their values keep the case of the line.
  std::string keepCase = copy;
  if (!keepCase.empty()) keepCase[0] = ' ';
  const size_t bang = keepCase.find('!');
  if (bang != std::string::npos) keepCase.resize(bang);
  if (FindKeywordKeepCase("ANALYS", keepCase, iecho, kv)) {
    run.iTask = RunTask::Analys;
    gCtl.analys.NLM = 0;
    gCtl.analys.iFineOpt = 1;
    gCtl.analys.iFreq = 1;
    const KeywordValues vals = kv;
    for (int i = 0; i < vals.nval; ++i) AnalysValue(vals.sval[i], iecho);
  }
  if (FindKeyword("MAXGEOCYC", line, iecho, kv) && kv.nval >= 1 && kv.itype[0] == 1) run.MaxGeoCyc = kv.ival[0];
  if (FindKeyword("PRINTLEVEL", line, iecho, kv) && kv.nval >= 1 && kv.itype[0] == 1)
    run.iPrintLevel = std::clamp(kv.ival[0] - 1, 0, 2);
  if (FindKeyword("ALLFREQ=NO", line, iecho, kv)) run.iAllFreq = -1;
  if (FindKeyword("ALLFREQ=YES", line, iecho, kv)) run.iAllFreq = 1;
  if (FindKeywordKeepCase("ABCINIT", keepCase, iecho, kv) && kv.nval >= 1) {
    AbcInitFiles& f = gCtl.abcInit;
    for (int i = 0; i < kv.nval; ++i) {
      if (f.nAbcInit < MaxAbcInit) {
        f.AbcInitFile[f.nAbcInit++] = kv.sval[i];
      } else if (run.iPrint > 0) {
        FWrite(Unit(kJobReport), "(2A)", {" WARNING! At most 10 ABCINIT files are kept; ignored: ", kv.sval[i]});
      }
    }
  }
  if (FindKeyword("REAX", line, iecho, kv)) {
    const KeywordValues vals = kv;
    for (int i = 0; i < vals.nval; ++i) ServerValue(vals.sval[i], iecho, false);
  }
  if (FindKeyword("SERVER", line, iecho, kv)) {
    const KeywordValues vals = kv;
    for (int i = 0; i < vals.nval; ++i) ServerValue(vals.sval[i], iecho, true);
  }
  if (FindKeyword("OPTVAL", line, iecho, kv)) ReadOptValBlock(in);
}

namespace {

// Lines of the input with text beyond column 255, which no reader sees.
void WarnLongLines(const LineFile& in) {
  for (size_t i = 0; i < in.LineCount(); ++i) {
    const std::string& l = in.Line(i);
    if (l.size() <= static_cast<size_t>(LineLen) || IsBlankText(std::string_view(l).substr(LineLen))) continue;
    WriteWarning(" WARNING! Line " + std::to_string(i + 1) + " of " + in.Path() +
                 " is longer than 255 columns; the text after column 255 is ignored.");
  }
}

// The input line at which a fatal error stopped the reading.
void NameStopLine(const LineFile& in) {
  const size_t n = in.Position();
  std::string m = " ERROR! Stopped at line " + std::to_string(n) + " of " + in.Path();
  const std::string text = n >= 1 ? std::string(TrimRight(Cut255(in.Line(n - 1)))) : std::string();
  m += text.empty() ? std::string(" (a blank line or the end of the file)") : ": " + text;
  Console() << m << '\n';
  if (UnitIsOpen(kJobReport)) Unit(kJobReport) << m << '\n';
}

void ReadInputLines(int iecho) {
  LineFile& in = JobInput();
  std::string raw;
  while (in.ReadLine(raw)) {
    std::string line = LeftAdjust(Cut255(raw));
    if (line.empty()) continue;
    const std::string copy = line;
    line = ToUpperLine(line);
    if (line[0] == '!') continue;
    const size_t bang = line.find('!');
    if (bang != std::string::npos) std::fill(line.begin() + static_cast<long>(bang), line.end(), ' ');
    const char kind = line[0];
    if (kind == '#') {
      line[0] = ' ';
      ReadTaskLine(line, copy, iecho, in);
      continue;
    }
    if (kind == '*') {
      ReadPotential(line);
    } else if (kind == '@') {
      ReadStructure(line);
    }
    const std::string head = line.substr(0, 4);
    if (head == "STOP" || head == "EXIT") break;
  }
  CheckEamServer();
}

}  // namespace

void ReadJobInput(int iecho) {
  LineFile& in = JobInput();
  WarnLongLines(in);
  try {
    ReadInputLines(iecho);
  } catch (const RunStop& stop) {
    if (stop.status != 0 && !stop.planned) NameStopLine(in);
    throw;
  }
}

std::string DumpSettings() {
  const RunControl& r = gCtl.run;
  const AbcSettings& a = gCtl.abc;
  const MmcSettings& m = gCtl.mmc;
  const GrowthSettings& g = gCtl.growth;
  std::ostringstream os;
  os.precision(17);
  os << "iTask = " << Num(r.iTask) << "\niParOptMethod = " << Num(r.iParOptMethod)
     << "\niGeoOptMethod = " << Num(r.iGeoOptMethod)
     << "\nMaxOptCyc = " << r.MaxOptCyc << "\nMaxGeoCyc = " << r.MaxGeoCyc << "\niSeed1 = " << r.iSeed1
     << "\niSeed2 = " << r.iSeed2 << "\niAllFreq = " << r.iAllFreq << "\nParBoundaryFactor = " << r.ParBoundaryFactor
     << "\niPrint = " << r.iPrint << "\niPrintLevel = " << r.iPrintLevel << "\niOutMode = " << r.iOutMode
     << "\nnBee = " << a.nBee << "\nScoutLimit = " << a.ScoutLimit << "\niAmplitude = " << a.iAmplitude
     << "\nAmpl2 = " << a.Ampl2 << "\nMaxLM = " << a.MaxLM << "\nLMFreq = " << a.LMFreq
     << "\niInitDistr = " << a.iInitDistr << "\niScoutMemo = " << a.iScoutMemo << "\niClusterShape = "
     << a.iClusterShape << "\nMaxAbcCyc = " << a.MaxAbcCyc << "\nPrintIP = " << a.PrintIP << "\nnScouts = "
     << a.nScouts << "\nStartTemp = " << m.StartTemp << "\nCoolingRate = " << m.CoolingRate << "\nNBEG = " << g.NBEG
     << "\nNEND = " << g.NEND << "\niMaxCycIncr = " << g.iMaxCycIncr << "\niMaxCycExp = " << g.iMaxCycExp
     << "\nNLM = " << gCtl.analys.NLM << "\niFineOpt = " << gCtl.analys.iFineOpt << "\niFreq = " << gCtl.analys.iFreq
     << "\nAnalysFile = " << gCtl.analys.FileName << "\niServer = " << Num(gEn.es.iServer)
     << "\nnAbcInit = " << gCtl.abcInit.nAbcInit << '\n';
  for (int i = 0; i < gCtl.abcInit.nAbcInit; ++i) os << "AbcInitFile(" << i + 1 << ") = " << gCtl.abcInit.AbcInitFile[i] << '\n';
  os << "NOptVal = " << gCtl.par.NOptVal << '\n';
  for (int i = 0; i < gCtl.par.NOptVal; ++i) os << "OptVal(" << i + 1 << ") = " << gCtl.par.OptVal[i] << '\n';
  return os.str();
}

}  // namespace torvan
