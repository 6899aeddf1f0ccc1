// Rows of the cluster-growth table.
#include <algorithm>
#include <cmath>

#include "control/fortformat.h"
#include "control/state.h"
#include "control/units.h"
#include "globalopt/globalopt.h"

namespace torvan {

void WriteGrowthRow(int iWithD2E, int iunit, int i) {
  if (gCtl.run.iPrint <= 0) return;
  const StructureStore& store = gCtl.store;
  const int nstr = std::min<int>(store.nstr, static_cast<int>(store.s.size()));
  if (i < 0 || i >= nstr) return;
  const StoredStructure& cur = store.s[i];
  const StoredStructure& prev = store.s[i > 0 ? i - 1 : i];
  const StrRec& r = cur.rec;
  const double E = r.OptEnergy;
  const double dE = E - prev.rec.OptEnergy;
  const double dEa = r.Ea - prev.rec.Ea;
  const double nInv3 = std::pow(static_cast<double>(cur.StrNAt), -1.0 / 3.0);
  std::vector<FArg> args = {i + 1, cur.StrNAt, nInv3,          E,        r.OptGnorm, r.OptCyc, r.GOcyc,
                            r.NimFreq, r.IrcNimFreqFwd, r.IrcNimFreqRev, r.Ea, dE, dEa};
  if (iWithD2E == 1) {
    double d2E = 0.0;
    if (i > 0 && i < nstr - 1) d2E = (store.s[i + 1].rec.OptEnergy - E) - E + prev.rec.OptEnergy;
    args.emplace_back(d2E);
  }
  FWrite(Unit(iunit), "(2I5,F13.7,F15.4,F10.5,2I5,3X,3I3,4F15.4)", args);
}

void PrintGrowthRow(int istr, int iunit) { WriteGrowthRow(1, iunit, istr); }

}  // namespace torvan
