// Energy entries of the current structure and the dispatcher over the
// potential table.
#include "energy/energy.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "control/fortformat.h"
#include "control/optvec.h"
#include "control/state.h"
#include "control/stopsignal.h"
#include "control/text.h"
#include "control/units.h"
#include "energy/potential.h"
#include "energy/potfamily.h"
#include "energy/server.h"
#include "energy/state.h"

namespace torvan {
namespace {

bool UsesDistances(const PotTypeInfo* t) {
  return t && t->eval && (t->kind == PotKind::Builtin || t->kind == PotKind::NumericGrad);
}

// Sets up the distance work of one evaluation. With more than one potential
// that needs distances, every pair difference is computed once into the
// cache and shared; otherwise the single potential computes them itself.
void SetupGeometry(PotEval& ev, bool share) {
  const CurStructure& cs = gCtl.cur;
  const PbcBox& box = gCtl.box;
  EnergyWork& w = gEn.work;
  PairGeom& g = ev.g;
  g.NAt = cs.NAt;
  g.x = cs.Xyz.data();
  g.pbc = false;
  for (int k = 0; k < 3; ++k) {
    const bool on = box.lPbc[k];
    g.L[k] = on ? box.BoxLen[k] : 0.0;
    g.Li[k] = on ? box.BoxInv[k] : 0.0;
    g.pbc = g.pbc || on;
  }
  ev.iZ = cs.iZ.data();
  ev.w = &w;
  g.cached = false;
  if (!share) return;

  const int n = cs.NAt;
  const size_t npair = n > 1 ? PairGeom::Row(n) : 0;
  w.cdx.resize(npair);
  w.cdy.resize(npair);
  w.cdz.resize(npair);
  w.cr.resize(npair);
  double d2max = 0.0;
  for (int i = 1; i < n; ++i) {
    const size_t row = PairGeom::Row(i);
    for (int j = 0; j < i; ++j) {
      double dx, dy, dz;
      g.DiffDirect(i, j, dx, dy, dz);
      const double r2 = dx * dx + dy * dy + dz * dz;
      w.cdx[row + j] = dx;
      w.cdy[row + j] = dy;
      w.cdz[row + j] = dz;
      w.cr[row + j] = std::sqrt(r2);
      d2max = std::max(d2max, r2);
    }
  }
  g.cdx = w.cdx.data();
  g.cdy = w.cdy.data();
  g.cdz = w.cdz.data();
  g.cr = w.cr.data();
  g.cached = true;
  ev.diam2 = d2max;
  ev.diamDone = true;
}

// Largest squared distance of the structure, when no sweep measured it.
double Diameter2(const PairGeom& g) {
  double d2max = 0.0;
  for (int i = 1; i < g.NAt; ++i)
    for (int j = 0; j < i; ++j) {
      double dx, dy, dz;
      g.DiffDirect(i, j, dx, dy, dz);
      d2max = std::max(d2max, dx * dx + dy * dy + dz * dz);
    }
  return d2max;
}

// The largest interatomic distance from its square d2, also where the square
// overflows (a coordinate of 1e300): then from the distances themselves.
double DiameterOf(double d2, const PairGeom& g) {
  if (std::isfinite(d2)) return std::sqrt(d2);
  double dmax = 0.0;
  for (int i = 1; i < g.NAt; ++i)
    for (int j = 0; j < i; ++j) {
      double dx, dy, dz;
      g.DiffDirect(i, j, dx, dy, dz);
      dmax = std::max(dmax, std::hypot(dx, dy, dz));
    }
  return dmax;
}

// Distance within which potential ip takes its pairs: the switch radius of
// the switched angular types, the cut-off of the others; 0 for PGP, which
// takes every pair.
double PairReach(int ip, int iPotType) {
  const auto& cut = gEn.pot.PotCut[ip];
  switch (iPotType) {
    case 12:  // GA
    case 13:  // PAP5
      return std::max(cut[0], cut[1]);
    case 14:  // PGP
      return 0.0;
    default:
      return cut[0];
  }
}

// A periodic cell shorter than twice the reach of a built-in potential along
// an axis: a pair then meets more than one image of its partner within the
// reach and counts once, at the minimum image. Warned once per structure,
// for each such potential (ReaxFF checks its own cell).
void WarnShortCell() {
  StructureStore& store = gCtl.store;
  if (!store.HasCurrent()) return;
  StrRec& rec = store.s[store.istr].rec;
  if (rec.ShortCellWarned) return;
  const PbcBox& box = gCtl.box;
  const PotTable& pt = gEn.pot;
  for (int ip = 0; ip < pt.NPot; ++ip) {
    const int type = pt.PotDef_[ip].iPotType;
    if (!UsesDistances(FindPotType(type))) continue;
    const double reach = PairReach(ip, type);
    if (!(reach > 0.0)) continue;
    int k = -1;
    for (int a = 0; a < 3; ++a)
      if (box.ShortAlong(a, 2.0 * reach) && (k < 0 || box.BoxLen[a] < box.BoxLen[k])) k = a;
    if (k < 0) continue;
    rec.ShortCellWarned = true;
    auto len = [](double v) { return std::string(TrimLeft(FmtF(v, 14, 4))) + " A"; };
    const std::string msg =
        " WARNING! The periodic cell of structure " + store.Name(store.istr) + " is " + len(box.BoxLen[k]) +
        " long along " + "xyz"[k] + ", shorter than twice the cut-off (" + len(reach) + ") of the " +
        std::string(TrimRight(PotTypeName(type))) + " " + PotentialWhere(ip) +
        ": each pair counts once, at its minimum image; use a supercell of at least " + len(2.0 * reach) + ".";
    WriteWarning(msg, WarnAlso::StructureReport);
  }
}

[[noreturn]] void UnknownType(int iPotType) {
  FatalError("\n\n ERROR! Unknown potential type is encountered. Finishing. iPotType:" + FmtI(iPotType, 5));
}

// GradC around an energy server: the server's gradient (LAMMPS forces, when
// it writes them) is added to what the table has gathered.
class GradSave {
 public:
  GradSave() {
    EnergyWork& w = gEn.work;
    std::vector<double>& G = gEn.es.GradC;
    w.gradSave.assign(G.begin(), G.end());
    std::fill(G.begin(), G.end(), 0.0);
  }
  ~GradSave() {
    const std::vector<double>& s = gEn.work.gradSave;
    std::vector<double>& G = gEn.es.GradC;
    for (size_t k = 0; k < G.size() && k < s.size(); ++k) G[k] += s[k];
  }
};

}  // namespace

double ServerTermEnergy(ServerTerm term, PotEval& ev) {
  GradSave keep;
  return CurrentServer().evaluate(term, ev.n, ev.X);
}

void EvalEam(int, PotEval& ev, double& F) { F += ServerTermEnergy(ServerTerm::Eam, ev); }

void CalcEnergy(int n, double* X, double& F) {
  CheckStopSignal();
  VarsToGeometry(n, X);

  EnergyState& es = gEn.es;
  PotTable& pt = gEn.pot;
  EnergyWork& w = gEn.work;
  const CurStructure& cs = gCtl.cur;
  const int nat = cs.NAt;

  es.Erep = es.Eattr = es.Egauss = es.Epair = 0.0;
  F = 0.0;
  const StructureStore& store = gCtl.store;
  const bool scan = store.HasCurrent() && store.s[store.istr].rec.NScan > 0;
  es.GradC.assign(3 * static_cast<size_t>(nat), 0.0);
  if (es.iNumGrad == 0) es.StrDiam = 0.0;
  es.Eterm.assign(pt.NPot, 0.0);
  w.tripPot = -1;

  int nDist = 0;
  w.external = false;
  for (int ip = 0; ip < pt.NPot; ++ip) {
    const PotTypeInfo* t = FindPotType(pt.PotDef_[ip].iPotType);
    if (UsesDistances(t)) ++nDist;
    if (t && (t->kind == PotKind::Reax || t->kind == PotKind::Eam)) w.external = true;
  }
  // With Gaussian 09 as the server and no potential in the table, the
  // energy is Gaussian's (the built-in minimisers then use it).
  const bool g09Alone = G09GivesWholeEnergy();
  w.external = w.external || g09Alone;

  PotEval ev;
  SetupGeometry(ev, nDist > 1);
  if (ev.g.pbc && nDist > 0) WarnShortCell();
  ev.GradC = es.GradC.data();
  ev.scan = scan;
  ev.trackDiam = es.iNumGrad == 0;
  ev.n = n;
  ev.X = X;

  for (int ip = 0; ip < pt.NPot; ++ip) {
    const int type = pt.PotDef_[ip].iPotType;
    pt.iPotTypeCur = type;
    const PotTypeInfo* t = FindPotType(type);
    if (!t) UnknownType(type);
    double E = 0.0;
    switch (t->kind) {
      case PotKind::Builtin:
        ev.grad = es.iNumer == 0;
        t->eval(ip, ev, E);
        break;
      case PotKind::NumericGrad:
        es.iNumer = 1;
        ev.grad = false;
        t->eval(ip, ev, E);
        break;
      case PotKind::Reax:
      case PotKind::Eam:
        t->eval(ip, ev, E);
        ev.GradC = es.GradC.data();
        break;
      case PotKind::Nothing:
        break;
      case PotKind::Unknown:
        UnknownType(type);
    }
    es.Eterm[ip] = E;
    F += E;
  }
  if (g09Alone) F += ServerTermEnergy(ServerTerm::Reax, ev);

  if (es.iNumGrad == 0 && nat > 1) {
    es.StrDiam = DiameterOf(ev.diamDone ? ev.diam2 : Diameter2(ev.g), ev.g);
  }
}

bool G09GivesWholeEnergy() { return gEn.es.iServer == Server::Gaussian09 && gEn.pot.NPot == 0; }

void MeasureStructureDiameter() {
  PotEval ev;
  SetupGeometry(ev, false);
  gEn.es.StrDiam = ev.g.NAt > 1 ? DiameterOf(Diameter2(ev.g), ev.g) : 0.0;
}

void EvalOnePotential(int ip, bool grad, double& F, bool vector) {
  const PotTypeInfo* t = FindPotType(gEn.pot.PotDef_[ip].iPotType);
  if (!t || !t->eval) UnknownType(gEn.pot.PotDef_[ip].iPotType);
  std::vector<double>& GradC = gEn.es.GradC;
  GradC.resize(3 * static_cast<size_t>(gCtl.cur.NAt));
  gEn.work.tripPot = -1;
  PotEval ev;
  SetupGeometry(ev, false);
  ev.GradC = GradC.data();
  ev.grad = grad;
  ev.vector = vector;
  t->eval(ip, ev, F);
}

void CalcEnergyGrad(int n, double* X, double& F, double* G) {
  EnergyState& es = gEn.es;
  es.iNumGrad = 0;
  CalcEnergy(n, X, F);

  const CurStructure& cs = gCtl.cur;
  if (es.iNumer == 0 && cs.iOptCoord == Coord::Cartesian) {
    es.iGradMode = 1;
    const int n3 = 3 * cs.NAt;
    const double* gc = es.GradC.data();
    const uint8_t* fix = cs.Fix.data();
    if (!cs.AnyFixed()) {
      std::copy(gc, gc + std::max(n3, 0), G);
    } else {
      int m = 0;
      for (int i = 0; i < n3; ++i)
        if (!fix[i]) G[m++] = gc[i];
    }
    // The structure already holds the geometry of X unless an external
    // server has run.
    if (!gEn.work.external) return;
  } else {
    es.iGradMode = 2;
    if (n > 0) {
      int& iOutMode = gCtl.run.iOutMode;
      const int keepOut = iOutMode;
      iOutMode = 0;
      es.iNumGrad = 1;
      // Five-point central differences: 4n evaluations besides the one at
      // X, an error of order h^4 times the fifth derivative.
      std::vector<double>& Xw = gEn.work.Xw;
      Xw.assign(X, X + n);
      const double h = kNumGradStep;
      const double steps[4] = {h, -h, 2.0 * h, -2.0 * h};
      for (int j = 0; j < n; ++j) {
        const double x = Xw[j];
        double E[4];
        for (int k = 0; k < 4; ++k) {
          Xw[j] = x + steps[k];
          CalcEnergy(n, Xw.data(), E[k]);
        }
        Xw[j] = x;
        G[j] = (8.0 * (E[0] - E[1]) - (E[2] - E[3])) / (12.0 * h);
      }
      iOutMode = keepOut;
    }
  }
  es.iNumGrad = 0;
  VarsToGeometry(n, X);
}

}  // namespace torvan
