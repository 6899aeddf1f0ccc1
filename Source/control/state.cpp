/*
 * Defines the one run-wide control state and the operations that keep its parts consistent. A
 * reset replaces the whole state at once, StartPass clears per-pass results of the stored
 * structures while it carries their not-a-number marks over, and the box fields are derived
 * together from one set of limits.
 */
#include "control/state.h"

#include <algorithm>
#include <cstring>

#include "control/text.h"

namespace torvan {

ControlState gCtl;

void ResetControlState() { gCtl = ControlState{}; }

std::string StructureStore::Name(int i) const {
  if (i < 0 || i >= static_cast<int>(s.size())) return {};
  return std::string(TrimRight(s[i].StrName));
}

void StructureStore::StartPass() {
  for (StoredStructure& st : s) {
    StrRec& r = st.rec;
    r.NaNEarlier = r.NaNEarlier || r.NaNResult;
    r.NaNResult = false;
    r.nShortOpt = 0;
    r.ShortGnorm = 0.0;
    r.ShortCause.clear();
    r.nRiseOpt = 0;
    r.RiseStart = r.RiseEnd = 0.0;
    r.IrcImEnds.clear();
    r.IrcCutEnds.clear();
    r.IrcPointLimit = r.IrcZeroStep = false;
    r.IrcNotDown.clear();
  }
}

void CurStructure::Resize(int n) {
  NAt = n;
  iZ.resize(n);
  Xyz.resize(3 * static_cast<size_t>(n));
  Mass.resize(n);
  AtomLbl.resize(n);
  Fix.resize(3 * static_cast<size_t>(n));
  // Q only grows, so a smaller structure keeps the run-wide charges behind its own atoms.
  if (Q.size() < static_cast<size_t>(n)) Q.resize(n);
}

bool CurStructure::AnyFixed() const {
  const int n = std::min(3 * NAt, static_cast<int>(Fix.size()));
  const uint8_t* f = Fix.data();
  uint64_t acc = 0;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, f + i, 8);
    acc |= w;
  }
  for (; i < n; ++i) acc |= f[i];
  return acc != 0;
}

void PbcBox::Set(const std::array<std::array<double, 2>, 3>& lim) {
  BoxLim = lim;
  for (int k = 0; k < 3; ++k) {
    BoxMin[k] = lim[k][0];
    BoxMax[k] = lim[k][1];
    BoxLen[k] = BoxMax[k] - BoxMin[k];
    // An axis of zero length gets the inverse 0 instead of a division by zero.
    BoxInv[k] = BoxLen[k] != 0.0 ? 1.0 / BoxLen[k] : 0.0;
    BoxHalf[k] = BoxLen[k] / 2.0;
  }
}

}  // namespace torvan
