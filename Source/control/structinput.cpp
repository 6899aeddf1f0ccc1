/*
 * Reads one structure of the job input, from its @ lines through its geometry, into the next slot
 * of gCtl.store, and stops the run on input that cannot be computed. ReadStructure drives it: a
 * StructureReader takes each line through flags, keywords and a search for unread words, then the
 * settings are checked, the atom lines or the Z-matrix are read, and the checks that need the
 * atoms follow. Settings build up over the lines in the reader, the record and gCtl.
 * WarnReaxChargeInput works separately on the stored structures once the whole input is read.
 */
#include "control/structinput.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ostream>
#include <utility>
#include <vector>

#include "control/fortformat.h"
#include "control/input.h"
#include "control/linefile.h"
#include "control/state.h"
#include "control/text.h"
#include "control/units.h"
#include "control/zmatrix.h"
#include "energy/potfamily.h"
#include "energy/state.h"
#include "paropt/discrepancy.h"
#include "reaxff/potential.h"

namespace torvan {
namespace {

constexpr int kLineLen = 255;
constexpr int kMaxWords = 50;
constexpr int kAtomRecordLen = 132;     // columns of an atom line that hold label and coordinates
constexpr double kMaxDistort = 1000.0;  // largest DISTORT amplitude, Angstrom
constexpr int kMaxLineWords = 100;      // words of a line searched for a keyword
constexpr int kMaxCycles = 1000000000;  // cycle limits the loops can count to
constexpr double kMaxIrcStep = 100.0;   // IRC step length, Angstrom
constexpr double kMaxLength = 1e6;      // CELL and BOX values, Angstrom
constexpr int kMaxSuperCell = 100;      // SUPERCELL counts per axis
constexpr double kMaxCharge = 1000.0;   // CHARGE of a structure
constexpr int kMaxMult = 1000;          // MULT
constexpr double kMaxWeight = 1e10;     // WEIGHT and VDISCREP values

// One formatted record without its line end.
std::string Line(std::string_view layout, std::initializer_list<FArg> args) {
  std::string t = FFormat(layout, args);
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t;
}

// The first five words of an atom line, as the atom-record parser reads them.
std::string FirstFive(const std::vector<std::string>& w, int nw) {
  std::string r;
  for (int i = 0; i < std::min(nw, 5); ++i) r += (i ? " " : "") + w[i];
  return r;
}

bool Contains(std::string_view s, std::string_view t) { return s.find(t) != std::string_view::npos; }

// A word with values of its own (KEY=v, KEY(v)), not a flag.
bool HasValues(std::string_view w) { return w.find_first_of("=(") != std::string_view::npos; }

// The weights of WEIGHT=(Wt,Wg,We,Wv,Wf) by position.
constexpr const char* kWeightNames[] = {"Wt, the total weight", "Wg, the geometry weight", "We, the energy weight",
                                        "Wv, the Z-matrix weight", "Wf, the frequency weight"};

// State of the structure being read.
struct StructureReader {
  int s = 0;  // structure index
  // Task and frequency flag belong to the reader, not to a line: a structure line without a task
  // flag keeps what an earlier line chose, and the default is a full optimisation without
  // frequencies.
  StrTask task = StrTask::FOPT;
  int freq = 0;
  // Values of the keyword found last. In the branches below, itype 1 takes the value from ival, 2
  // takes it from rval, and 3 treats it as a word in sval.
  KeywordValues kv;
  int line = 0;                    // index of the structure line being read
  std::vector<std::string> words;  // its blank-separated words
  std::vector<bool> read;          // words of it read by a flag or keyword
  // Warnings on words no keyword reads, with their kinds, written after the lines.
  std::vector<std::pair<std::string, WarningPlace>> unread;
  const char* optCoordKey = nullptr;  // FOPT or POPT, when a value of it chose the optimisation coordinates
  int optCoordLine = 0;               // the structure line of that value
  int coordLine = 0;                  // the structure line of the last COORD flag

  // The default place is built at each call, while the line concerned is being read, although the
  // text is written only after the last structure line.
  void Later(std::string text, WarningPlace kind = WarningPlace::Here()) { unread.emplace_back(std::move(text), kind); }

  StoredStructure& st() { return gCtl.store.s[s]; }
  StrRec& rec() { return gCtl.store.s[s].rec; }

  [[noreturn]] void ConsoleStop(const std::string& layout) {
    FWrite(Console(), layout, {s + 1});
    StopRun(1, "structure input error");
  }

  // Marks word i of the line as read; text after the closing parenthesis of
  // its values is named.
  void MarkRead(int i) {
    if (i < 0 || i >= static_cast<int>(read.size())) return;
    // A word can be marked twice, by a flag and by a keyword; only the first mark looks for
    // trailing text, so it is reported once.
    if (!read[i]) {
      const std::string t = TextAfterParenthesisText(words[i]);
      if (!t.empty()) Later(t);
    }
    read[i] = true;
  }

