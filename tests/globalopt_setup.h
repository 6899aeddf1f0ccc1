// Set-up of an argon Lennard-Jones cluster (epsilon 1, sigma 3.4 Angstrom)
// for the global-search tests and benchmarks, without an input file.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "control/state.h"
#include "energy/state.h"
#include "lj_cluster.h"
#include "localopt/state.h"

namespace torvan::testing_lj {

constexpr double kSigma = 3.4;

// Known global minima of LJn in units of epsilon, n = 2..38 (0 where not used).
inline double KnownMinimum(int n) {
  static const double e[] = {0,           0,           -1.0,        -3.0,        -6.0,        -9.103852,   -12.712062,
                             -16.505384,  -19.821489,  -24.113360,  -28.422532,  -32.765970,  -37.967600,  -44.326801,
                             -47.845157,  -52.322627,  -56.815742,  -61.317995,  -66.530949,  -72.659782,  -77.177043,
                             -81.684571,  -86.809782,  -92.844472,  -97.348815,  -102.372663, -108.315616, -112.873584,
                             -117.822402, -123.587371, -128.286571, -133.586422, -139.635524, -144.842719, -150.044528,
                             -155.756643, -161.825363, -167.033672, -173.928427};
  return (n >= 0 && n <= 38) ? e[n] : 0.0;
}

// One stored and current structure of nat argon atoms (all free, Cartesian,
// task FOPT) at the given coordinates (zeros when xyz is empty), the LJ
// potential in the table, the job input name jobInp.
inline void SetUpArgon(int nat, const std::vector<double>& xyz, const std::string& jobInp) {
  LoadLJCluster(nat, xyz, kSigma);
  StoredStructure& s = gCtl.store.s[0];
  s.StrName = "AR" + std::to_string(nat);
  s.StrNAt = nat;
  s.StrZ.assign(nat, 18);
  s.StrXyz.assign(3 * nat, 0.0);
  s.rec.OptCoord = Coord::Cartesian;
  gCtl.run.iTask = RunTask::GeoOpt;
  gCtl.run.iGeoOptMethod = GeoOptMethod::ABC;
  gCtl.files.InName = jobInp;
  gCtl.files.RunID = "261215-101010-123456";
}

}  // namespace torvan::testing_lj
