#include "control/input.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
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

// Cycle limits that the loops can count to.
constexpr int MaxCycles = 1000000000;
// Lengths of the ABC amplitudes, Angstrom; AMPLITUDE is held in 1e-6 Angstrom.
constexpr double MaxAmplitude = 1000.0;
constexpr double MaxTemp = 1e10;        // MMC-SA start temperature
constexpr int MaxCycIncrExp = 1000000;  // GROWTH MAXCYCINCR, MAXCYCEXP (held times 1000)

// Cut at column 255.
std::string Cut255(std::string s) {
  if (s.size() > static_cast<size_t>(LineLen)) s.resize(LineLen);
  return s;
}

// Keyword lookups on one line (or one value) that remember the words read.
class LineReader {
 public:
  LineReader(std::string_view text, int iecho) : text_(text), iecho_(iecho) {
    std::vector<std::string> w;
    read_.assign(SplitWords(text, 100, w), false);
    words_ = std::move(w);
  }
  bool Find(std::string_view key, KeywordValues& kv, bool keepCase = false) {
    const int f = keepCase ? FindKeywordKeepCase(key, text_, iecho_, kv) : FindKeyword(key, text_, iecho_, kv);
    if (f) MarkWordRead(read_, words_, kv.iword);
    return f != 0;
  }
  size_t WordCount() const { return read_.size(); }
  const std::string& Word(size_t i) const { return words_[i]; }
  bool Read(size_t i) const { return i < read_.size() && read_[i]; }
  bool AnyRead() const { return std::find(read_.begin(), read_.end(), true) != read_.end(); }

 private:
  std::string text_;
  int iecho_;
  std::vector<std::string> words_;
  std::vector<bool> read_;
};

// Sub-keywords of ABCO=(...), looked up in one value; false when none reads it.
bool AbcoValue(const std::string& v, int iecho) {
  AbcSettings& abc = gCtl.abc;
  KeywordValues s;
  LineReader r(v, iecho);
  if (r.Find("MAXCYC", s)) KeywordInt(s, 0, "ABCO MAXCYC", 1, MaxCycles, abc.MaxAbcCyc, RealForInt::Ignore);
  if (r.Find("BEE", s)) KeywordInt(s, 0, "BEE", MinBee, MaxBee, abc.nBee, RealForInt::Ignore);
  if (r.Find("SCOUTLIMIT", s)) KeywordInt(s, 0, "SCOUTLIMIT", 0, MaxCycles, abc.ScoutLimit, RealForInt::Ignore);
  double x = 0.0;
  if (r.Find("AMPLITUDE", s) && KeywordReal(s, 0, "AMPLITUDE", 0.0, MaxAmplitude, x))
    abc.iAmplitude = static_cast<int>(x * 1e6);
  if (r.Find("AMPL2", s)) KeywordReal(s, 0, "AMPL2", 0.0, MaxAmplitude, abc.Ampl2);
  if (r.Find("MAXLM", s)) KeywordInt(s, 0, "MAXLM", 1, MaxLMLimit, abc.MaxLM, RealForInt::Ignore);
  if (r.Find("LMFREQ", s)) abc.LMFreq = 1;
  if (r.Find("INIT", s)) {
    const std::string w = s.nval >= 1 ? s.sval[0] : std::string();
    if (BeginsWith(w, "RAND")) abc.iInitDistr = 0;
    if (BeginsWith(w, "GAUSS")) abc.iInitDistr = 1;
    if (!BeginsWith(w, "RAND") && !BeginsWith(w, "GAUSS")) WarnUnreadWord("ABCO INIT", w.empty() ? v : w);
  }
  if (r.Find("SCOUTMEMO", s) && KeywordReal(s, 0, "SCOUTMEMO", 0.0, 1.0, x, true))
    abc.iScoutMemo = static_cast<int>(std::floor(x * 1000.0 + 0.5));
  if (r.Find("NSCOUTS", s)) KeywordInt(s, 0, "NSCOUTS", 0, MaxBee, abc.nScouts);
  if (r.Find("CLUSTER", s)) {
    const std::string c = s.nval >= 1 ? s.sval[0] : std::string();
    static constexpr const char* kShapes[] = {"RAND", "FCC", "SPHER", "ALL"};
    const auto* shape =
        std::find_if(std::begin(kShapes), std::end(kShapes), [&](const char* k) { return BeginsWith(c, k); });
    if (shape != std::end(kShapes))
      abc.iClusterShape = static_cast<int>(shape - std::begin(kShapes));
    else
      WarnUnreadWord("ABCO CLUSTER", c.empty() ? v : c);
  }
  if (r.Find("PRINTIP", s)) abc.PrintIP = 1;
  return r.AnyRead();
}