  // Flags, in upper case only, each found one overriding what came before:
  // FREQ, SP and SPG as whole words, FOPT and POPT as the beginning of a word
  // (FOPT=(CG) is a full optimisation too), then the value of COORD.
  void Flags() {
    // Goes over every word instead of stopping at the first match, so that a repeated flag without
    // values is marked too. A word with values is left to the keyword search, which marks only the
    // one it read; a second FOPT=(...) then shows up among the unread words.
    auto flag = [&](auto&& is) {
      bool found = false;
      for (size_t i = 0; i < words.size(); ++i)
        if (is(words[i])) {
          found = true;
          if (!HasValues(words[i])) MarkRead(static_cast<int>(i));
        }
      return found;
    };
    auto whole = [&](const char* f) { return flag([&](const std::string& w) { return w == f; }); };
    auto begins = [&](const char* f) { return flag([&](const std::string& w) { return BeginsWith(w, f); }); };
    std::vector<const char*> tasks;  // the task flags of the line, in the order they are tested
    // The order of these tests, not the order of the words, settles the task: FOPT SP gives FOPT
    // because FOPT is tested after SP. FREQ sets freq besides the task, and a later match replaces
    // only the task, so FREQ FOPT is an optimisation with frequencies.
    if (whole("FREQ")) {
      task = StrTask::SP;
      freq = 1;
    }
    if (whole("SP")) task = StrTask::SP, tasks.push_back("SP");
    if (whole("SPG")) task = StrTask::SPG, tasks.push_back("SPG");
    if (begins("FOPT")) task = StrTask::FOPT, tasks.push_back("FOPT");
    if (begins("POPT")) task = StrTask::POPT, tasks.push_back("POPT");
    if (tasks.size() > 1) {
      std::string all;
      for (const char* t : tasks) all += std::string(all.empty() ? "" : ", ") + t;
      Later(" WARNING! Structure " + st().StrName + ": the structure line holds the task flags " + all + "; " +
            tasks.back() + " (the last of SP, SPG, FOPT, POPT) is used.");
    }

    static constexpr std::pair<const char*, Coord> kCoords[] = {
        {"GZ", Coord::ZMatrix}, {"MZ", Coord::MZ}, {"FR", Coord::Fractional}};
    bool given[3] = {false, false, false};
    for (size_t i = 0; i < words.size(); ++i) {
      if (!BeginsWith(words[i], "COORD")) continue;
      KeywordValues v;
      FindKeywordKeepCase("COORD", words[i], 0, v);
      for (int j = 0; j < v.nval; ++j) {
        const auto* c = std::find_if(std::begin(kCoords), std::end(kCoords),
                                     [&](const auto& k) { return BeginsWith(v.sval[j], k.first); });
        if (c == std::end(kCoords))
          Later(UnreadWordText("COORD", v.sval[j]));
        else
          given[c - std::begin(kCoords)] = true;
      }
      if (v.nval > 0) MarkRead(static_cast<int>(i));
    }
    // The table order decides between several values: COORD=(FR,GZ) sets given[0] and given[2],
    // and the loop ends on FR. Without a COORD value on this line the type from an earlier line,
    // or the Cartesian default, stays.
    for (int k = 0; k < 3; ++k)
      if (given[k]) {
        gCtl.cur.iCoordType = kCoords[k].second;
        coordLine = line;
      }
  }

  std::vector<std::pair<std::string, int>> keyLines;  // keyword and the structure line it was found on first

  // Marks the word of the line that the keyword just found was read from.
  bool Find(const char* key, const std::string& text) {
    if (!FindKeyword(key, text, 0, kv)) return false;
    MarkRead(kv.iword);
    const std::string name = st().StrName;
    const std::string word = kv.iword >= 0 && kv.iword < static_cast<int>(words.size()) ? words[kv.iword] : "";
    if (kv.nval == 0 && word.find("()") != std::string::npos) {
      static constexpr const char* kAlone[] = {"FOPT", "POPT", "IRC", "DISTORT"};
      const bool alone =
          std::any_of(std::begin(kAlone), std::end(kAlone), [&](const char* k) { return BeginsWith(word, k); });
      Later(" WARNING! Structure " + name + ": the value list of " + word + " is empty; " +
            (alone ? "it reads as " + std::string(key) + " alone, with its defaults." : "it is ignored."));
    }
    if (std::string(key) == "SAVE") return true;  // each line's assignments are made in turn
    const auto it = std::find_if(keyLines.begin(), keyLines.end(), [&](const auto& k) { return k.first == key; });
    if (it == keyLines.end())
      keyLines.emplace_back(key, line);
    else if (it->second != line)
      Later(" WARNING! Structure " + name + ": " + key + " stands on structure lines " +
            std::to_string(it->second + 1) + " and " + std::to_string(line + 1) +
            "; the values of the later line override those of the earlier one.");
    return true;
  }

  // SAVE names that the discrepancy defines itself (E, N and the frequency
  // symbols, set anew for every structure before its SAVE) or the evaluator's
  // constants PI and I, which a SAVE redefines for every later expression.
  void WarnSavedNames() {
    const auto own = [](const std::string& name) {
      return name == "E" || name == "N" ||
             std::any_of(std::begin(kFrequencySymbols), std::end(kFrequencySymbols),
                         [&](const char* k) { return name == k; });
    };
    for (int i = 0; i < kv.nval; ++i) {
      const std::string& v = kv.sval[i];
      const std::string name = LeftAdjust(v.substr(0, v.find('=')));
      const std::string head = " WARNING! Structure " + st().StrName + ": SAVE=(" + v + ") ";
      if (name == "PI" || name == "I")
        Later(head + "redefines the constant " + name + " for every expression evaluated after it.");
      else if (own(name))
        Later(head + "assigns " + name + ", which the discrepancy of every structure sets to its own " +
              "value before its SAVE: the saved value holds for the expressions of this structure only.");
    }
  }

  // Values beyond the ones a keyword takes.
  void WarnExtraValues(const char* key, int takes) {
    const std::string word = kv.iword >= 0 && kv.iword < static_cast<int>(words.size()) ? words[kv.iword] : key;
    const std::string text = ExtraValuesText(word, key, takes, kv);
    if (!text.empty()) Later(" WARNING! Structure " + st().StrName + ": " + text);
  }

  // FOPT and POPT share these values, except that only FOPT takes FR; POPT=(FR) is reported as an
  // unread word. Both write the same record, so on a line with both keywords the POPT values are
  // applied second and win.
  void OptValues(const std::string& text, const char* key, bool allowFr) {
    if (!Find(key, text)) return;
    // The copy is needed because the search for MAXCYC below writes its result into kv, which
    // would replace the list being looped over.
    const KeywordValues v = kv;
    StrRec& r = rec();
    for (int i = 0; i < v.nval; ++i) {
      const std::string& w = v.sval[i];
      bool known = false;
      // The chain of && sets known only when the word matched, so one call both tests the word and
      // records that it was understood. Matching by the beginning lets a longer word such as
      // CARTESIAN count as CART.
      auto has = [&](const char* t) { return v.itype[i] == 3 && BeginsWith(w, t) && (known = true); };
      auto coord = [&](const char* t, Coord c) {
        if (!has(t)) return;
        r.OptCoord = c;
        optCoordKey = key;
        optCoordLine = line;
      };
      if (has("CG")) r.OptMethod = LocalMethod::CG;
      coord("XYZ", Coord::Cartesian);
      coord("CART", Coord::Cartesian);
      coord("GZ", Coord::ZMatrix);
      if (allowFr) coord("FR", Coord::Fractional);
      if (has("NUMER")) r.Numer = 1;
      if (has("MAXCYC") && FindKeyword("MAXCYC", w, 0, kv))
        KeywordInt(kv, 0, std::string(key) + " MAXCYC", 1, kMaxCycles, r.OptMaxCyc, RealForInt::Ignore);
      if (!known) Later(UnreadWordText(key, w));
    }
  }

