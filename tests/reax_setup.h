// The ReaxFF force field ffield.reax.cho (Debian's lammps-data) loaded into
// the run-wide set, and molecules as the current structure, for the tests
// of the built-in ReaxFF energy.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "control/runstate.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/elements.h"
#include "energy/state.h"
#include "reaxff/reaxenergy.h"
#include "reaxff/reaxfiles.h"
#include "reaxff/state.h"

namespace torvan::testing_reax {

inline const std::string kChoFile = "/usr/share/lammps/potentials/ffield.reax.cho";
inline const std::string kRdxFile = "/usr/share/lammps/potentials/ffield.reax.rdx";

inline bool HaveCho() { return std::filesystem::exists(kChoFile); }

#define TORVAN_NEED_CHO()                                                                     \
  do {                                                                                        \
    if (!::torvan::testing_reax::HaveCho())                                                   \
      GTEST_SKIP() << ::torvan::testing_reax::kChoFile << " not found (install lammps-data)"; \
  } while (0)

// Fresh run state with ffield.reax.cho as the ReaxFF set and one structure
// record (EEM, neutral); nothing printed.
inline void LoadCho() {
  ResetRunState();
  OpenUnit(6, "/dev/null");
  ReadReaxRPM(kChoFile, gReax.set);
  auto& st = gCtl.store;
  st.s.resize(1);
  st.nstr = 1;
  st.istr = 0;
  gCtl.run.iOutMode = 0;
  gCtl.run.iPrintLevel = 0;
}

// The molecule (atomic numbers, x y z per atom) as the current structure;
// box > 0 makes it a periodic cube [0, box] on the three axes.
inline void SetMolecule(const std::vector<int>& Z, const std::vector<double>& xyz, double box = 0.0) {
  CurStructure& c = gCtl.cur;
  const int n = static_cast<int>(Z.size());
  c.Resize(n);
  c.NAtCell = n;
  c.iZ = Z;
  c.Xyz = xyz;
  c.Q.assign(std::max(n, 1), 0.0);
  std::fill(c.Fix.begin(), c.Fix.end(), 0);
  c.iOptCoord = Coord::Cartesian;
  c.iCoordType = Coord::Cartesian;
  StoredStructure& s = gCtl.store.s[0];
  s.StrNAt = n;
  s.StrZ = Z;
  s.StrXyz = xyz;
  s.StrQ.assign(n, 0.0);
  s.StrFrag.assign(n, 0);
  if (box > 0.0) {
    gCtl.box.Set({{{0.0, box}, {0.0, box}, {0.0, box}}});
    gCtl.box.lPbc = {true, true, true};
  } else {
    gCtl.box = PbcBox{};
  }
}

inline void SetChargeModel(int model, double charge = 0.0) {
  StrRec& r = gCtl.store.s[0].rec;
  r.ChargeModel = model;
  r.MolCharge = charge;
}

// The run-wide set as the one potential of the energy table, computed by
// the built-in code as a job's REAX block has it, and the masses of the
// current structure's atoms Z.
inline void UseBuiltInReax(const std::vector<int>& Z) {
  gEn.pot.NPot = 1;
  gEn.pot.PotDef_[0].iPotType = 4;
  gEn.pot.iExtPotKind = 4;  // as the reader of a REAX block sets it
  gEn.es.iServer = Server::BuiltIn;
  gCtl.cur.Mass.resize(Z.size());
  for (size_t i = 0; i < Z.size(); ++i) gCtl.cur.Mass[i] = AtomMass(Z[i]);
}

// Energy of the current structure with the run-wide set.
inline const ReaxTerms& Energy() {
  double E = 0.0;
  ReaxFFEnergyOf(gReax, E);
  return gReax.energy.terms;
}

// A C/H/O molecule from "El x y z" lines: atomic numbers and coordinates.
struct Atoms {
  std::vector<int> Z;
  std::vector<double> xyz;
};

inline Atoms ParseAtoms(const std::string& text) {
  Atoms a;
  std::istringstream in(text);
  std::string el;
  double x, y, z;
  while (in >> el >> x >> y >> z) {
    a.Z.push_back(el == "C" ? 6 : el == "O" ? 8 : 1);
    a.xyz.insert(a.xyz.end(), {x, y, z});
  }
  return a;
}

// The water molecule of the reference comparisons (O, H, H).
inline const std::vector<int> kWaterZ = {8, 1, 1};
inline const std::vector<double> kWaterXyz = {-0.3088757355, 0.0,          -0.2390709305, -0.3088757355, 0.0,
                                              0.7181290695,  0.6177514710, 0.0,           -0.4790581389};

}  // namespace torvan::testing_reax