// Sub-keywords of MMCOPT=(...).
bool MmcoptValue(const std::string& v, int iecho) {
  MmcSettings& mmc = gCtl.mmc;
  KeywordValues s;
  LineReader r(v, iecho);
  if (r.Find("TEMP", s)) KeywordReal(s, 0, "TEMP", 0.0, MaxTemp, mmc.StartTemp);
  double x = 0.0;
  if (r.Find("COOL", s) && KeywordReal(s, 0, "COOL", -DBL_MAX, DBL_MAX, x)) {
    if (x > 0.0 && x < 1.0) {
      mmc.CoolingRate = x;
    } else if (gCtl.run.iPrint > 0) {
      WriteInputWarning(FFormat("(//,' WARNING! CoolingRate should be in interval ]0,1[ -- Current value =',G16.8,/,A)",
                                {x, " Default value of CoolingRate will be applied."}));
    }
  }
  return r.AnyRead();
}

// Sub-keywords of GROWTH=(...); a real size is truncated.
bool GrowthValue(const std::string& v, int iecho) {
  GrowthSettings& g = gCtl.growth;
  KeywordValues s;
  LineReader r(v, iecho);
  if (r.Find("ABC", s)) gCtl.run.iGeoOptMethod = GeoOptMethod::ABC;
  if (r.Find("NBEG", s)) KeywordInt(s, 0, "GROWTH NBEG", 1, MaxAt, g.NBEG, RealForInt::Truncate);
  if (r.Find("NEND", s)) KeywordInt(s, 0, "GROWTH NEND", 1, MaxAt, g.NEND, RealForInt::Truncate);
  double x = 0.0;
  if (r.Find("MAXCYCINCR", s) && KeywordReal(s, 0, "GROWTH MAXCYCINCR", 0.0, MaxCycIncrExp / 1000.0, x))
    g.iMaxCycIncr = static_cast<int>(x * 1000.0);
  if (r.Find("MAXCYCEXP", s) && KeywordReal(s, 0, "GROWTH MAXCYCEXP", 0.0, MaxCycIncrExp / 1000.0, x))
    g.iMaxCycExp = static_cast<int>(x * 1000.0);
  return r.AnyRead();
}

// Sub-keywords of ANALYS=(...), values with their case kept.
bool AnalysValue(const std::string& v, int iecho) {
  AnalysRequest& a = gCtl.analys;
  KeywordValues s;
  LineReader r(v, iecho);
  if (r.Find("NLM", s, true)) KeywordInt(s, 0, "ANALYS NLM", 0, MaxCycles, a.NLM, RealForInt::Truncate);
  if (r.Find("FILE", s, true) && s.nval >= 1) a.FileName = LeftAdjust(s.sval[0]);
  bool read = r.AnyRead();
  if (r.Find("NOFINEOPT", s, true)) a.iFineOpt = 0, read = true;
  if (r.Find("NOFREQ", s, true)) a.iFreq = 0, read = true;
  return read;
}

// PROG=... of REAX=(...) and SERVER=(...); a program that is not served stops the run.
void ServerValue(const std::string& v, int iecho, bool serverKeyword) {
  KeywordValues s;
  const char* key = serverKeyword ? "SERVER" : "REAX";
  const char* known = serverKeyword ? "LAMMPS, TORVAN or G09" : "LAMMPS or VEXA";
  const std::string prog = FindKeyword("PROG", v, iecho, s) && s.nval >= 1 ? s.sval[0] : std::string();
  Server& iServer = gEn.es.iServer;
  if (prog == "LAMMPS")
    iServer = Server::Lammps;
  else if (prog == (serverKeyword ? "TORVAN" : "VEXA"))
    iServer = Server::BuiltIn;
  else if (serverKeyword && prog == "G09")
    iServer = Server::Gaussian09;
  else if (v.empty())
    FatalError(" ERROR! " + std::string(key) + " names no energy server: PROG= takes " + known + ".");
  else
    FatalError(" ERROR! Unknown energy server " + v + " of " + key + ": PROG= takes " + known + ".");
}

