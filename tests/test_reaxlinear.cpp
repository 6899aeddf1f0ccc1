// The torsion and conjugation terms of the built-in ReaxFF through a linear
// angle: the chains over it stay listed, so the energy is continuous there
// and changes as LAMMPS' does; a little off linear the difference gradient
// is the derivative.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "control/state.h"
#include "energy/energy.h"
#include "energy/state.h"
#include "reax_setup.h"

namespace torvan {
namespace {

using namespace testing_reax;

const std::vector<int> kAlleneZ = {6, 6, 6, 1, 1, 1, 1};
// C=C=C exactly linear; the second C is moved off the line below.
std::vector<double> Allene(double x2, double z2) {
  return {0, 0, 0, x2, 0, z2, 0.01, 0, -1.31, 0.93, 0, 1.85, -0.93, 0, 1.85, 0, 0.93, -1.85, 0, -0.93, -1.85};
}
const std::vector<int> kAcetyleneZ = {6, 6, 1, 1};
// H-C-C-H along z, the two H atoms moved off the axis by d along x and y.
std::vector<double> Acetylene(double d) { return {0, 0, 0.6, 0, 0, -0.6, d, 0, 1.66, 0, d, -1.66}; }

// Energy from the linear geometry to one off it, against LAMMPS' REAXFF
// (QEq to 1e-10): the same torsions are listed and the energy changes as
// LAMMPS' does, by the slope of the torsion terms' sines (a cone).
TEST(ReaxLinearAngles, EnergyThroughTheLinearGeometryChangesAsLammps) {
  TORVAN_NEED_CHO();
  struct Case {
    const char* name;
    std::vector<int> Z;
    std::vector<double> linear, off;
    double lammps;  // LAMMPS' E(off) - E(linear), kcal/mol
  };
  const Case cases[] = {
      {"allene, C2 1e-5 A off the line", kAlleneZ, Allene(-0.009999417317, 1.30992366857),
       Allene(-0.009989417609, 1.309923744904), -810.1867112609 + 810.1868085081},
      {"allene, C2 2e-6 A off the line", kAlleneZ, Allene(-0.009999417317, 1.30992366857),
       Allene(-0.009997417376, 1.309923683837), -810.1867890729 + 810.1868085081},
      {"acetylene, both H 1e-5 A off the axis", kAcetyleneZ, Acetylene(0.0), Acetylene(1e-5),
       -473.8167062521 + 473.8167062715},
      {"acetylene, both H 1e-3 A off the axis", kAcetyleneZ, Acetylene(0.0), Acetylene(1e-3),
       -473.8165122564 + 473.8167062715},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadCho();
    SetMolecule(c.Z, c.linear);
    const double e0 = Energy().Esystem;
    const size_t n0 = gReax.energy.TorsList.size();
    SetMolecule(c.Z, c.off);
    const double e1 = Energy().Esystem;
    EXPECT_EQ(gReax.energy.TorsList.size(), n0);
    EXPECT_NEAR(e1 - e0, c.lammps, 2e-6);
  }
}

// Allene with its C=C=C bent by 0.02 A: the five-point gradient of an
// optimisation against the Richardson extrapolation of central differences
// (steps 2e-5 and 1e-5 A, charges solved at every geometry). Closer to the
// linear geometry the stencil meets the cone at its tip.
TEST(ReaxLinearAngles, FivePointGradientIsTheDerivativeNearLinear) {
  TORVAN_NEED_CHO();
  LoadCho();
  const std::vector<double> x = Allene(0.02, 1.31);
  SetMolecule(kAlleneZ, x);
  gEn.pot.NPot = 1;
  gEn.pot.PotDef_[0].iPotType = 4;
  gEn.es.iServer = Server::BuiltIn;
  const int n = static_cast<int>(x.size());
  std::vector<double> X = x, G(n);
  double F = 0.0;
  CalcEnergyGrad(n, X.data(), F, G.data());
  auto solved = [](std::vector<double> y) {
    gCtl.cur.Xyz = y;
    gEn.es.iNumGrad = 0;
    return Energy().Esystem;
  };
  for (int k = 0; k < n; ++k) {
    auto central = [&](double h) {
      std::vector<double> y = x;
      y[k] += h;
      const double ep = solved(y);
      y[k] -= 2.0 * h;
      return (ep - solved(y)) / (2.0 * h);
    };
    const double h = 2e-5, derivative = (4.0 * central(0.5 * h) - central(h)) / 3.0;
    EXPECT_NEAR(G[k], derivative, 2e-5) << "coordinate " << k + 1;
  }
}

}  // namespace
}  // namespace torvan
