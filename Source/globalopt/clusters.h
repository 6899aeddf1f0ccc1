// Starting-cluster generators of the global searches and the random index
// pickers of the ABC methods. Every random number comes from Random01
// (control/random.h), drawn in the order documented per routine.
//
// Indices are 0-based: a drawn index is INT(u*n), in 0..n-1.
#pragma once

#include <cstddef>
#include <vector>

namespace torvan {

// add == 0: X[k] = (u_k - 0.5)*2a, a cube of half edge a around the origin;
// otherwise X[k] += (u_k - 0.5)*2a. Draws n numbers first, in order.
void RandomBoxCoords(int add, double a, int n, double* X);

// FCC lattice sites of a search, built once and picked from for every new
// cluster; the search owns it.
struct FccSiteList {
  static constexpr int kMaxSites = 3000;
  std::vector<double> site;  // x, y, z of site s at 3*s
  std::vector<int> flag;     // picked in the current draw
  int nSites = 0;
  const double* Site(int s) const { return &site[3 * static_cast<size_t>(s)]; }
};

// mode 0: builds the FCC site list for the current structure (mean atomic
// radius, 4m^3 sites, more than NAt); mode 1: picks NAt distinct sites at
// random into Xyz (site order), writes an empty line on unit 6, centres Xyz
// on its mass-weighted centre and copies the 3*NAt coordinates into X.
// n is not used.
void FccFragmentCoords(int mode, int n, double* X, FccSiteList& fcc);

// NAt random points in the shell between 2*AtomRad(iZ[0]) and ScoutAmpl
// (polar angle uniform in degrees); not centred.
void SphericCoords(double* X);

// dst[0 .. 3*nAt) := src[0 .. 3*nAt); n is not used.
void CopyCoords(int nAt, const double* src, int n, double* dst);

// Three distinct indices of 0..n-1, none equal to i. Needs n >= 4; a source
// that keeps giving taken indices stops the run after a bounded number of
// draws.
void PickThreePartners(int n, int i, int& j1, int& j2, int& j3);

// Five distinct indices of 0..n-1; iWin is the one with the lowest E (the
// earliest drawn among equals), j1..j4 the other four. Drawn sets without an
// energy below 9.99999e104 are drawn again. Needs n >= 5 and one E below
// 9.99999e104; stops the run with a message otherwise or after a bounded
// number of draws.
void TournamentSelect5(int n, const double* E, int& iWin, int& j1, int& j2, int& j3, int& j4);

}  // namespace torvan