  // Words of the line that no keyword or flag reads (a second copy of a
  // keyword with values among them); from a word beginning with "!" on the
  // line is a comment.
  void WarnUnreadWords() {
    for (size_t i = 0; i < read.size(); ++i) {
      const std::string& w = words[i];
      if (w[0] == '!') break;
      if (!read[i]) Later(UnreadWordText("structure-line", w));
    }
  }

  // One structure line (its name left out).
  void ReadLine(const std::string& text) {
    CheckParentheses(text);
    read.assign(SplitWords(text, kMaxLineWords, words), false);
    words.resize(read.size());
    // Flags and Keywords both mark the words they use, so the search for unread words gives a true
    // answer only after both have run.
    Flags();
    Keywords(text);
    WarnUnreadWords();
  }

  // Looks for each keyword in the fixed order below, wherever it stands on the line. Most values
  // go straight into the stored record, so a further structure line changes only the settings of
  // the keywords it holds.
  void Keywords(const std::string& text) {
    StrRec& r = rec();
    StoredStructure& ss = st();
    OptValues(text, "FOPT", true);
    OptValues(text, "POPT", false);

    if (Find("DISTORT", text)) {
      WarnExtraValues("DISTORT", 1);
      double amp = 0.01;
      if (kv.nval >= 1) {
        if (kv.itype[0] == 1)
          amp = kv.ival[0];
        else if (kv.itype[0] == 2)
          amp = kv.rval[0];
        else
          FatalError(Line("(' ERROR! DISTORT needs a number (Angstrom), not ',A,'. Structure:',I5)",
                          {TrimRight(kv.sval[0]), s + 1}));
      }
      // Held in units of 1e-4 Angstrom.
      if (!(amp >= 0.0 && amp <= kMaxDistort))
        FatalError(Line("(' ERROR! DISTORT must lie between 0 and',F7.1,' Angstrom, not ',A,'. Structure:',I5)",
                        {kMaxDistort, TrimRight(kv.sval[0]), s + 1}));
      // Truncated to whole units: the default 0.01 Angstrom gives 100, and 0.00005 gives 0.5,
      // which becomes 0 and brings the warning below. The limit of 1000 Angstrom gives 10000000,
      // well within an int.
      r.DistortAmp = static_cast<int>(amp * 10000.0);
      if (amp > 0.0 && r.DistortAmp == 0)
        Later(" WARNING! Structure " + ss.StrName + ": DISTORT=" + kv.sval[0] +
              " is below 1e-4 Angstrom, the unit of the distortion amplitude; the structure is not "
              "distorted.");
    }

    if (Find("IRC", text)) {
      // Every IRC keyword starts again from these defaults, so values given with IRC on an earlier
      // structure line do not carry over. Direction 2 stands for both directions, 1 for forward
      // and -1 for reverse.
      r.IrcDir = 2;
      r.IrcMaxCyc = 1000;
      r.IrcMode = 1;
      r.IrcStep = 0.2;
      r.IrcPrint = 0;
      const KeywordValues v = kv;
      for (int i = 0; i < v.nval; ++i) {
        const std::string& w = v.sval[i];
        bool known = false;
        auto has = [&](const char* t) { return v.itype[i] == 3 && BeginsWith(w, t) && (known = true); };
        if (has("FORWARD")) r.IrcDir = 1;
        if (has("REVERSE")) {
          if (r.IrcDir == 1)
            Later(" WARNING! Structure " + ss.StrName +
                  ": IRC names FORWARD and REVERSE; REVERSE (the later) is used, one direction only (IRC "
                  "without either follows both).");
          r.IrcDir = -1;
        }
        if (has("PRINT")) r.IrcPrint = 1;
        if (has("MAXCYC") && FindKeyword("MAXCYC", w, 0, kv))
          KeywordInt(kv, 0, "IRC MAXCYC", 1, kMaxCycles, r.IrcMaxCyc, RealForInt::Ignore);
        // A step of 0 or less and a mode below 1 are named by CheckIrc.
        if (has("STEP") && FindKeyword("STEP", w, 0, kv)) {
          if (kv.nval >= 1 && kv.itype[0] != 3 && kv.rval[0] <= 0.0)
            r.IrcStep = kv.rval[0];
          else
            KeywordReal(kv, 0, "IRC STEP", 0.0, kMaxIrcStep, r.IrcStep);
        }
        if (has("MODE") && FindKeyword("MODE", w, 0, kv)) {
          if (kv.nval >= 1 && kv.itype[0] == 1 && kv.ival[0] < 1)
            r.IrcMode = kv.ival[0];
          else
            KeywordInt(kv, 0, "IRC MODE", 1, 3 * MaxAt, r.IrcMode, RealForInt::Ignore);
        }
        if (!known) Later(UnreadWordText("IRC", w));
      }
    }

    // PBC without a value changes nothing. The value is kept in gCtl.iPbcInput rather than in the
    // record, and ReadStructure copies it to the record after each line, so it holds for the
    // following lines of the same structure.
    if (Find("PBC", text) && kv.nval >= 1) {
      WarnExtraValues("PBC", 1);
      if (kv.itype[0] != 1) KeywordInt(kv, 0, "PBC", 0, 3, gCtl.iPbcInput);
      gCtl.iPbcInput = kv.ival[0];
      if (gCtl.iPbcInput < 0 || gCtl.iPbcInput > 3) {
        FWrite(Unit(kJobReport), "(//' ERROR! PBC option can be set only as 0, 1, 2, 3. Structure:',I5)", {s + 1});
        StopRun(1, "ERROR! PBC option can be set only as 0, 1, 2, 3.");
      }
    }

    // CELL fills StrCell[0..2] with the three lengths; a fourth to sixth value is stored but
    // brings a warning. A negative length is accepted because its sign marks a length for
    // optimisation.
    if (Find("CELL", text)) {
      if (kv.nval < 3 || kv.nval > 6)
        ConsoleStop("(//' *** ERROR! 3 CELL parameters (a,b,c) should be provided. Structure:',I5/)");
      for (int i = 0; i < kv.nval; ++i) KeywordReal(kv, i, "CELL", -kMaxLength, kMaxLength, ss.StrCell[i]);
      if (kv.nval > 3)
        WriteWarning(
            FFormat("(//' *** WARNING! Only 3 CELL parameters (a,b,c) are in effect. Structure:',I5/)", {s + 1}));
    }

    if (Find("SUPERCELL", text)) {
      if (kv.nval != 3)
        ConsoleStop("(//' *** ERROR! 3 SuperCell parameters (nx,ny,nz) should be provided. Structure',I5/)");
      for (int i = 0; i < 3; ++i) KeywordInt(kv, i, "SUPERCELL", -kMaxSuperCell, kMaxSuperCell, ss.StrSuperCell[i]);
      for (int i = 0; i < 3; ++i)
        if (ss.StrSuperCell[i] < 1)
          FatalError(Line("(' ERROR! SUPERCELL=(nx,ny,nz) needs counts of 1 or more. Structure:',I5)", {s + 1}));
    }

    if (Find("BOX", text)) {
      if (kv.nval != 6)
        ConsoleStop(
            "(//' *** ERROR! Six BOX parameters (xmin,xmax,ymin,ymax,zmin,zmax) should be provided. "
            "Structure',I5/)");
      // BOX shares StrCell with CELL: here entries 2k and 2k+1 are the lower and upper limit of
      // axis k. A structure therefore holds one or the other, and BOX, looked up second within a
      // line, overwrites the values of CELL.
      for (int i = 0; i < 6; ++i) KeywordReal(kv, i, "BOX", -kMaxLength, kMaxLength, ss.StrCell[i]);
    }

    if (Find("CHARGE", text) && kv.nval >= 1) {
      // Reads one word of the list, a charge source or a charge model. ATOM and FRAG clear
      // MolCharge because ReadStructure replaces it by the sum of the atom charges once the
      // geometry is read.
      auto word = [&](const std::string& w) {
        bool known = false;
        auto has = [&](const char* t) { return BeginsWith(w, t) && (known = true); };
        if (IsNonFiniteWord(w)) KeywordReal(kv, 0, "CHARGE", -kMaxCharge, kMaxCharge, r.MolCharge);
        if (has("ATOM")) {
          r.ChargeMode = 2;
          r.MolCharge = 0.0;
        }
        if (has("FRAG")) {
          r.ChargeMode = 3;
          r.MolCharge = 0.0;
        }
        if (has("EEM")) r.ChargeModel = 0;
        if (has("QEQ")) r.ChargeModel = 1;
        if (has("ACKS")) r.ChargeModel = 2;
        if (!known) Later(UnreadWordText("CHARGE", w));
      };
      const KeywordValues v = kv;
      int modes = 0, models = 0;
      for (int i = 0; i < v.nval; ++i) {
        const std::string& w = v.sval[i];
        if (v.itype[i] != 3) continue;
        modes += BeginsWith(w, "ATOM") || BeginsWith(w, "FRAG");
        models += BeginsWith(w, "EEM") || BeginsWith(w, "QEQ") || BeginsWith(w, "ACKS");
      }
      // Only the first value may be a number, the total charge; a number further on is reported as
      // unread. CHARGE=(1,QEQ) gives mode 1, MolCharge 1 and model 1, and CHARGE=(ATOM,ACKS2)
      // gives mode 2 and model 2.
      if (v.itype[0] == 1 || v.itype[0] == 2) {
        r.ChargeMode = 1;
        KeywordReal(v, 0, "CHARGE", -kMaxCharge, kMaxCharge, r.MolCharge);
      } else {
        word(v.sval[0]);
      }
      for (int i = 1; i < v.nval; ++i) {
        if (v.itype[i] == 3)
          word(v.sval[i]);
        else
          Later(UnreadWordText("CHARGE", v.sval[i]));
      }
      static constexpr const char* kModes[] = {"", "the total charge", "ATOM", "FRAG"};
      static constexpr const char* kModels[] = {"EEM", "QEQ", "ACKS2"};
      // A leading number counts as a source as well, so one source word after it is enough for the
      // warning: CHARGE=(1,FRAG) ends in mode 3 and the text names FRAG. Both texts are indexed by
      // the mode and model left in the record after the loop.
      if (modes > 1 || (modes == 1 && (v.itype[0] == 1 || v.itype[0] == 2)))
        Later(" WARNING! Structure " + ss.StrName + ": CHARGE gives more than one source of charges; " +
              kModes[r.ChargeMode] + " (the last) is used.");
      if (models > 1)
        Later(" WARNING! Structure " + ss.StrName + ": CHARGE names more than one charge model; " +
              kModels[r.ChargeModel] + " (the last) is used.");
    }
    // MULT=n is accepted and has no effect.
    int mult = 1;
    if (Find("MULT", text)) {
      WarnExtraValues("MULT", 1);
      KeywordInt(kv, 0, "MULT", 1, kMaxMult, mult);
    }
    // The fit reads the keywords of the structure discrepancy later; their
    // numbers are checked here, at their line.
    for (const char* key : {"SAVE", "EDISCREP", "FDISCREP"})
      if (Find(key, text)) {
        if (key[0] == 'S')
          WarnSavedNames();
        else
          WarnExtraValues(key, 2);
      }
    double w = 0.0;
    if (Find("WEIGHT", text)) {
      WarnExtraValues("WEIGHT", 5);
      for (int i = 0; i < kv.nval; ++i) {
        // A negative weight turns its term into a reward the fit runs after.
        if (kv.itype[i] != 3 && kv.rval[i] < 0.0)
          FatalError(" ERROR! WEIGHT value " + kv.sval[i] + " (" + (i < 5 ? kWeightNames[i] : "not used") +
                     ") of structure " + std::string(TrimRight(ss.StrName)) +
                     " is below 0: weights are 0 or more (0 leaves the term out).");
        KeywordReal(kv, i, "WEIGHT", 0.0, kMaxWeight, w);
      }
    }
    // A negative Z-matrix weight keeps the default.
    if (Find("VDISCREP", text))
      for (int i = 0; i < kv.nval; ++i) KeywordReal(kv, i, "VDISCREP", -kMaxWeight, kMaxWeight, w);
  }

