#include "control/state.h"

namespace torvan {

ControlState gCtl;

void ResetControlState() { gCtl = ControlState{}; }

void CurStructure::Resize(int n) {
  NAt = n;
  iZ.resize(n);
  Xyz.resize(3 * static_cast<size_t>(n));
  Mass.resize(n);
  AtomLbl.resize(n);
  Fix.resize(3 * static_cast<size_t>(n));
  if (Q.size() < static_cast<size_t>(n)) Q.resize(n);
}

void PbcBox::Set(const std::array<std::array<double, 2>, 3>& lim) {
  BoxLim = lim;
  for (int k = 0; k < 3; ++k) {
    BoxMin[k] = lim[k][0];
    BoxMax[k] = lim[k][1];
    BoxLen[k] = BoxMax[k] - BoxMin[k];
    BoxInv[k] = BoxLen[k] != 0.0 ? 1.0 / BoxLen[k] : 0.0;
    BoxHalf[k] = BoxLen[k] / 2.0;
  }
}

}  // namespace torvan
