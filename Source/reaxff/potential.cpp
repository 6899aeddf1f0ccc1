#include "reaxff/potential.h"

#include "energy/potfamily.h"
#include "energy/server.h"
#include "energy/state.h"
#include "reaxff/reaxff.h"

namespace torvan {

void EvalReax(int, PotEval& ev, double& F) { F += ServerTermEnergy(ServerTerm::Reax, ev); }

double ReaxBuiltInEnergy() {
  gEn.es.iNumer = 1;
  double E = 0.0;
  ReaxFFEnergy(E);
  return E;
}

bool ReaxIsLastPotential() {
  const PotTypeInfo* t = FindPotType(gEn.pot.iPotTypeCur);
  return t && t->kind == PotKind::Reax;
}

void ApplyReaxParamsForBuiltInServer() {
  if (ReaxIsLastPotential() && gEn.es.iServer == Server::BuiltIn) ApplyReaxParams();
}

}  // namespace torvan
