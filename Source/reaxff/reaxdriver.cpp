// The built-in ReaxFF energy of the current structure: the order of its
// steps, the debug level, the totals and the heat of formation.
#include <algorithm>
#include <cmath>

#include "control/fortformat.h"
#include "control/state.h"
#include "control/units.h"
#include "energy/geometry.h"
#include "energy/state.h"
#include "reaxff/reaxenergy.h"
#include "reaxff/reaxff.h"
#include "reaxff/state.h"

namespace torvan {

const StoredStructure& ReaxCurrentStored() {
  static const StoredStructure none;
  const StructureStore& st = gCtl.store;
  return st.istr >= 0 && st.istr < static_cast<int>(st.s.size()) ? st.s[st.istr] : none;
}

namespace {

// Along the periodic axes the atoms of the current structure are moved into
// the cell [BoxMin, BoxMin + BoxLen) for one evaluation, so that every image
// of an atom gives the same lists and energy; the coordinates are restored
// afterwards.
class WrappedIntoCell {
 public:
  explicit WrappedIntoCell(std::vector<double>& keep) : keep_(keep) {
    CurStructure& cs = gCtl.cur;
    const PbcBox& box = gCtl.box;
    const int n = cs.NAt;
    bool any = false;
    for (int i = 0; i < n && !any; ++i)
      for (int k = 0; k < 3; ++k)
        if (box.lPbc[k] && !(cs.Xyz[3 * i + k] >= box.BoxMin[k] && cs.Xyz[3 * i + k] < box.BoxMin[k] + box.BoxLen[k]))
          any = true;
    if (!any) return;
    keep_.assign(cs.Xyz.begin(), cs.Xyz.begin() + 3 * n);
    active_ = true;
    for (int i = 0; i < n; ++i)
      for (int k = 0; k < 3; ++k) {
        const double L = box.BoxLen[k], lo = box.BoxMin[k];
        double& x = cs.Xyz[3 * i + k];
        if (!box.lPbc[k] || !(L > 0.0) || !std::isfinite(x)) continue;
        // The exact remainder first, so that a far image keeps its place.
        double r = std::fmod(x, L);
        r -= L * std::floor((r - lo) / L);
        if (!(r >= lo && r < lo + L)) r = lo;
        x = r;
      }
  }
  ~WrappedIntoCell() {
    if (active_) std::copy(keep_.begin(), keep_.end(), gCtl.cur.Xyz.begin());
  }
  WrappedIntoCell(const WrappedIntoCell&) = delete;
  WrappedIntoCell& operator=(const WrappedIntoCell&) = delete;

 private:
  std::vector<double>& keep_;
  bool active_ = false;
};

}  // namespace

ReaxContext MakeReaxContext(ReaxState& R) {
  CurStructure& cs = gCtl.cur;
  const RunControl& run = gCtl.run;
  const bool numGrad = gEn.es.iNumGrad != 0;
  R.energy.holdOnsets = gEn.es.holdOnsets;
  return ReaxContext{R,
                     R.set,
                     R.energy,
                     R.energy.terms,
                     R.iReaxType,
                     R.ImgShift,
                     cs,
                     gCtl.box,
                     ReaxCurrentStored(),
                     cs.NAt,
                     gCtl.store.istr,
                     numGrad,
                     R.energy.ReaxDebugLevel > 1,
                     run.iPrintLevel > 0 && !numGrad,
                     run.iOutMode,
                     run.iPrintLevel,
                     gCtl.phys,
                     Console()};
}

void ReaxFFEnergyOf(ReaxState& R, double& E) {
  ReaxEnergyState& S = R.energy;
  const WrappedIntoCell wrapped(S.wrapKeep);
  S.ReaxDebugLevel = gEn.es.iNumGrad > 0 ? 0 : (gCtl.run.iPrintLevel >= 2 ? 2 : 1);
  const ReaxContext C = MakeReaxContext(R);
  const auto steps = [&C] {
    ReaxAtomTypes(C);
    ReaxDistances(C);
    ReaxBondOrders(C);
    ReaxTopology(C);
    ReaxBondAtomTerms(C);
    ReaxAngleTerms(C);
    ReaxTorsionTerms(C);
    ReaxHBondCorrTerms(C);
    ReaxChargeStep(C);
    ReaxNonBonded(C);
  };
  steps();
  // On the thresholds' branch an evaluation beyond the reach of the base
  // point becomes the base; it is then taken again, held there.
  if (S.holdOnsets == OnsetHold::Thresholds && !C.numGrad && !S.held) steps();

  ReaxTerms& T = C.T;
  T.Epol = S.Epol;
  T.Esystem = T.Ebond + T.Elp + T.Eover + T.Eunder + T.Eval + T.Epen + T.Ecoa + T.Etors + T.Econj + T.Ehbond + T.Ec2 +
              T.Etrip + T.Evdw + T.Ecoul + T.Epol;
  E = T.Esystem;

  if (C.debug) {
    std::ostream& os = C.os;
    const char* labels[] = {
        " Ebond   =", " Elp     =", " Eover   =", " Eunder  =", " Eval    =", " Epen    =", " Ecoa    =", " Ec2     =",
        " Etrip   =", " Etors   =", " Econj   =", " Ehbond  =", " Evdw    =", " Ecoul   =", " Epol    ="};
    const double values[] = {T.Ebond, T.Elp,   T.Eover, T.Eunder, T.Eval, T.Epen,  T.Ecoa, T.Ec2,
                             T.Etrip, T.Etors, T.Econj, T.Ehbond, T.Evdw, T.Ecoul, T.Epol};
    os << '\n';
    for (int k = 0; k < 15; ++k) FWrite(os, "(A,F20.5)", {labels[k], values[k]});
    os << '\n';
    FWrite(os, "(A,F20.5)", {" Esystem =", T.Esystem});
    double heat = 0.0;
    for (int i = 0; i < C.NAt; ++i) heat += C.P.Atom[C.type[i]].HeatIncrement;
    const double thermal = 2.36980788647741;
    os << '\n';
    FWrite(os, "(A,F20.5)", {" Sum of heat increments=", heat});
    FWrite(os, "(A,F20.5)", {" Thermal energy 4RT    =", thermal});
    FWrite(os, "(A,F20.5)", {" Heat of Formation     =", T.Esystem + heat + thermal});
  }
}

namespace {
// The atomic numbers of the atom types that the typing assigned.
void NoteAtomicNumbers() {
  for (int n = 0; n < gCtl.cur.NAt; ++n) gReax.set.Atom[gReax.iReaxType[n]].AtNum = gCtl.cur.iZ[n];
}
}  // namespace

void ReaxFFEnergy(double& E) {
  ReaxFFEnergyOf(gReax, E);
  NoteAtomicNumbers();
}

void ReaxAtomTypes() {
  ReaxAtomTypes(MakeReaxContext(gReax));
  NoteAtomicNumbers();
}

void ImageCoordsEntry(int ext, int& iat, int& img, double& x, double& y, double& z) {
  iat = SplitImageIndex(ext, img);
  double p[3];
  ImageCoords(ext, gReax.ImgShift.data(), p);
  x = p[0];
  y = p[1];
  z = p[2];
}

}  // namespace torvan