// The method words of the task words PAROPT and GEOOPT on the line: PAROPT=x
// and GEOOPT=x take the methods named; a method that does not exist stops the run.
std::vector<std::string> TaskMethods(const std::string& line) {
  std::vector<std::string> methods;
  KeywordValues kv;
  static constexpr std::pair<const char*, std::array<const char*, 4>> kTasks[] = {
      {"PAROPT", {"SQP", "TN", "MC", "ABC"}}, {"GEOOPT", {"ABC", "MC", nullptr, nullptr}}};
  for (const auto& [task, names] : kTasks) {
    if (!FindKeyword(task, line, 0, kv)) continue;
    // Of several methods one runs: MC, then ABC, then TN, as the task reads them.
    if (kv.nval > 1) {
      std::string all;
      for (int i = 0; i < kv.nval; ++i) all += (i ? "," : "") + kv.sval[i];
      static constexpr const char* kOrder[] = {"MC", "ABC", "TN", "SQP"};
      const char* runs = "SQP";
      for (const char* m : kOrder)
        if (std::any_of(kv.sval.begin(), kv.sval.begin() + kv.nval, [&](const std::string& v) { return v == m; })) {
          runs = m;
          break;
        }
      WriteInputWarning(WarningHead(JobInput()) + task + "=(" + all + ") names more than one method; " + runs +
                        " is used.");
    }
    for (int i = 0; i < kv.nval; ++i) {
      const std::string& m = kv.sval[i];
      if (std::none_of(names.begin(), names.end(), [&](const char* n) { return n && m == n; }))
        FatalError(" ERROR! Unknown method " + m + " of " + task + " (" +
                   (names[2] ? std::string("SQP, TN, MC or ABC") : std::string("ABC or MC")) + ").");
      methods.push_back(m);
    }
  }
  return methods;
}

bool HasMethod(const std::vector<std::string>& methods, const char* m) {
  return std::find(methods.begin(), methods.end(), m) != methods.end();
}

// The fitting method and the geometry method that the method words choose:
// of several, MC, then ABC, then TN.
ParOptMethod ParMethodOf(const std::vector<std::string>& methods) {
  if (HasMethod(methods, "MC")) return ParOptMethod::MMC;
  if (HasMethod(methods, "ABC")) return ParOptMethod::ABC;
  if (HasMethod(methods, "TN")) return ParOptMethod::TN;
  return ParOptMethod::SQP;
}
GeoOptMethod GeoMethodOf(const std::vector<std::string>& methods) {
  if (HasMethod(methods, "MC")) return GeoOptMethod::MMC;
  if (HasMethod(methods, "ABC")) return GeoOptMethod::ABC;
  return GeoOptMethod::Local;
}

// The task and method as a task keyword writes them: PAROPT=SQP, GEOOPT, GEOOPT=ABC, GROWTH ...
std::string TaskText(RunTask task, ParOptMethod par, GeoOptMethod geo) {
  static constexpr const char* kPar[] = {"SQP", "TN", "MC", "ABC"};
  switch (task) {
    case RunTask::ParOpt:
      return std::string("PAROPT=") + kPar[Num(par) - 1];
    case RunTask::GeoOpt:
      return geo == GeoOptMethod::Local ? "GEOOPT" : geo == GeoOptMethod::ABC ? "GEOOPT=ABC" : "GEOOPT=MC";
    case RunTask::Growth:
      return "GROWTH";
    case RunTask::Analys:
      return "ANALYS";
  }
  return {};
}