  // Reads atom lines up to a blank line or the end of the file and stores them twice, in the
  // structure's slot and in gCtl.cur. A line holds label, x, y and z, then optionally the fragment
  // number, three freeze flags and the charge; missing fields leave fragment 0, free coordinates
  // and charge 0.
  void AtomLines(LineFile& in) {
    StoredStructure& ss = st();
    CurStructure& c = gCtl.cur;
    const std::string name(TrimRight(ss.StrName));
    std::vector<std::string> w;
    std::string raw;
    int nat = 0;
    std::vector<std::string> labels;
    ss.StrZ.clear();
    ss.StrXyz.clear();
    ss.StrQ.clear();
    ss.StrFrag.clear();
    ss.StrFix.clear();
    while (in.ReadLine(raw)) {
      if (raw.size() > kLineLen) raw.resize(kLineLen);
      const std::string line(TrimRight(ToUpperLine(raw)));
      if (line.find_first_not_of(" \t") == std::string::npos) break;
      // Tested before the atom is counted: 1500 atoms pass, and the 1501st line stops the run.
      if (nat >= MaxAt)
        FatalError(Line("(' ERROR! More than',I5,' atoms in structure ',A,'.')", {MaxAt, name}) +
                   "\n Current line: " + std::string(TrimRight(raw)));
      ++nat;
      const int nw = SplitWords(line, kMaxWords, w);
      const int frag = nw >= 5 ? READI(w[4]) : 0;
      uint8_t fix[3] = {0, 0, 0};
      if (nw >= 6)
        for (int k = 0; k < 3; ++k) {
          // The input flag 0 means frozen, while StrFix holds 1 for frozen. Under POPT the flags 1
          // 0 1 become 0 1 0, so that y alone is fixed; under any other task all stay 0. The task
          // must therefore be final before the atom lines are read.
          const int f = READI(w[5 + k]);
          if (task == StrTask::POPT && f == 0) fix[k] = 1;
        }
      const double q = nw >= 9 ? StrToReal(w[8]) : 0.0;
      int iZ = 0;
      double x = 0, y = 0, z = 0;
      if (line.size() > kAtomRecordLen && !IsBlankText(std::string_view(line).substr(kAtomRecordLen)))
        WriteWarning(" WARNING! Line " + std::to_string(in.Position()) + " of " + in.Path() + " (structure " + name +
                     "): label and coordinates are read from columns 1-132 only; text beyond column 132 is "
                     "not part of them.");
      std::vector<std::string> w132;
      // Fragment, flags and charge above come from the whole line, whereas the record passed on is
      // cut at column 132 and split again. FirstFive takes w132 by reference, so it sees the words
      // that SplitWords puts there in the same call.
      const std::string_view rec = std::string_view(line).substr(0, std::min<size_t>(line.size(), kAtomRecordLen));
      ParseAtomRecord(1, iZ, x, y, z, FirstFive(w132, SplitWords(rec, kMaxWords, w132)));
      if (iZ == 100 && !std::isdigit(static_cast<unsigned char>(w[0][0]))) {
        WriteWarning(" WARNING! Atom label " + w[0] + " of structure " + name +
                         " matches no element; atomic number 100 is used.",
                     WarnAlso::StructureReport);
      }
      labels.push_back(w[0].substr(0, std::min<size_t>(w[0].size(), 10)));
      ss.StrZ.push_back(iZ);
      ss.StrXyz.insert(ss.StrXyz.end(), {x, y, z});
      ss.StrQ.push_back(q);
      ss.StrFrag.push_back(frag);
      ss.StrFix.insert(ss.StrFix.end(), {fix[0], fix[1], fix[2]});
    }
    ss.StrNAt = nat;
    c.Resize(nat);
    for (int i = 0; i < nat; ++i) {
      c.iZ[i] = ss.StrZ[i];
      for (int k = 0; k < 3; ++k) c.Xyz[3 * i + k] = ss.StrXyz[3 * i + k];
      c.Q[i] = ss.StrQ[i];
      c.AtomLbl[i] = labels[i];
    }
  }

