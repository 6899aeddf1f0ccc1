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

void ApplyReaxParamsForBuiltInServer() {
  const PotTypeInfo* t = FindPotType(gEn.pot.iPotTypeCur);
  if (t && t->kind == PotKind::Reax && gEn.es.iServer == Server::BuiltIn) ApplyReaxParams();
}

}  // namespace torvan