// A task line with a task keyword: the task keyword read last wins. A line
// that chooses another task or method than the task lines before it is
// named, and the method lines of the earlier choice leave the report, so that
// every line of it names the task that runs. A GEOOPT=ABC or GEOOPT=MC line
// before the PAROPT line chooses the global search of the fit's structures:
// both stand.
void NoteTaskChoice(const std::string& line, const std::string& keepCase, const std::vector<std::string>& methods,
                    const LineFile& in) {
  KeywordValues kv;
  RunTask task = RunTask::ParOpt;
  bool found = false;
  // Looked up in the order the task keywords are read; the last one found sets the task.
  static constexpr std::pair<const char*, RunTask> kTasks[] = {
      {"PAROPT", RunTask::ParOpt}, {"GEOOPT", RunTask::GeoOpt}, {"GROWTH", RunTask::Growth}};
  for (const auto& [key, t] : kTasks)
    if (FindKeyword(key, line, 0, kv)) task = t, found = true;
  if (FindKeywordKeepCase("ANALYS", keepCase, 0, kv)) task = RunTask::Analys, found = true;
  if (!found) return;
  RunControl& run = gCtl.run;
  const std::string choice = TaskText(task, ParMethodOf(methods), GeoMethodOf(methods));
  const std::string earlier = TaskText(run.iTask, run.iParOptMethod, run.iGeoOptMethod);
  const bool searchInFit =
      run.iTask == RunTask::GeoOpt && run.iGeoOptMethod != GeoOptMethod::Local && task == RunTask::ParOpt;
  if (run.TaskLine > 0 && choice != earlier && !searchInFit) {
    for (auto t = run.TaskTitles.rbegin(); t != run.TaskTitles.rend(); ++t)
      CutUnitText(kJobReport, t->first, t->second);
    run.TaskTitles.clear();
    // A PAROPT line keeps the geometry method of the lines before it.
    const std::string search = task == RunTask::ParOpt && run.iGeoOptMethod != GeoOptMethod::Local
                                   ? "; each structure of the fit is searched by " +
                                         TaskText(RunTask::GeoOpt, run.iParOptMethod, run.iGeoOptMethod) +
                                         ", the global search chosen before it"
                                   : std::string();
    WriteWarning(" WARNING! Line " + std::to_string(in.Position()) + " of " + in.Path() + " chooses the task " +
                 choice + ", and line " + std::to_string(run.TaskLine) + " chose " + earlier +
                 ": the task keyword read last wins, so " + choice + " runs" + search + ".");
  }
  run.TaskLine = static_cast<int>(in.Position());
}

}  // namespace

std::string UnreadWordText(std::string_view kind, std::string_view word) {
  const LineFile& in = JobInput();
  return WarningHead(in) + "no " + std::string(kind) + " keyword reads " + std::string(word) + "; it is ignored.";
}

std::string TextAfterParenthesisText(std::string_view word) {
  // From "!" on, the text is a comment where a line keeps it.
  const std::string_view tail = TextAfterParenthesis(word.substr(0, word.find('!')));
  if (tail.empty()) return {};
  const LineFile& in = JobInput();
  return WarningHead(in) + "no keyword reads the text " + std::string(tail) + " after the closing parenthesis of " +
         std::string(word) + "; it is ignored.";
}

void MarkWordRead(std::vector<bool>& read, const std::vector<std::string>& words, int i) {
  if (i < 0 || i >= static_cast<int>(read.size())) return;
  if (!read[i]) {
    const std::string t = TextAfterParenthesisText(words[i]);
    if (!t.empty()) WriteInputWarning(t);
  }
  read[i] = true;
}

void WriteInputWarning(const std::string& text, WarningPlace kind) { WriteWarning(text, WarnAlso::None, kind); }

void WarnUnreadWord(std::string_view kind, std::string_view word) { WriteInputWarning(UnreadWordText(kind, word)); }

std::string ExtraValuesText(std::string_view word, std::string_view key, int takes, const KeywordValues& kv) {
  if (kv.nval <= takes) return {};
  const int extra = kv.nval - takes;
  std::string unread;
  if (extra <= 3) {
    for (int i = takes; i < kv.nval; ++i) unread += (i == takes ? "" : i + 1 == kv.nval ? " and " : ", ") + kv.sval[i];
    unread += extra == 1 ? " is" : " are";
  } else {
    unread = "the " + std::to_string(extra) + " values from " + kv.sval[takes] + " on are";
  }
  return std::string(key) + " takes " + std::to_string(takes) + (takes == 1 ? " value" : " values") + ", and " +
         std::string(word) + " gives " + std::to_string(kv.nval) + ": " + unread + " not read.";
}

void WarnExtraValues(std::string_view word, std::string_view key, int takes, const KeywordValues& kv) {
  const std::string text = ExtraValuesText(word, key, takes, kv);
  if (!text.empty()) WriteInputWarning(WarningHead(JobInput()) + text);
}