  void ZMatrixGeometry() {
    StoredStructure& ss = st();
    CurStructure& c = gCtl.cur;
    ReadZMatrix(5, 0, s);
    // Cartesian or fractional variables move the scanned value with every atom.
    const StrRec& r = rec();
    if (r.NScan > 0 && Optimises(r.Task) && r.OptCoord != Coord::ZMatrix)
      FatalError(" ERROR! Structure " + ss.StrName + " scans a Z-matrix variable, and its optimisation moves the " +
                 "atoms in Cartesian coordinates (" + (optCoordKey ? optCoordKey : "FOPT") +
                 "=(XYZ)), which do not hold the scanned value: optimise the Z-matrix variables (FOPT or "
                 "FOPT=(GZ)) or compute single points (SP).");
    // The atoms are taken over from gCtl.cur, where ReadZMatrix leaves them. Charges, fragment
    // numbers and freeze flags are set to 0 for each atom, so POPT finds no frozen coordinate in
    // such a structure and CHARGE=(ATOM) adds up to 0.
    ss.StrNAt = c.NAt;
    ss.StrZ.assign(c.iZ.begin(), c.iZ.begin() + c.NAt);
    ss.StrXyz.assign(c.Xyz.begin(), c.Xyz.begin() + 3 * static_cast<size_t>(c.NAt));
    ss.StrQ.assign(c.NAt, 0.0);
    ss.StrFrag.assign(c.NAt, 0);
    ss.StrFix.assign(3 * static_cast<size_t>(c.NAt), 0);
  }

