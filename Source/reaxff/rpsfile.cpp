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
};

// Tested in this order against the first word of a line.
constexpr SectionKey kSections[] = {
    {"*GENPAR", ReaxSection::GenPar, 0}, {"*ATOM", ReaxSection::Atom, 1},     {"*BOND", ReaxSection::Bond, 2},
    {"*OFFDIAG", ReaxSection::Offd, 2},  {"*ANGLE", ReaxSection::Angle, 3},   {"*TORSION", ReaxSection::Tors, 4},
    {"*HBOND", ReaxSection::HBond, 3}};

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

}  // namespace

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
  int nSections = 0;
  f.ParDesc.clear();
  std::string line;
  std::vector<std::string> w;
  while (in.ReadLine(line)) {
    if (line.size() > static_cast<size_t>(LineLen)) line.resize(LineLen);
    const ReaxFileLine at{name, static_cast<int>(in.Position()), line};
    const std::string t = LeftAdjust(line);
    if (t.empty() || t[0] == '!') continue;
    SplitWords(t, LineLen, w);
    auto readInt = [&](const std::string& word) {
      int v = 0;
      if (!TryREADI(word, v)) ReaxFileError(at, "Read error: an integer expected, found \"" + word + "\"");
      return v;
    };
    auto readReal = [&](const std::string& word) {
      double x = 0.0;
      if (!TryStrToReal(word, x)) ReaxFileError(at, "Read error: a decimal number expected, found \"" + word + "\"");
      return x;
    };

    if (const SectionKey* s = FindSection(w[0])) {
      // Entries beyond what the parameter list can fill (atom types: full
      // entries of 32 rows) would only grow the tables.
      if (++nSections > MaxPar) ReaxFileError(at, "More than" + FmtI(MaxPar, 5) + " entries");
      if (s->sect == ReaxSection::Atom && counters[static_cast<int>(s->sect)] >= kMaxReaxAtomTypes)
        ReaxFileError(at, "More than" + FmtI(kMaxReaxAtomTypes, 4) + " atom types");
      cur = ReaxParDesc{};
      cur.iSect = s->sect;
      cur.iEntry = counters[static_cast<int>(s->sect)]++;
      cur.nTyp = s->nTyp;
      for (int k = 0; k < s->nTyp; ++k) cur.iTyp[k] = readInt(w[1 + k]);
      if (s->sect == ReaxSection::Atom) cur.iTyp[1] = LabelAtomicNumber(w[3]);
      cur.iItem = -1;
      continue;
    }

    const int parNo = static_cast<int>(f.ParDesc.size());
    if (parNo >= MaxPar)
      ReaxFileError(at, "More than" + FmtI(MaxPar, 5) + " parameter rows");
    ReaxParDesc d = cur;
    d.iItem = ++cur.iItem;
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
