/*
 * Adds the ReaxFF energy to a running total and tells callers whether the built-in code supplies
 * it. EvalReax goes through the server layer, while ReaxBuiltInEnergy runs the built-in evaluation
 * directly. The predicates read the global potential table and server choice afresh at each call,
 * so their answers follow any change to either.
 */
#include "reaxff/potential.h"

#include <cmath>

#include "control/state.h"
#include "control/units.h"
#include "energy/potfamily.h"
#include "energy/server.h"
#include "energy/state.h"
#include "reaxff/reaxff.h"
#include "reaxff/reaxfiles.h"
#include "reaxff/state.h"

namespace torvan {

void EvalReax(int, PotEval& ev, double& F) { F += ServerTermEnergy(ServerTerm::Reax, ev); }

double ReaxBuiltInEnergy() {
  gEn.es.iNumer = 1;
  double E = 0.0;
  ReaxFFEnergy(E);
  // Parameters that give no finite energy are named at the first such
  // evaluation (the job report's closing warning lists the structures).
  ReaxParFiles& f = gReax.files;
  // Infinity counts as well as NaN, and E is returned unchanged either way.
  if (!std::isfinite(E) && !f.NaNEnergyWarned) {
    f.NaNEnergyWarned = true;
    WriteWarning(" WARNING! The ReaxFF energy of structure " + gCtl.store.Name(gCtl.store.istr) +
                 " is not a number: the parameters of " + f.ReaxParName + " give no finite energy.");
  }
  return E;
}

bool ReaxIsLastPotential() {
  const PotTypeInfo* t = FindPotType(gEn.pot.iPotTypeCur);
  return t && t->kind == PotKind::Reax;
}

std::string ReaxRowSource(int ip, int j) {
  const PotTable& pt = gEn.pot;
  const ReaxParFiles& f = gReax.files;
  const PotTypeInfo* t = ip >= 0 && ip < pt.NPot ? FindPotType(pt.PotDef_[ip].iPotType) : nullptr;
  // Both sizes are checked because j indexes ParDesc and ParLine alike.
  if (!t || t->kind != PotKind::Reax || ip != pt.iExtPot || f.ReaxParFormat != 1 || j < 0 ||
      j >= static_cast<int>(f.ParDesc.size()) || j >= static_cast<int>(f.ParLine.size()))
    return {};
  return ReaxRowName(gReax.set, f.ParDesc[j]) + ", line " + std::to_string(f.ParLine[j]) + " of " + f.ReaxRpsName;
}

bool ReaxBuiltInIsTheEnergy() {
  const PotTable& pt = gEn.pot;
  // Without the NPot test an empty table would pass the loop and give true.
  if (pt.NPot <= 0 || gEn.es.iServer != Server::BuiltIn) return false;
  for (int ip = 0; ip < pt.NPot; ++ip) {
    const PotTypeInfo* t = FindPotType(pt.PotDef_[ip].iPotType);
    if (!t || t->kind != PotKind::Reax) return false;
  }
  return true;
}

// Looks at iExtPotKind alone, so unlike ReaxBuiltInIsTheEnergy it can hold while the table has
// rows of other kinds.
bool BuiltInReaxEnergy() {
  const PotTypeInfo* t = FindPotType(gEn.pot.iExtPotKind);
  return t && t->kind == PotKind::Reax && gEn.es.iServer == Server::BuiltIn;
}

void ApplyReaxParamsForBuiltInServer() {
  if (ReaxIsLastPotential() && gEn.es.iServer == Server::BuiltIn) ApplyReaxParams();
}

}  // namespace torvan