  // IRC follows the Cartesian normal modes of the structure's own variables
  // along a positive step.
  void CheckIrc() {
    const StrRec& r = rec();
    if (r.IrcDir == 0) return;
    std::string where;
    for (const std::string& l : r.StrCmd)
      if (Contains(l, "IRC")) {
        where = "\n Current line: " + l;
        break;
      }
    // OptCoord takes the structure's own coordinate type when no value chose one, so COORD=GZ FOPT
    // IRC on one line is refused here as well.
    if (r.OptCoord != Coord::Cartesian)
      FatalError(Line("(' ERROR! IRC follows Cartesian normal modes and can not be used with Z-matrix or fractional "
                      "optimisation variables. Structure:',I5)",
                      {s + 1}) +
                 where);
    if (r.IrcMode < 1)
      FatalError(
          Line("(' ERROR! IRC MODE=',I0,': the normal modes are numbered from 1. Structure:',I5)", {r.IrcMode, s + 1}) +
          where);
    if (!(r.IrcStep > 0.0))
      FatalError(Line("(' ERROR! IRC STEP must be a positive length. Structure:',I5)", {s + 1}) + where);
  }

  // Optimisation coordinates that the structure's geometry can serve; a
  // structure read from a Z-matrix that COORD=MZ goes on from.
  void CheckCoordinates() {
    const StrRec& r = rec();
    const auto at = [&](int k) { return "\n Current line: " + r.StrCmd[k]; };
    if (r.OptCoord == Coord::Fractional && r.CoordType != Coord::Fractional)
      FatalError(Line("(' ERROR! FOPT=(FR) optimises fractional coordinates and cell lengths: it needs COORD=FR with "
                      "CELL=(a,b,c). Structure:',I5)",
                      {s + 1}) +
                 at(optCoordLine));
    if (r.OptCoord == Coord::ZMatrix && r.CoordType != Coord::ZMatrix && r.CoordType != Coord::MZ)
      FatalError(Line("(' ERROR! ',A,'=(GZ) optimises Z-matrix variables: it needs COORD=GZ with a Z-matrix. "
                      "Structure:',I5)",
                      {optCoordKey ? optCoordKey : "FOPT", s + 1}) +
                 at(optCoordLine));
    if (r.CoordType != Coord::MZ) return;
    // The loop steps back over a run of COORD=MZ structures to the one they all start from: with
    // GZ, MZ, MZ it goes from the third to the first. A Cartesian or fractional structure in
    // between, or none before, stops the run.
    int j = s - 1;
    while (j >= 0 && gCtl.store.s[j].rec.CoordType == Coord::MZ) --j;
    if (j < 0 || gCtl.store.s[j].rec.CoordType != Coord::ZMatrix)
      FatalError(Line("(' ERROR! COORD=MZ reads no geometry and goes on from the Z-matrix of the structure before it: "
                      "a COORD=GZ structure must come before it. Structure:',I5)",
                      {s + 1}) +
                 at(coordLine));
  }

  // Names of structures are the stems of their report files: each is used once.
  void CheckName() {
    const StoredStructure& me = st();
    for (int j = 0; j < s; ++j)
      if (gCtl.store.s[j].StrName == me.StrName)
        FatalError(" ERROR! Structure name " + me.StrName + " in line " + std::to_string(me.InputLine) + " of " +
                   JobInput().Path() + " is the name of the structure in line " +
                   std::to_string(gCtl.store.s[j].InputLine) +
                   " as well: each structure needs a name of its own (its report files are named after it).");
  }

  // A structure without atoms has nothing to compute; COORD=MZ reads none.
  void CheckAtoms() {
    const StoredStructure& ss = st();
    if (ss.StrNAt > 0 || ss.rec.CoordType == Coord::MZ) return;
    FatalError(" ERROR! Structure " + ss.StrName + " in line " + std::to_string(ss.InputLine) + " of " +
               JobInput().Path() +
               " has no atoms: its atom lines (or its Z-matrix) follow its structure lines, up to a blank line.");
  }

  // CHARGE=(FRAG): fragment numbers 0 (no constraint) or 1..n; EEM holds the
  // charge of every fragment 1..n, QEq and ACKS2 only the total.
  void CheckFragments() {
    const StoredStructure& ss = st();
    int nfrag = 0;
    for (int i = 0; i < ss.StrNAt; ++i) {
      if (ss.StrFrag[i] < 0)
        FatalError(
            Line("(' ERROR! Atom',I5,' of structure ',A,' has the fragment number',I6,': fragment numbers are "
                 "0 (no fragment) or 1 and more. Structure:',I5)",
                 {i + 1, ss.StrName, ss.StrFrag[i], s + 1}));
      nfrag = std::max(nfrag, ss.StrFrag[i]);
    }
    // Negative numbers stop the run for every charge model, gaps in the numbering only for EEM:
    // the other models do not use the numbers, so a warning is enough. The total printed is
    // already the sum of the atom charges.
    if (ss.rec.ChargeModel != 0) {
      WriteInputWarning(" WARNING! Structure " + ss.StrName + ": CHARGE=(FRAG) sets fragment charges, which only " +
                        "EEM holds; " + (ss.rec.ChargeModel == 1 ? "QEQ" : "ACKS2") + " keeps the total charge " +
                        LeftAdjust(FmtG(ss.rec.MolCharge, 12, 5)) +
                        " of the structure and the fragment charges are not used.");
      return;
    }
    // Atoms numbered 1, 1 and 3 give nfrag 3, and k = 2 finds no atom and stops the run. With all
    // numbers 0 the loop does not run.
    for (int k = 1; k <= nfrag; ++k)
      if (std::find(ss.StrFrag.begin(), ss.StrFrag.end(), k) == ss.StrFrag.end())
        FatalError(
            Line("(' ERROR! Fragment',I5,' of structure ',A,' has no atom: with CHARGE=(FRAG) the fragments "
                 "are numbered 1 to',I5,' and each holds an atom. Structure:',I5)",
                 {k, ss.StrName, nfrag, s + 1}));
  }

