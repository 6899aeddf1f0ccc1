// Storing sectioned-file rows into the ReaxFF parameter set, the pair tables,
// and the copy of the REAX potential's parameter list into the set.
#include "reaxff/reaxparams.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "energy/elements.h"
#include "energy/state.h"
#include "reaxff/reaxff.h"
#include "reaxff/state.h"

namespace torvan {
// Numbers outside 1..MaxElem and the dummy-atom symbols all become "X ", so a caller gets a usable
// symbol for any z.
std::string ReaxSymbolOfZ(int z) {
  if (z < 1 || z > MaxElem) return "X ";
  const char* s = AtomSym(z);
  if (!std::strcmp(s, "Du") || !std::strcmp(s, "DU") || !std::strcmp(s, "XX") || !std::strcmp(s, "Xx")) return "X ";
  return s;
}

// The type number `it` counts from 1 while set.Atom is indexed from 0, so type 1 reads Atom[0]; a
// number outside the table gives "X ".
std::string ReaxTypeSymbol(const ReaxParamSet& set, int it) {
  if (it < 1 || it > static_cast<int>(set.Atom.size())) return "X ";
  return set.Atom[it - 1].Symbol;
}

namespace {

template <class Rec, size_t N>
void StoreIn(std::vector<Rec>& recs, const std::array<double Rec::*, N>& items, const ReaxParDesc& d, double v) {
  // A descriptor whose entry lies outside the table is ignored, so the records must be sized
  // before their rows are stored.
  if (d.iEntry < 0 || d.iEntry >= static_cast<int>(recs.size())) return;
  Rec& r = recs[d.iEntry];
  // Only the row of item 0 carries the types into the record; rows of later items change their own
  // value alone.
  if (d.iItem == 0) SetReaxTypes(r, d.iTyp);
  if (d.iItem >= 0 && d.iItem < static_cast<int>(N)) r.*items[d.iItem] = v;
}

}  // namespace

// For an atom record the second type number is the atomic number, from which the symbol is
// derived.
void SetReaxTypes(ReaxAtom& r, const std::array<int, 4>& t) { r.Symbol = ReaxSymbolOfZ(t[1]); }

void StoreReaxRow(ReaxParamSet& set, const ReaxParDesc& d, double v) {
  switch (d.iSect) {
    case ReaxSection::GenPar:
      // General items beyond the named ones continue in GenExtra: item kReaxGenItems goes to
      // GenExtra[0], the next to GenExtra[1].
      if (d.iItem >= 0 && d.iItem < kReaxGenItems)
        set.Gen.*kReaxGenItem[d.iItem] = v;
      else if (d.iItem >= kReaxGenItems && d.iItem - kReaxGenItems < static_cast<int>(set.GenExtra.size()))
        set.GenExtra[d.iItem - kReaxGenItems] = v;
      break;
    case ReaxSection::Atom:
      StoreIn(set.Atom, kReaxAtomItem, d, v);
      break;
    case ReaxSection::Bond:
      StoreIn(set.Bond, kReaxBondItem, d, v);
      break;
    case ReaxSection::Offd:
      StoreIn(set.Offd, kReaxOffdItem, d, v);
      break;
    case ReaxSection::Angle:
      StoreIn(set.Angle, kReaxAngleItem, d, v);
      break;
    case ReaxSection::Tors:
      StoreIn(set.Tors, kReaxTorsItem, d, v);
      break;
    case ReaxSection::HBond:
      StoreIn(set.HB, kReaxHBItem, d, v);
      break;
    case ReaxSection::None:
      break;
  }
}

void ReaxPairParams(ReaxParamSet& set) {
  ReaxPair& p = set.Pair;
  const int n = static_cast<int>(set.Atom.size());
  p.N = n;
  const size_t nn = static_cast<size_t>(n) * n;
  for (auto* t : {&p.PairRvdW, &p.PairDij, &p.PairAlfa, &p.PairGamma, &p.PairGammaW}) t->resize(nn);
  for (int j = 0; j < n; ++j) {
    const ReaxAtom& b = set.Atom[j];
    for (int i = 0; i < n; ++i) {
      const ReaxAtom& a = set.Atom[i];
      const int ij = p.Idx(i, j);
      // Twice the geometric mean: radii 1 and 4 give 2 * sqrt(4) = 4, and two equal radii R give
      // 2R.
      p.PairRvdW[ij] = 2.0 * std::sqrt(a.RvdW * b.RvdW);
      p.PairDij[ij] = std::sqrt(a.Dij * b.Dij);
      p.PairAlfa[ij] = std::sqrt(a.alfa * b.alfa);
      const double g = a.gamma * b.gamma;
      // The product to the power -3/2: gammas 1 and 4 give 1 / (4 * 2) = 0.125.
      p.PairGamma[ij] = 1.0 / (g * std::sqrt(g));
      p.PairGammaW[ij] = std::sqrt(a.gammaw * b.gammaw);
    }
  }
  // Off-diagonal entries override both places of their pair, in entry order.
  for (const ReaxOffd& o : set.Offd) {
    if (o.it1 < 1 || o.it1 > n || o.it2 < 1 || o.it2 > n) continue;
    // Writing both orders keeps the tables symmetric; with duplicate records the last one wins.
    // The two gamma tables keep their atom-based values.
    for (const int ij : {p.Idx(o.it1 - 1, o.it2 - 1), p.Idx(o.it2 - 1, o.it1 - 1)}) {
      p.PairRvdW[ij] = 2.0 * o.RvdW;
      p.PairDij[ij] = o.Dij;
      p.PairAlfa[ij] = o.alfa;
    }
  }
}

void ApplyReaxParams() {
  const ReaxParFiles& f = gReax.files;
  const int ip = gEn.pot.iExtPot;
  if (f.NReaxPar < 1 || ip < 0) return;
  const std::vector<double>& par = gEn.pot.Par[ip];
  // Row k pairs descriptor k with parameter k, so the shortest of the three lengths bounds the
  // copy.
  const int n = std::min({f.NReaxPar, static_cast<int>(f.ParDesc.size()), static_cast<int>(par.size())});
  for (int k = 0; k < n; ++k) StoreReaxRow(gReax.set, f.ParDesc[k], par[k]);
  // The pair tables are derived from the atom and off-diagonal records, so they are rebuilt only
  // after the last row is stored.
  ReaxPairParams(gReax.set);
}

}  // namespace torvan
