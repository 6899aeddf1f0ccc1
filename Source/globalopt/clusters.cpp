/*
 * Produces random starting coordinates in a box, in a spherical shell or on an FCC lattice, and
 * draws distinct members of a population. All of it consumes one stream of random numbers, so
 * changing the number or order of draws changes everything a search does afterwards.
 * FccFragmentCoords has to build its site list with mode 0 before another mode can pick from it,
 * and picking overwrites the coordinates of the current structure in gCtl. The index pickers share
 * DrawDistinct, which repeats a draw until the index is new. Loops that wait for a suitable draw
 * are bounded and end in FatalError.
 */
#include "globalopt/clusters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "control/constants.h"
#include "control/random.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/elements.h"
#include "energy/geometry.h"

namespace torvan {
namespace {

// Energies at or above this value count as failed and can not win a tournament.
constexpr double kBadF = 9.99999e104;
// Draws allowed for one slot of a picker before it gives up.
constexpr int kMaxSlotDraws = 100000;

// Uniform index INT(u*n) of 0..n-1.
int DrawIndex(int n) {
  const int k = static_cast<int>(Random01() * n);
  // The clamp covers a draw of exactly 1: with n = 5 it would give index 5, which becomes 4.
  return std::clamp(k, 0, n - 1);
}

bool InSlots(const int* slot, int count, int k) {
  for (int s = 0; s < count; ++s)
    if (slot[s] == k) return true;
  return false;
}

// A fresh index not among slot[0..count).
int DrawDistinct(int n, const int* slot, int count, const char* who) {
  // Each rejected index uses up a random number as well. count must be below n, otherwise no free
  // index exists and the run stops at the limit.
  for (int tries = 0; tries < kMaxSlotDraws; ++tries) {
    const int k = DrawIndex(n);
    if (!InSlots(slot, count, k)) return k;
  }
  FatalError(std::string(" ERROR! ") + who + ": no new distinct index of " + std::to_string(n) + " after " +
             std::to_string(kMaxSlotDraws) + " random draws; the random source gives no usable numbers.");
}

}  // namespace

void RandomBoxCoords(int add, double a, int n, double* X) {
  // Each value needs only its own draw, so drawing and applying in one pass
  // keeps the order of the draws.
  if (add == 0) {
    for (int k = 0; k < n; ++k) X[k] = (Random01() - 0.5) * 2.0 * a;
  } else {
    for (int k = 0; k < n; ++k) X[k] = X[k] + (Random01() - 0.5) * 2.0 * a;
  }
}

void FccFragmentCoords(int mode, int /*n*/, double* X, FccSiteList& fcc) {
  CurStructure& cs = gCtl.cur;
  const int nAt = cs.NAt;
  if (mode == 0) {
    double rsum = 0.0;
    for (int j = 0; j < nAt; ++j) rsum += AtomRad(cs.iZ[j]);
    const double Rm = nAt > 0 ? rsum / nAt : 0.0;
    // The factor is 2*sqrt(2), at which spheres of radius Rm touch along the face diagonal: Rm =
    // 1.25 gives a = 3.536 and a nearest distance of 2.5.
    const double a = 2.8284271247461903 * Rm;
    int m = static_cast<int>(std::cbrt(0.407 * nAt));
    // One step is enough to get more sites than atoms. For 13 atoms the cube root 1.74 is cut to
    // 1, 4 sites are too few, and m = 2 gives 32; for 100 atoms m = 3 already gives 108.
    if (4 * m * m * m <= nAt) ++m;
    const int nSites = 4 * m * m * m;
    if (nSites > FccSiteList::kMaxSites)
      FatalError(" ERROR! FCC fragment: " + std::to_string(nSites) + " lattice sites needed, at most " +
                 std::to_string(FccSiteList::kMaxSites) + " are kept.");
    fcc.site.resize(3 * static_cast<size_t>(nSites));
    fcc.flag.resize(nSites);
    static constexpr double basis[4][3] = {{0.0, 0.0, 0.0}, {0.5, 0.5, 0.0}, {0.0, 0.5, 0.5}, {0.5, 0.0, 0.5}};
    int s = 0;
    for (int iz = 0; iz < m; ++iz)
      for (int iy = 0; iy < m; ++iy)
        for (int ix = 0; ix < m; ++ix)
          for (const auto& b : basis) {
            fcc.site[3 * s] = (ix + b[0]) * a;
            fcc.site[3 * s + 1] = (iy + b[1]) * a;
            fcc.site[3 * s + 2] = (iz + b[2]) * a;
            ++s;
          }
    fcc.nSites = nSites;
    return;
  }

  const int nSites = fcc.nSites;
  // Catches a list that was not built, with 0 sites, and one too small for the current structure,
  // in which the draw loop below could not find enough free sites.
  if (nSites <= nAt)
    FatalError(" ERROR! FCC fragment: the site list (" + std::to_string(nSites) + " sites) does not fit " +
               std::to_string(nAt) + " atoms; it is built for the current structure first.");
  std::fill(fcc.flag.begin(), fcc.flag.begin() + nSites, 0);
  int count = 0;
  const long long maxDraws = 1000LL * nSites + 100000LL;
  for (long long draws = 0; count < nAt; ++draws) {
    if (draws >= maxDraws)
      FatalError(" ERROR! FCC fragment: no free lattice site drawn after " + std::to_string(maxDraws) +
                 " random draws; the random source gives no usable numbers.");
    const double u = Random01();
    // NINT(u*(nSites-1) + 1), 1-based; halves round away from zero.
    const int s1 = static_cast<int>(std::floor(u * (nSites - 1) + 1.0 + 0.5));
    const int s = std::clamp(s1, 1, nSites) - 1;
    if (fcc.flag[s] == 0) {
      fcc.flag[s] = 1;
      ++count;
    }
  }
  int j = 0;
  for (int s = 0; s < nSites && j < nAt; ++s) {
    if (fcc.flag[s] == 0) continue;
    cs.Xyz[3 * j] = fcc.site[3 * s];
    cs.Xyz[3 * j + 1] = fcc.site[3 * s + 1];
    cs.Xyz[3 * j + 2] = fcc.site[3 * s + 2];
    ++j;
  }
  Unit(kStructureReport) << '\n';
  double com[3], tot = 0.0;
  // The centring acts on the structure itself, so cs.Xyz and X hold the same centred coordinates
  // on return.
  CenterOfMassShift(1, nAt, cs.Xyz.data(), cs.Mass.data(), com, tot);
  CopyCoords(nAt, cs.Xyz.data(), 3 * nAt, X);
}

void SphericCoords(double* X) {
  const CurStructure& cs = gCtl.cur;
  if (cs.NAt < 1) return;
  const double A = gCtl.abc.ScoutAmpl;
  const double rmin = 2.0 * AtomRad(cs.iZ[0]);
  constexpr double deg = kDegToRad;
  for (int k = 0; k < cs.NAt; ++k) {
    // Separate statements fix the order of the three draws; within one expression C++ would leave
    // it open.
    const double u1 = Random01();
    const double u2 = Random01();
    const double u3 = Random01();
    // u1 = 0 gives rmin and u1 = 1 gives A: with A = 8, rmin = 2.5 and u1 = 0.5 the radius is
    // 5.25.
    const double r = u1 * (A - rmin) + rmin;
    const double theta = 180.0 * u2 * deg;
    const double phi = 360.0 * u3 * deg;
    X[3 * k] = r * std::sin(theta) * std::cos(phi);
    X[3 * k + 1] = r * std::sin(theta) * std::sin(phi);
    X[3 * k + 2] = r * std::cos(theta);
  }
}

void CopyCoords(int nAt, const double* src, int /*n*/, double* dst) {
  if (nAt > 0) std::copy(src, src + 3 * nAt, dst);
}

void PickThreePartners(int n, int i, int& j1, int& j2, int& j3) {
  if (n < 4)
    FatalError(" ERROR! Three distinct partners besides source " + std::to_string(i + 1) + " need at least 4 " +
               "food sources, the population has " + std::to_string(n) + ".");
  // Putting i into slot 0 makes DrawDistinct exclude it along with the partners already drawn.
  int slot[4] = {i, -1, -1, -1};
  for (int s = 1; s <= 3; ++s) slot[s] = DrawDistinct(n, slot, s, "PickThreePartners");
  j1 = slot[1];
  j2 = slot[2];
  j3 = slot[3];
}

void TournamentSelect5(int n, const double* E, int& iWin, int& j1, int& j2, int& j3, int& j4) {
  if (n < 5)
    FatalError(" ERROR! The tournament of 5 distinct food sources needs at least 5 sources, the population has " +
               std::to_string(n) + ".");
  bool anyValid = false;
  // A NaN energy fails this comparison and so counts as failed.
  for (int k = 0; k < n && !anyValid; ++k) anyValid = E[k] < kBadF;
  if (!anyValid) FatalError(" ERROR! TournamentSelect5: no food source has an energy below 9.99999E+104 (all failed).");
  // With one valid source among n a round contains it with probability 5/n.
  const long long maxRounds = 1000LL + 200LL * n;
  int slot[5];
  for (long long round = 0; round < maxRounds; ++round) {
    double best = kBadF;
    int w = -1;
    for (int s = 0; s < 5; ++s) {
      const int k = DrawDistinct(n, slot, s, "TournamentSelect5");
      slot[s] = k;
      // The comparison must come before best is lowered. Being strict, it leaves the earlier of
      // two equal energies as the winner.
      if (E[k] < best) w = s;
      best = std::min(best, E[k]);
    }
    if (w < 0) continue;
    iWin = slot[w];
    // The last slot fills the winner's place so that the others stand in slots 0 to 3. With slots
    // 7, 2, 9, 4, 0 and w = 1 the winner is 2 and the others are 7, 0, 9, 4.
    if (w != 4) slot[w] = slot[4];
    j1 = slot[0];
    j2 = slot[1];
    j3 = slot[2];
    j4 = slot[3];
    return;
  }
  FatalError(" ERROR! TournamentSelect5: no drawn set of 5 sources held an energy below 9.99999E+104 in " +
             std::to_string(maxRounds) + " rounds.");
}

}  // namespace torvan
