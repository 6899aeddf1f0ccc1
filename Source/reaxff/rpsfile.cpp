// Reader of the sectioned ReaxFF parameter file.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "control/fortformat.h"
#include "control/linefile.h"
#include "control/state.h"
#include "control/text.h"
#include "control/units.h"
#include "energy/elements.h"
#include "energy/state.h"
#include "reaxff/reaxfiles.h"
#include "reaxff/state.h"

namespace torvan {
namespace {

static_assert(kMaxReaxAtomTypes * kReaxAtomItems == MaxPar);

struct SectionKey {
  const char* key;
  ReaxSection sect;
  int nTyp;
  int nItems;  // rows of an entry as the writer writes it (GENPAR: its rows)
};

// Tested in this order against the first word of a line.
constexpr SectionKey kSections[] = {{"*GENPAR", ReaxSection::GenPar, 0, 0},
                                    {"*ATOM", ReaxSection::Atom, 1, kReaxAtomItems},
                                    {"*BOND", ReaxSection::Bond, 2, kReaxBondItems},
                                    {"*OFFDIAG", ReaxSection::Offd, 2, kReaxOffdItems},
                                    {"*ANGLE", ReaxSection::Angle, 3, kReaxAngleItems},
                                    {"*TORSION", ReaxSection::Tors, 4, kReaxTorsItems},
                                    {"*HBOND", ReaxSection::HBond, 3, kReaxHBItems}};

const SectionKey* FindSection(const std::string& firstWord) {
  for (const SectionKey& s : kSections)
    if (firstWord.find(s.key) != std::string::npos) return &s;
  return nullptr;
}

// Atomic number of an ATOM line's label word: up to two letters, scanned up
// to the first blank or ")", compared with the upper-cased element symbols
// 1..99; 99 when none is equal.
int LabelAtomicNumber(std::string_view word) {
  const std::string w = ToUpperLine(LeftAdjust(word));
  std::string letters;
  for (const char c : w) {
    if (c == ' ' || c == ')') break;
    if (c >= 'A' && c <= 'Z' && letters.size() < 2) letters += c;
  }
  letters.resize(2, ' ');
  for (int z = 1; z <= 99; ++z)
    if (ToUpperLine(AtomSym(z)).substr(0, 2) == letters) return z;
  return 99;
}

// A number after a blank, for the messages.
std::string Blank(long long v) { return " " + std::to_string(v); }

// What a section line says of its entry: the item count (the word before
// "["), and k and N of its "[ k of N ]"; -1 for what the line does not hold.
struct EntryTally {
  int items = -1, k = -1, n = -1;
};

EntryTally TallyOf(const std::vector<std::string>& w) {
  EntryTally t;
  const auto open = std::find(w.begin(), w.end(), "[");
  if (open == w.end()) return t;
  int v = 0;
  if (open != w.begin() && ScanInt(*(open - 1), v)) t.items = v;
  if (w.end() - open >= 5 && open[2] == "of" && open[4] == "]" && ScanInt(open[1], t.k) && ScanInt(open[3], t.n))
    return t;
  t.k = t.n = -1;
  return t;
}

}  // namespace

RpsLineKind RpsLineKindOf(std::string_view line) {
  const std::string t = LeftAdjust(line.substr(0, std::min<size_t>(line.size(), LineLen)));
  if (t.empty() || t[0] == '!') return RpsLineKind::Comment;
  return FindSection(FirstWord(t)) ? RpsLineKind::Section : RpsLineKind::Row;
}

void ReadReaxRps(LineFile& in) {
  ReaxParFiles& f = gReax.files;
  PotTable& pt = gEn.pot;
  const int ip = pt.iExtPot;
  const std::string name = in.Path();
  const double fac = gCtl.run.ParBoundaryFactor;

  std::array<int, 8> counters{};  // section lines of each kind
  ReaxParDesc cur;                // the current entry
  cur.iItem = -1;
  std::vector<double> values;
  int nOpt = 0;
  int nGen = 0, nGenItems = 0;
  int writtenRows = 0;  // rows of the typed entries when written in full
  // What the file says it holds, to tell a file cut short: the entries of
  // each section ("of N"), the items of the current entry, the words of the
  // last row.
  std::array<int, 8> declared;
  declared.fill(-1);
  const SectionKey* curKey = nullptr;
  int curItems = -1, lastRowWords = 5;
  std::string lastLine;
  int lastLineNo = 0;
  f.ParDesc.clear();
  f.ParLine.clear();
  std::string line;
  std::vector<std::string> w;
  while (in.ReadLine(line)) {
    if (line.size() > static_cast<size_t>(LineLen)) line.resize(LineLen);
    const ReaxFileLine at{name, static_cast<int>(in.Position()), line};
    const RpsLineKind kind = RpsLineKindOf(line);
    if (kind == RpsLineKind::Comment) continue;
    lastLine = line;
    lastLineNo = at.lineNo;
    SplitWords(LeftAdjust(line), LineLen, w);
    auto readInt = [&](const std::string& word) {
      int v = 0;
      if (!TryREADI(word, v)) ReaxFileError(at, "Read error: an integer expected, found \"" + word + "\"");
      return v;
    };
    auto readReal = [&](const std::string& word) {
      double x = 0.0;
      if (!TryStrToReal(word, x)) ReaxFileError(at, ReadErrorWhat("a decimal number", word));
      return x;
    };

    if (kind == RpsLineKind::Section) {
      const SectionKey* s = FindSection(w[0]);
      // The set is written back with every entry in full: a file that would
      // then hold more rows than the parameter list could not be read again.
      writtenRows += s->nItems;
      if (s->sect == ReaxSection::Atom && counters[static_cast<int>(s->sect)] >= kMaxReaxAtomTypes)
        ReaxFileError(at, "More than" + FmtI(kMaxReaxAtomTypes, 4) + " atom types");
      if (writtenRows + nGen > MaxPar)
        ReaxFileError(at, "More than" + FmtI(MaxPar, 5) + " parameter rows when the entries are written in full");
      const int sect = static_cast<int>(s->sect);
      const EntryTally t = TallyOf(w);
      if (t.n >= 0) {
        if (declared[sect] >= 0 && t.n != declared[sect])
          ReaxFileError(at, "Entry" + Blank(t.k) + " of" + Blank(t.n) + " after entries of" + Blank(declared[sect]) +
                                " of its section");
        if (t.k != counters[sect] + 1 || t.k > t.n)
          ReaxFileError(at, "Entry" + Blank(t.k) + " of" + Blank(t.n) + " where entry" + Blank(counters[sect] + 1) +
                                " of its section was to come");
        declared[sect] = t.n;
      }
      curKey = s;
      curItems = t.items;
      lastRowWords = 5;
      cur = ReaxParDesc{};
      cur.iSect = s->sect;
      cur.iEntry = counters[sect]++;
      cur.nTyp = s->nTyp;
      for (int k = 0; k < s->nTyp; ++k) {
        cur.iTyp[k] = readInt(w[1 + k]);
        if (std::abs(static_cast<long long>(cur.iTyp[k])) > kMaxReaxAtomTypes)
          ReaxFileError(
              at, "Type number" + Blank(cur.iTyp[k]) + " beyond the" + FmtI(kMaxReaxAtomTypes, 4) + " atom types");
      }
      if (s->sect == ReaxSection::Atom) cur.iTyp[1] = LabelAtomicNumber(w[3]);
      cur.iItem = -1;
      continue;
    }

    const int parNo = static_cast<int>(f.ParDesc.size());
    if (parNo >= MaxPar) ReaxFileError(at, "More than" + FmtI(MaxPar, 5) + " parameter rows");
    if (cur.iSect == ReaxSection::GenPar && writtenRows + nGen + 1 > MaxPar)
      ReaxFileError(at, "More than" + FmtI(MaxPar, 5) + " parameter rows when the entries are written in full");
    ReaxParDesc d = cur;
    d.iItem = ++cur.iItem;
    lastRowWords = static_cast<int>(std::count_if(w.begin(), w.begin() + std::min<size_t>(w.size(), 5),
                                                  [](const std::string& word) { return !word.empty(); }));
    const double v = readReal(w[1]);
    d.iOpt = w[2].empty() ? 0 : w[2][0] == '=' ? 0 : w[2][0] == '$' ? 1 : readInt(w[2]);
    d.OptNo = d.iOpt >= 1 ? ++nOpt : 0;
    double lb = readReal(w[3]), ub = readReal(w[4]);
    if (fac > 1.0 && fac < 1000.0 && std::abs(lb - ub) >= 1e-8) {
      lb = std::min(v / fac, v * fac);
      ub = std::max(v / fac, v * fac);
    }
    if (d.iSect == ReaxSection::GenPar) ++nGen, nGenItems = std::max(nGenItems, d.iItem + 1);
    f.ParDesc.push_back(d);
    f.ParLine.push_back(at.lineNo);
    values.push_back(v);
    if (ip >= 0) {
      for (auto* c : {&pt.Par[ip], &pt.ParLb[ip], &pt.ParUb[ip]})
        if (static_cast<int>(c->size()) <= parNo) c->resize(parNo + 1, 0.0);
      if (static_cast<int>(pt.ParOpt[ip].size()) <= parNo) pt.ParOpt[ip].resize(parNo + 1, 0);
      pt.Par[ip][parNo] = v;
      pt.ParOpt[ip][parNo] = d.iOpt;
      pt.ParLb[ip][parNo] = lb;
      pt.ParUb[ip][parNo] = ub;
    }
  }

  // A file cut short: where the section lines count the items and entries
  // (as the writer writes them), its last row without its flag and bounds,
  // its last entry without all its items, or a section with fewer entries
  // than its lines say.
  const ReaxFileLine end{name, lastLineNo, lastLine};
  const std::string cut = "The file ends inside an entry (a truncated file): ";
  if (curItems >= 0 && lastRowWords < 5) ReaxFileError(end, cut + "its last row holds no flag and bounds");
  if (curKey && curItems > cur.iItem + 1)
    ReaxFileError(end, cut + "its last entry (" + curKey->key + ") holds" + Blank(cur.iItem + 1) + " of its" +
                           Blank(curItems) + " rows");
  for (const SectionKey& s : kSections) {
    const int sect = static_cast<int>(s.sect);
    if (declared[sect] > counters[sect])
      ReaxFileError(end, std::string("The file ends before its last entry (a truncated file): ") + s.key + " entries" +
                             Blank(counters[sect]) + " of" + Blank(declared[sect]));
  }

  f.NReaxPar = static_cast<int>(f.ParDesc.size());
  f.NReaxOpt = nOpt;
  ReaxParamSet& set = gReax.set;
  set = ReaxParamSet{};
  set.NReaxGen = nGen;
  set.GenExtra.assign(std::max(nGenItems - kReaxGenItems, 0), 0.0);
  set.Atom.resize(counters[static_cast<int>(ReaxSection::Atom)]);
  set.Bond.resize(counters[static_cast<int>(ReaxSection::Bond)]);
  set.Offd.resize(counters[static_cast<int>(ReaxSection::Offd)]);
  set.Angle.resize(counters[static_cast<int>(ReaxSection::Angle)]);
  set.Tors.resize(counters[static_cast<int>(ReaxSection::Tors)]);
  set.HB.resize(counters[static_cast<int>(ReaxSection::HBond)]);
  for (int k = 0; k < f.NReaxPar; ++k) StoreReaxRow(set, f.ParDesc[k], values[k]);
  ReaxPairParams(set);
}

}  // namespace torvan