void ReadOptValBlock(LineFile& in) {
  ParVector& p = gCtl.par;
  ++p.nOptValBlocks;
  if (p.NOptVal > 0)
    WriteInputWarning(WarningHead(in) + "a further OPTVAL block; its values follow the " + std::to_string(p.NOptVal) +
                      " of the blocks before it in one list of start values.");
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
  CheckParentheses(line);
  KeywordValues kv;
  // The method line of the task, kept with its place in the report.
  auto report = [&](const char* text) {
    if (run.iPrint <= 0) return;
    const long long from = UnitPosition(kJobReport);
    FWrite(Unit(kJobReport), "(/,A,/)", {text});
    if (from >= 0) run.TaskTitles.emplace_back(from, UnitPosition(kJobReport));
  };
  const std::vector<std::string> methods = TaskMethods(line);
  // ANALYS and ABCINIT name files: their values keep the case of the line.
  std::string keepCase = copy;
  if (!keepCase.empty()) keepCase[0] = ' ';
  const size_t bang = keepCase.find('!');
  if (bang != std::string::npos) keepCase.resize(bang);
  NoteTaskChoice(line, keepCase, methods, in);
  // Each value of a keyword with sub-keywords: a value that none reads is named.
  auto subValues = [&](const char* kind, bool (*read)(const std::string&, int)) {
    const KeywordValues vals = kv;
    for (int i = 0; i < vals.nval; ++i)
      if (!read(vals.sval[i], iecho)) WarnUnreadWord(kind, vals.sval[i]);
  };
  LineReader r(line, iecho);
  // The word of the keyword found last, as the line holds it.
  auto word = [&](const char* key) {
    return kv.iword >= 0 && static_cast<size_t>(kv.iword) < r.WordCount() ? r.Word(kv.iword) : std::string(key);
  };
  auto extra = [&](const char* key, int takes) { WarnExtraValues(word(key), key, takes, kv); };

  if (r.Find("PAROPT", kv)) {
    run.iTask = RunTask::ParOpt;
    run.iParOptMethod = ParMethodOf(methods);
    static constexpr const char* kMethod[] = {
        " Potential parameter optimization by SQP algorithm",
        " Potential parameter optimization by Truncated Newton algorithm",
        " Potential parameter optimization by Metropolis Monte Carlo Simulated Annealing (MMC-SA) algorithm",
        " Potential parameter optimization by Artificial Bee Colony (ABC-GO) algorithm"};
    report(kMethod[Num(run.iParOptMethod) - 1]);
  }
  // MAXCYC=0: a fit without cycles.
  if (r.Find("MAXCYC", kv)) {
    extra("MAXCYC", 1);
    KeywordInt(kv, 0, "MAXCYC", 0, MaxCycles, run.MaxOptCyc, RealForInt::Ignore);
  }
  if (r.Find("SEED", kv)) {
    // SEED alone, or one or two integers; SEED=() reads as SEED alone.
    const std::string seed = word("SEED");
    extra("SEED", 2);
    for (int i = 0; i < std::min(kv.nval, 2); ++i)
      if (kv.itype[i] != 1) FatalError(" ERROR! SEED values must be integers (found " + kv.sval[i] + ").");
    if (kv.nval == 0) {
      run.iSeed2 = run.iSeed1;
      if (seed.find_first_of("=(") != std::string::npos)
        WriteWarning(WarningHead(in) + seed + " holds no value and reads as SEED alone: " +
                     (run.iSeed1 < 0
                          ? std::string("no seed is given, so the searches are seeded from the clock and "
                                        "the run cannot be repeated.")
                          : "both seeds are " + std::to_string(run.iSeed1) + ", the first seed given before."));
    } else {
      run.iSeed1 = kv.ival[0];
      run.iSeed2 = kv.nval >= 2 ? kv.ival[1] : run.iSeed1;
    }
  }
  if (r.Find("ABCO", kv)) subValues("ABCO", AbcoValue);
  if (r.Find("MMCOPT", kv)) subValues("MMCOPT", MmcoptValue);
  double x = 0.0;
  if (r.Find("PARBOUNDARYFACTOR", kv)) {
    extra("PARBOUNDARYFACTOR", 1);
    if (KeywordReal(kv, 0, "PARBOUNDARYFACTOR", -DBL_MAX, DBL_MAX, x)) {
      run.ParBoundaryFactor = x;
      if (x < 1.0 || x > 1000.0) {
        run.ParBoundaryFactor = -1.0;
        if (run.iPrint > 0)
          WriteInputWarning(
              FFormat("(//,'WARNING! ParBoundaryFactor should be in range [1.,1000.]. The user-provided value ',F12.4,"
                      "' is replaced by -1 (boundaries will be intact) !')",
                      {x}));
      }
    }
  }
  if (r.Find("GEOOPT", kv)) {
    run.iTask = RunTask::GeoOpt;
    run.iGeoOptMethod = GeoMethodOf(methods);
    if (run.iGeoOptMethod == GeoOptMethod::Local) report(" Local optimization of geometry by gradient algorithm");
    if (run.iGeoOptMethod == GeoOptMethod::ABC)
      report(" Global optimization of geometry by Artificial Bee Colony (ABC-GO) algorithm");
  }
  if (r.Find("GROWTH", kv)) {
    run.iTask = RunTask::Growth;
    run.iGeoOptMethod = GeoOptMethod::ABC;
    gCtl.growth.NBEG = 3;
    gCtl.growth.NEND = 10;
    subValues("GROWTH", GrowthValue);
  }
  LineReader rk(keepCase, iecho);
  if (rk.Find("ANALYS", kv, true)) {
    run.iTask = RunTask::Analys;
    gCtl.analys.NLM = 0;
    gCtl.analys.iFineOpt = 1;
    gCtl.analys.iFreq = 1;
    subValues("ANALYS", AnalysValue);
  }
  if (r.Find("MAXGEOCYC", kv)) {
    extra("MAXGEOCYC", 1);
    KeywordInt(kv, 0, "MAXGEOCYC", 1, MaxCycles, run.MaxGeoCyc, RealForInt::Ignore);
  }
  int level = 0;
  if (r.Find("PRINTLEVEL", kv)) {
    extra("PRINTLEVEL", 1);
    if (KeywordInt(kv, 0, "PRINTLEVEL", 0, MaxCycles, level, RealForInt::Ignore))
      run.iPrintLevel = std::clamp(level - 1, 0, 2);
  }
  if (r.Find("ALLFREQ=NO", kv)) run.iAllFreq = -1;
  if (r.Find("ALLFREQ=YES", kv)) run.iAllFreq = 1;
  if (rk.Find("ABCINIT", kv, true) && kv.nval >= 1) {
    AbcInitFiles& f = gCtl.abcInit;
    for (int i = 0; i < kv.nval; ++i) {
      if (f.nAbcInit < MaxAbcInit) {
        f.AbcInitFile[f.nAbcInit++] = kv.sval[i];
      } else if (run.iPrint > 0) {
        WriteInputWarning(" WARNING! At most 10 ABCINIT files are kept; ignored: " + kv.sval[i]);
      }
    }
  }
  if (r.Find("REAX", kv)) {
    const KeywordValues vals = kv;
    if (vals.nval == 0) ServerValue(std::string(), iecho, false);
    for (int i = 0; i < vals.nval; ++i) ServerValue(vals.sval[i], iecho, false);
  }
  if (r.Find("SERVER", kv)) {
    const KeywordValues vals = kv;
    if (vals.nval == 0) ServerValue(std::string(), iecho, true);
    for (int i = 0; i < vals.nval; ++i) ServerValue(vals.sval[i], iecho, true);
  }
  const bool optVal = r.Find("OPTVAL", kv);
  // The two copies of the line hold the same words; a word counts as read
  // when a lookup in either read it.
  for (size_t i = 0; i < r.WordCount(); ++i)
    if (!r.Read(i) && !rk.Read(i)) WarnUnreadWord("task-line", r.Word(i));
  if (optVal) ReadOptValBlock(in);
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
  m += text.empty() ? std::string(" (a blank line or the end of the file)") : ": " + ShownText(text);
  Console() << m << '\n';
  if (UnitIsOpen(kJobReport)) Unit(kJobReport) << m << '\n';
}