  // Periodic input that would leave the box undefined or degenerate.
  void CheckPeriodic() {
    const StoredStructure& ss = st();
    const StrRec& r = ss.rec;
    const int n = s + 1;
    // For fractional coordinates StrCell holds lengths, so they are tested for zero only. The
    // branch returns before the limits test further down, which reads the same entries as pairs.
    if (r.CoordType == Coord::Fractional) {
      for (int k = 0; k < 3; ++k)
        if (!(ss.StrCell[k] != 0.0))
          FatalError(Line("(' ERROR! COORD=FR needs CELL=(a,b,c) with non-zero cell lengths. Structure:',I5)", {n}));
      // optCoordKey is set only when a value of FOPT or POPT chose the coordinates, so FR that
      // came from COORD alone brings no warning.
      if (optCoordKey && r.OptCoord == Coord::Fractional && Optimises(r.Task) &&
          std::none_of(ss.StrCell.begin(), ss.StrCell.begin() + 3, [](double c) { return c < 0.0; }))
        WriteInputWarning(" WARNING! Structure " + ss.StrName + ": FOPT=(FR) optimises its fractional coordinates; " +
                          "its cell lengths stay as given (a negative CELL value marks a length for optimisation).");
      return;
    }
    if (r.PBC <= 0) return;
    if (r.CoordType == Coord::ZMatrix || r.CoordType == Coord::MZ)
      FatalError(
          Line("(' ERROR! PBC can not be used with COORD=GZ or COORD=MZ (no box of its own). Structure:',"
               "I5)",
               {n}));
    // PBC=n makes the first n axes periodic, so PBC=2 tests x and y and leaves the z limits alone.
    // Without a BOX the limits are 0 and 0, the difference is not above 0, and the run stops.
    for (int k = 0; k < r.PBC; ++k)
      if (!(ss.StrCell[2 * k + 1] - ss.StrCell[2 * k] > 0.0))
        FatalError(
            Line("(' ERROR! PBC=',I1,' needs BOX=(xmin,xmax,ymin,ymax,zmin,zmax) with max > min on every "
                 "periodic axis. Structure:',I5)",
                 {r.PBC, n}));
  }
};

}  // namespace

// Names become the stems of report files, so path separators and blanks are refused, and so is a
// leading dot. The cast to unsigned char is needed because isalnum is undefined for negative char
// values.
bool ValidStructureName(std::string_view name) {
  if (name.empty() || name[0] == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '+' || c == '-';
  });
}

