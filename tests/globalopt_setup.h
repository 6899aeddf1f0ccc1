// Set-up of an argon Lennard-Jones cluster (epsilon 1, sigma 3.4 Angstrom)
// for the global-search tests and benchmarks, without an input file.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "control/state.h"
#include "energy/state.h"
#include "localopt/state.h"

namespace torvan::testing_lj {

constexpr double kArMass = 39.948;
constexpr double kSigma = 3.4;

// Known global minima of LJn in units of epsilon, n = 2..38 (0 where not used).
inline double KnownMinimum(int n) {
  static const double e[] = {0,          0,          -1.0,       -3.0,       -6.0,       -9.103852,  -12.712062,
                             -16.505384, -19.821489, -24.113360, -28.422532, -32.765970, -37.967600, -44.326801,
                             -47.845157, -52.322627, -56.815742, -61.317995, -66.530949, -72.659782, -77.177043,
                             -81.684571, -86.809782, -92.844472, -97.348815, -102.372663, -108.315616, -112.873584,
                             -117.822402, -123.587371, -128.286571, -133.586422, -139.635524, -144.842719,
                             -150.044528, -155.756643, -161.825363, -167.033672, -173.928427};
  return (n >= 0 && n <= 38) ? e[n] : 0.0;
}

// One stored and current structure of nat argon atoms (all free, Cartesian,
// task FOPT) at the given coordinates (zeros when xyz is empty), the LJ
// potential in the table, the job input name jobInp.
inline void SetUpArgon(int nat, const std::vector<double>& xyz, const std::string& jobInp) {
  ResetControlState();
  ResetEnergyState();
  ResetLocalOptState();
  auto& st = gCtl.store;
  st.s.resize(1);
  st.nstr = 1;
  st.istr = 0;
  StoredStructure& s = st.s[0];
  s.StrName = "AR" + std::to_string(nat);
  s.StrNAt = nat;
  s.StrZ.assign(nat, 18);
  s.StrXyz.assign(3 * nat, 0.0);
  s.rec.Task = 1;
  s.rec.OptMaxCyc = 100000;
  s.rec.OptCoord = 0;
  auto& cs = gCtl.cur;
  cs.Resize(nat);
  cs.NAtCell = nat;
  for (int i = 0; i < nat; ++i) {
    cs.iZ[i] = 18;
    cs.Mass[i] = kArMass;
    cs.AtomLbl[i] = "Ar" + std::to_string(i + 1);
  }
  std::fill(cs.Xyz.begin(), cs.Xyz.end(), 0.0);
  if (!xyz.empty()) std::copy(xyz.begin(), xyz.end(), cs.Xyz.begin());
  std::fill(cs.Fix.begin(), cs.Fix.end(), 0);
  cs.iOptCoord = 0;
  cs.iCoordType = 0;
  auto& pt = gEn.pot;
  pt.NPot = 1;
  pt.PotDef_[0].iPotType = 3;
  pt.PotDef_[0].iPotAtoms = {18, 18, 0, 0};
  pt.PotDef_[0].NumPar = 2;
  pt.Par[0] = {1.0, kSigma};
  pt.ParOpt[0] = {0, 0};
  pt.PotCut[0] = {0.0, 0.0, 0.0, 0.0};
  gEn.es.iServer = 0;
  gEn.es.iNumer = 0;
  gCtl.run.iOutMode = 0;
  gCtl.run.iTask = 2;
  gCtl.run.iGeoOptMethod = 2;
  gCtl.files.InName = jobInp;
  gCtl.files.RunID = "261215-101010-123456";
}

}  // namespace torvan::testing_lj