// " ERROR! Line N of PATH: ", the head of an error on the line read last.
std::string ErrorHead(const LineFile& in) {
  return " ERROR! Line " + std::to_string(in.Position()) + " of " + in.Path() + ": ";
}

// A line that reads as an atom line: a label that begins with a letter, then
// three numbers.
bool IsAtomLine(std::string_view text) {
  std::vector<std::string> w;
  if (SplitWords(text, LineLen, w) < 4 || !std::isalpha(static_cast<unsigned char>(w[0][0]))) return false;
  double x = 0.0;
  return ReadRealWord(w[1], x) && ReadRealWord(w[2], x) && ReadRealWord(w[3], x);
}

// The bytes before the first printable character of text, in hexadecimal;
// empty when text begins with one.
std::string BytesBefore(std::string_view text, size_t& first) {
  first = 0;
  auto printable = [](char c) { return static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) <= '~'; };
  while (first < text.size() && !printable(text[first])) ++first;
  return HexBytes(text.substr(0, first));
}

// The task-line keywords, for a line that reads as a task line.
constexpr const char* kTaskKeywords[] = {"PAROPT",  "MAXCYC", "SEED",   "ABCO",      "MMCOPT",     "PARBOUNDARYFACTOR",
                                         "GEOOPT",  "GROWTH", "ANALYS", "MAXGEOCYC", "PRINTLEVEL", "ALLFREQ",
                                         "ABCINIT", "REAX",   "SERVER", "OPTVAL"};