// On entry line holds the first structure line, already read from JobInput; on return it holds the
// last structure line, and the file stands at the first line not consumed. A failed check stops
// the run, so the slot claimed here is not given back.
void ReadStructure(std::string& line) {
  StructureStore& store = gCtl.store;
  if (store.nstr >= MaxStr)
    FatalError(Line("(' ERROR! At most',I5,' structures can be read.')", {MaxStr}) +
               "\n Current line: " + std::string(TrimRight(line)));
  StructureReader rd;
  rd.s = store.nstr;
  ++store.nstr;
  // The vector grows before r is bound to the record below; a resize after that would leave r
  // dangling. A slot that exists already is reset, so nothing of an earlier use stays in it.
  if (static_cast<int>(store.s.size()) < store.nstr) store.s.resize(store.nstr);
  store.s[rd.s] = StoredStructure{};
  if (static_cast<int>(gCtl.zstore.size()) < store.nstr) gCtl.zstore.resize(store.nstr);
  gCtl.zstore[rd.s] = ZMatrixStore{};
  // Coordinate type and periodicity are gathered in run-wide variables, so they must be reset
  // here, or the structure would inherit those of the one before it.
  gCtl.cur.iCoordType = Coord::Cartesian;
  gCtl.iPbcInput = 0;

  StrRec& r = rd.rec();
  r.OptMaxCyc = gCtl.run.MaxGeoCyc;
  r.OptCoord = Coord::Unset;
  rd.st().StrSuperCell = {1, 1, 1};

  LineFile& in = JobInput();
  rd.st().InputLine = static_cast<int>(in.Position());
  std::string cur = line;
  int k = 0;
  for (;;) {
    ++k;
    // The index is capped because an eleventh line is parsed before the limit test below stops the
    // run, and StrCmd holds 10 lines.
    rd.line = std::min(k, MaxStrLines) - 1;
    if (cur.size() > kLineLen) cur.resize(kLineLen);
    // The leading @ becomes a blank, so that it does not stick to the first word.
    if (!cur.empty()) cur[0] = ' ';
    std::string text = cur;  // where flags and keywords are looked up
    if (k == 1) {
      const size_t b = cur.find_first_not_of(" \t");
      const std::string name = b == std::string::npos ? std::string() : cur.substr(b, cur.find_first_of(" \t", b) - b);
      if (!ValidStructureName(name))
        FatalError(" ERROR! Invalid structure name \"" + name +
                   "\": use letters, digits and _ . + - only, not starting with \".\".");
      static constexpr const char* kFlags[] = {"SP", "SPG", "FREQ", "FOPT", "POPT"};
      if (std::any_of(std::begin(kFlags), std::end(kFlags), [&](const char* f) { return name == f; }))
        rd.Later(WarningHead(in) + "the first word " + name +
                 " of the structure line is the name of the structure, not " +
                 "a flag; the flags are read after the name (@NAME " + name + ").");
      rd.st().StrName = name;
      rd.CheckName();
      // Only the text after the name is searched for flags and keywords; otherwise a structure
      // called FOPT would set its own task. StrCmd still keeps the line with its name.
      const size_t p = cur.find(name);
      text = cur.substr(p + name.size());
    }
    rd.ReadLine(text);
    if (k > MaxStrLines) FatalError("Too many structure command lines (@) in the input file!");
    r.StrCmd[k - 1] = std::string(TrimRight(cur));
    // Copied after each line, since a flag on any line may change the running values that the
    // reader and gCtl hold.
    r.Task = rd.task;
    r.CoordType = gCtl.cur.iCoordType;
    if (r.OptCoord == Coord::Unset) r.OptCoord = gCtl.cur.iCoordType;
    // A run-wide value of -1 switches frequencies off and 1 switches them on, whatever the
    // structure lines say; 0 leaves the FREQ flag in force.
    if (gCtl.run.iAllFreq == -1) rd.freq = 0;
    if (gCtl.run.iAllFreq == 1) rd.freq = 1;
    r.FreqFlag = rd.freq;
    r.PBC = gCtl.iPbcInput;

    std::string next;
    bool more = false, eof = true;
    // Looks ahead past lines that start with ! to the first other line. If that starts with @,
    // after any leading blanks, it is the next structure line; otherwise BackSpace returns it to
    // the file, as the first line of the geometry or, for COORD=MZ, of whatever follows. At the
    // end of the file there is nothing to return.
    while (in.ReadLine(next)) {
      if (next.size() > kLineLen) next.resize(kLineLen);
      next = LeftAdjust(next);
      if (!next.empty() && next[0] == '!') continue;
      eof = false;
      more = !next.empty() && next[0] == '@';
      break;
    }
    if (more) {
      cur = next;
      continue;
    }
    if (!eof) in.BackSpace();
    break;
  }
  line = cur;
  // Written before the checks, so that the warnings appear even when one of the checks stops the
  // run.
  for (const auto& [w, kind] : rd.unread) WriteInputWarning(w, kind);
  rd.CheckIrc();
  rd.CheckCoordinates();

  switch (gCtl.cur.iCoordType) {
    case Coord::Cartesian:
    case Coord::Fractional:
      rd.AtomLines(in);
      break;
    case Coord::ZMatrix:
      rd.ZMatrixGeometry();
      break;
    // No geometry is read, so StrNAt stays 0, which CheckAtoms admits for this type.
    case Coord::MZ:
    case Coord::Unset:
      break;
  }
  StoredStructure& ss = rd.st();
  // This sum must come before CheckFragments, whose warning prints MolCharge. The limit test is
  // written as a negation so that a sum that is not a number fails it as well.
  if (r.ChargeMode >= 2) {
    double q = 0.0;
    for (int i = 0; i < ss.StrNAt; ++i) q += ss.StrQ[i];
    r.MolCharge = q;
    if (!(std::abs(q) <= kMaxCharge))
      FatalError(" ERROR! The atom charges of structure " + ss.StrName + " add up to " + LeftAdjust(FmtG(q, 12, 5)) +
                 ": the charge of a structure lies between -1000 and 1000, as CHARGE takes it.");
  }
  if (r.ChargeMode == 3) rd.CheckFragments();
  // all_of is true for an empty list, so the atom count is tested first.
  if (r.Task == StrTask::POPT && ss.StrNAt > 0 &&
      std::all_of(ss.StrFix.begin(), ss.StrFix.end(), [](uint8_t f) { return f != 0; }))
    WriteInputWarning(" WARNING! Every coordinate of structure " + ss.StrName +
                      " is frozen (POPT with freeze flags 0 0 0 on each atom line): it is computed as a single point.");
  rd.CheckPeriodic();
  rd.CheckAtoms();
}

// Charge settings whose effect the built-in ReaxFF energy does not show
// (read once the whole input has chosen the server and the potentials).
void WarnReaxChargeInput() {
  if (!BuiltInReaxEnergy()) return;
  const StructureStore& store = gCtl.store;
  for (int i = 0; i < store.nstr && i < static_cast<int>(store.s.size()); ++i) {
    const StoredStructure& ss = store.s[i];
    const StrRec& r = ss.rec;
    const std::string head = " WARNING! Structure " + ss.StrName + ": ";
    if (r.ChargeMode == 3 && r.ChargeModel == 0) {
      // Fragment 0 gets no constraint row (COORD=MZ reads no atom lines).
      const int n0 = static_cast<int>(std::count(ss.StrFrag.begin(), ss.StrFrag.end(), 0));
      // A structure without atoms counts as wholly unnumbered. Fragments 0, 0 and 1 give n0 = 2
      // and the text "2 of its 3 atoms".
      const bool all = ss.StrNAt == 0 || n0 == ss.StrNAt;
      if (all || n0 > 0)
        WriteWarning(
            head + "CHARGE=(FRAG) leaves " +
            (all ? std::string("every atom") : std::to_string(n0) + " of its " + std::to_string(ss.StrNAt) + " atoms") +
            " without a fragment number (fragment 0), and EEM holds no total charge of fragment 0: the "
            "charges of those atoms may add up to any value. Number the fragment of every atom from 1 "
            "(after its coordinates), or give the total charge (CHARGE=q or CHARGE=(ATOM)).");
    }
    if (r.ChargeModel == 2) {
      std::vector<std::string> tasks;
      if (Optimises(r.Task)) tasks.push_back(r.Task == StrTask::FOPT ? "FOPT" : "POPT");
      if (r.FreqFlag == 1) tasks.push_back("FREQ");
      if (r.IrcDir != 0) tasks.push_back("IRC");
      std::string named;
      // Joins the names with commas and a final "and": three tasks read "FOPT, FREQ and IRC", two
      // read "FOPT and FREQ". A single point without FREQ or IRC leaves the list empty and brings
      // no warning.
      for (size_t k = 0; k < tasks.size(); ++k)
        named += (k == 0 ? "" : k + 1 == tasks.size() ? " and " : ", ") + tasks[k];
      if (!tasks.empty())
        WriteWarning(" WARNING! Structure " + ss.StrName + " computes " + named +
                     " with ACKS2 charges, which start from the charges held before (those of the geometry "
                     "computed last): the energy of a geometry depends on the order of the points, so an "
                     "optimisation can end above its start and frequencies and IRC paths follow no one energy "
                     "surface.");
    }
  }
}

}  // namespace torvan
