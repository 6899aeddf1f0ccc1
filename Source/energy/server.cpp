// The table of energy servers.
#include "energy/server.h"

#include <array>

#include "control/state.h"
#include "energy/external.h"
#include "reaxff/potential.h"

namespace torvan {
namespace {

int CurrentStructureIndex() {
  const StructureStore& st = gCtl.store;
  return st.HasCurrent() ? st.istr : -1;
}

double BuiltInEvaluate(ServerTerm term, int, double*) {
  // EAM potentials are computed only by LAMMPS.
  return term == ServerTerm::Reax ? ReaxBuiltInEnergy() : 0.0;
}

double LammpsEvaluate(ServerTerm term, int, double*) {
  EnergyState& es = gEn.es;
  const CurStructure& cs = gCtl.cur;
  int mode = 1;
  if (cs.nCellVar > 0) {
    // The cell lengths are optimised by the numerical gradient of the
    // structure; ReaxFF through LAMMPS minimises the atoms in the cell.
    es.iNumer = 1;
    if (term == ServerTerm::Reax) mode = 0;
  } else if (term == ServerTerm::Reax) {
    es.iNumer = cs.iOptCoord == Coord::Cartesian ? 0 : 1;
  }
  // A minimisation leaves its geometry in Xyz; X stays.
  double E = 0.0;
  LammpsEnergy(mode, CurrentStructureIndex(), E);
  ++es.NLmpCalls;
  return E;
}

double Gaussian09Evaluate(ServerTerm term, int n, double* X) {
  if (term == ServerTerm::Eam) return LammpsEvaluate(term, n, X);
  // Gaussian 09 returns no gradient: numerical differences. An energy
  // evaluation keeps X and the geometry.
  gEn.es.iNumer = 1;
  double E = 0.0;
  G09Energy(CurrentStructureIndex(), E);
  return E;
}

// Gaussian's last geometry comes back in X; the mode is the template's
// business, and Gaussian counts no cycles here.
void Gaussian09Optimise(int, int istr, int n, double* X, double& E, double& Gnorm, double& GeoDiscr, int& ncyc) {
  RunG09(istr, n, X, E, Gnorm, GeoDiscr);
  ncyc = 0;
}

std::array<EnergyServer, 3>& Rows() {
  static std::array<EnergyServer, 3> rows = {{
      {Server::BuiltIn, " by TORVAN/ReaxFF program", " by TORVAN program", BuiltInEvaluate, nullptr, false},
      {Server::Lammps, " by LAMMPS external program", " by LAMMPS external program", LammpsEvaluate, GeoOptLammps,
       true},
      {Server::Gaussian09, nullptr, nullptr, Gaussian09Evaluate, Gaussian09Optimise, false},
  }};
  return rows;
}

}  // namespace

const EnergyServer& ServerRow(Server id) { return Rows()[static_cast<size_t>(Num(id))]; }

const EnergyServer& CurrentServer() { return ServerRow(gEn.es.iServer); }

ServerOverride::ServerOverride(const EnergyServer& row) : saved_(ServerRow(row.id)) {
  Rows()[static_cast<size_t>(Num(row.id))] = row;
}

ServerOverride::~ServerOverride() { Rows()[static_cast<size_t>(Num(saved_.id))] = saved_; }

}  // namespace torvan
