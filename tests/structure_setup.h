// The current structure of a one-structure run, set up without an input file.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "control/runstate.h"
#include "control/state.h"
#include "energy/elements.h"
#include "energy/state.h"
#include "localopt/state.h"

namespace torvan::testing_structure {

// Fresh run state; structure record 0 named name with the task and OptMaxCyc
// 100000; atoms of atomic numbers iZ at xyz, every coordinate free and
// Cartesian, masses mass (the element's when 0); an empty potential table,
// built-in energies with analytic gradients; no reports.
inline void LoadStructure(const std::string& name, const std::vector<int>& iZ, const std::vector<double>& xyz,
                          StrTask task, double mass = 0.0) {
  ResetRunState();
  auto& st = gCtl.store;
  st.s.resize(1);
  st.nstr = 1;
  st.istr = 0;
  st.s[0].StrName = name;
  st.rec().Task = task;
  st.rec().OptMaxCyc = 100000;
  const int nat = static_cast<int>(iZ.size());
  auto& cs = gCtl.cur;
  cs.Resize(nat);
  cs.NAtCell = nat;
  for (int i = 0; i < nat; ++i) {
    cs.iZ[i] = iZ[i];
    cs.Mass[i] = mass > 0.0 ? mass : AtomMass(iZ[i]);
    std::string sym = AtomSym(iZ[i]);
    sym.erase(std::remove(sym.begin(), sym.end(), ' '), sym.end());
    cs.AtomLbl[i] = sym + std::to_string(i + 1);
    cs.Q[i] = 0.0;
  }
  std::fill(cs.Xyz.begin(), cs.Xyz.end(), 0.0);
  std::copy(xyz.begin(), xyz.begin() + std::min(xyz.size(), cs.Xyz.size()), cs.Xyz.begin());
  std::fill(cs.Fix.begin(), cs.Fix.end(), 0);
  cs.iOptCoord = Coord::Cartesian;
  cs.iCoordType = Coord::Cartesian;
  gEn.es.iServer = Server::BuiltIn;
  gEn.es.iNumer = 0;
  gCtl.run.iOutMode = 0;
}

}  // namespace torvan::testing_structure