// True when text, from its # * or @ on, reads as a line of that kind: a task
// keyword after the #, a potential line after the *, atom lines (from line
// index next of in) after the @ line.
bool ReadsAsKindLine(std::string_view text, const LineFile& in, size_t next) {
  const std::string word = FirstWord(ToUpper(text.substr(1)));
  switch (text[0]) {
    case '#':
      return std::any_of(std::begin(kTaskKeywords), std::end(kTaskKeywords),
                         [&](const char* k) { return BeginsWith(word, k); });
    case '*':
      return ReadsAsPotentialLine(text.substr(1));
    default:
      return next < in.LineCount() && IsAtomLine(in.Line(next));
  }
}

// What the input loop read last, for the messages on a line that follows it.
struct LastBlock {
  int structure = -1;    // the structure read last, -1 when none
  size_t structEnd = 0;  // the line that ended its atoms
  size_t namedLine = 0;  // a line the potential reader has named already
};

// A line whose first character is none of # * @ !: it carries nothing. It is
// named; where the lines after it can no longer be read as meant (atom
// lines without their structure line, the start values of an OPTVAL line)
// the run stops.
void NameStrayLine(const LineFile& in, const std::string& copy, const LastBlock& last) {
  const std::string text(TrimRight(copy));
  size_t first = 0;
  const std::string bytes = BytesBefore(text, first);
  // Bytes, or text within the first word, before a # * @ from which the line
  // reads as a task, potential or structure line: "zz*LJ 18 18".
  static constexpr std::string_view kMarks = "#*@";
  const size_t wordEnd = std::min(text.find_first_of(" \t", first), text.size());
  const size_t mark = text.find_first_of(kMarks, first);
  const std::string before = mark < wordEnd ? text.substr(first, mark - first) : std::string();
  const size_t next = in.Position();  // 0-based index of the line after it
  if (mark < wordEnd &&
      (before.empty() ? !bytes.empty() : ReadsAsKindLine(std::string_view(text).substr(mark), in, next))) {
    static constexpr const char* kKinds[] = {"task", "potential", "structure"};
    const char c = text[mark];
    const std::string what = before.empty()
                                 ? "the bytes " + bytes + (bytes == "EF BB BF" ? " (a UTF-8 byte-order mark)" : "")
                             : bytes.empty() ? "the text " + before
                                             : "the bytes " + bytes + " and the text " + before;
    FatalError(ErrorHead(in) + what + " stand" + (bytes.empty() ? "s" : "") + " before its " + c +
               ": the first character of a line decides its kind, so it is no " + kKinds[kMarks.find(c)] +
               " line. Remove the " + (before.empty() ? "bytes" : "text") + " before the " + c + ".");
  }
  if (BeginsWith(FirstWord(ToUpper(text)), "OPTVAL"))
    FatalError(ErrorHead(in) + "OPTVAL stands on a line of its own, which begins with none of # * @ !: OPTVAL is a " +
               "keyword of a task line (#OPTVAL), and its start values follow that task line up to a blank line.");
  if (IsAtomLine(text)) {
    std::string ended;
    if (last.structure >= 0)
      ended = "; the atoms of structure " + gCtl.store.Name(last.structure) + " (line " +
              std::to_string(gCtl.store.s[last.structure].InputLine) + ") end at line " +
              std::to_string(last.structEnd) +
              (last.structEnd > 0 && IsBlankText(in.Line(last.structEnd - 1)) ? ", a blank line" : "");
    FatalError(ErrorHead(in) + "the atom line " + text +
               " follows no structure line: atom lines follow the structure lines (@NAME ...) of their structure, " +
               "up to a blank line" + ended + ".");
  }
  if (next < in.LineCount() && IsAtomLine(in.Line(next)))
    FatalError(ErrorHead(in) + text + " begins with none of # (task), * (potential), @ (structure) and ! " +
               "(comment), and atom lines follow it: a structure begins with its structure line, @NAME ... (@" + text +
               ").");
  if (in.Position() == last.namedLine) return;
  WriteInputWarning(WarningHead(in) + text + (bytes.empty() ? "" : " (the bytes " + bytes + " first)") +
                    " begins with none of # (task), * (potential), @ (structure) and ! (comment); it is ignored.");
}

