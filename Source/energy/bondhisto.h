// Bond-length (mode 1) and valence-angle (mode 2) histograms of the current structure.
#pragma once

namespace torvan {

void BondAngleHistograms(int iunit, int mode, double x);

}  // namespace torvan