void ReadInputLines(int iecho) {
  LineFile& in = JobInput();
  std::string raw;
  LastBlock last;
  while (in.ReadLine(raw)) {
    std::string line = LeftAdjust(Cut255(raw));
    if (line.empty()) {
      // NUL bytes read as blanks; a line of them is named as a line of no kind.
      const std::string cut = Cut255(raw);
      const auto nul = std::count(cut.begin(), cut.end(), '\0');
      if (nul > 0)
        WriteInputWarning(WarningHead(in) + "a line of " + std::to_string(nul) + " NUL byte" + (nul > 1 ? "s" : "") +
                          " (00) begins with none of # (task), * (potential), @ (structure) and ! (comment); it is "
                          "ignored.");
      continue;
    }
    const std::string copy = line;
    line = ToUpperLine(line);
    if (line[0] == '!') continue;
    const size_t bang = line.find('!');
    if (bang != std::string::npos) std::fill(line.begin() + static_cast<long>(bang), line.end(), ' ');
    const char kind = line[0];
    if (kind == '#') {
      line[0] = ' ';
      ReadTaskLine(line, copy, iecho, in);
      last.structure = -1;
      continue;
    }
    if (kind == '*') {
      ReadPotential(line);
      last.structure = -1;
      // After its four value lines the potential reader names the line that follows.
      const PotDef& pd = gEn.pot.PotDef_[gEn.pot.NPot - 1];
      if (in.Position() > static_cast<size_t>(pd.InputLine) && !IsBlankText(in.Line(in.Position() - 1)))
        last.namedLine = in.Position() + 1;
    } else if (kind == '@') {
      ReadStructure(line);
      last.structure = gCtl.store.nstr - 1;
      last.structEnd = in.Position();
    }
    if (EndsInput(line)) break;
    if (kind != '*' && kind != '@') NameStrayLine(in, copy, last);
  }
  CheckEamServer();
  WarnReaxChargeInput();
}

}  // namespace

void ReadJobInput(int iecho) {
  LineFile& in = JobInput();
  WarnLongLines(in);
  try {
    ReadInputLines(iecho);
    WriteWarningCounts();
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
     << "\niGeoOptMethod = " << Num(r.iGeoOptMethod) << "\nMaxOptCyc = " << r.MaxOptCyc
     << "\nMaxGeoCyc = " << r.MaxGeoCyc << "\niSeed1 = " << r.iSeed1 << "\niSeed2 = " << r.iSeed2
     << "\niAllFreq = " << r.iAllFreq << "\nParBoundaryFactor = " << r.ParBoundaryFactor << "\niPrint = " << r.iPrint
     << "\niPrintLevel = " << r.iPrintLevel << "\niOutMode = " << r.iOutMode << "\nnBee = " << a.nBee
     << "\nScoutLimit = " << a.ScoutLimit << "\niAmplitude = " << a.iAmplitude << "\nAmpl2 = " << a.Ampl2
     << "\nMaxLM = " << a.MaxLM << "\nLMFreq = " << a.LMFreq << "\niInitDistr = " << a.iInitDistr
     << "\niScoutMemo = " << a.iScoutMemo << "\niClusterShape = " << a.iClusterShape << "\nMaxAbcCyc = " << a.MaxAbcCyc
     << "\nPrintIP = " << a.PrintIP << "\nnScouts = " << a.nScouts << "\nStartTemp = " << m.StartTemp
     << "\nCoolingRate = " << m.CoolingRate << "\nNBEG = " << g.NBEG << "\nNEND = " << g.NEND
     << "\niMaxCycIncr = " << g.iMaxCycIncr << "\niMaxCycExp = " << g.iMaxCycExp << "\nNLM = " << gCtl.analys.NLM
     << "\niFineOpt = " << gCtl.analys.iFineOpt << "\niFreq = " << gCtl.analys.iFreq
     << "\nAnalysFile = " << gCtl.analys.FileName << "\niServer = " << Num(gEn.es.iServer)
     << "\nnAbcInit = " << gCtl.abcInit.nAbcInit << '\n';
  for (int i = 0; i < gCtl.abcInit.nAbcInit; ++i)
    os << "AbcInitFile(" << i + 1 << ") = " << gCtl.abcInit.AbcInitFile[i] << '\n';
  os << "NOptVal = " << gCtl.par.NOptVal << '\n';
  for (int i = 0; i < gCtl.par.NOptVal; ++i) os << "OptVal(" << i + 1 << ") = " << gCtl.par.OptVal[i] << '\n';
  return os.str();
}

}  // namespace torvan
