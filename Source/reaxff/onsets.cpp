// The onsets of the bonded ReaxFF terms while a difference gradient is
// taken.
//
// The coalition, conjugation, penalty and H-bond terms of a pair fade in
// below their thresholds, the valence-angle and torsion factors round their
// kinks just above, and a small bond order can change by a large share of
// itself within 1e-3 A: that
// of a 1-3 carbon pair, damped by exp(-pboc3 Delta1boc), by 8 % per 1e-3 A of
// a neighbouring C=O stretch. The onsets are then features narrower than the
// five-point stencil (+-3e-4 A), which read them with errors of several
// kcal/mol/A. The displaced geometries of a difference gradient therefore
// take each onset factor on its tangent at the base point, f0 + f0' (x - x0)
// in the factor's own variable x (a bond order, smooth in the coordinates),
// and list the pairs by the base point's bond orders. Their energies agree
// with the true ones to first order, so the difference is the derivative at
// the base point, whatever the width of the onset.
//
// While a Hessian is taken (holdOnsets Stencil) its base point is the
// base, and every geometry of its stencil, each gradient's own
// displacements too, takes each fade and kink rounding at LAMMPS' value on
// the base's side of its threshold (0 or 1) and the upper part of the sigma
// rise plain (HeldOnsetOf, HeldSigma), times the terms' functions as they
// are: the Hessian reads the force field's curvature without that of the
// fades and roundings. The thresholds' branch of an optimisation
// (holdOnsets Thresholds) holds them so too, over a wider reach, with the
// sigma rise as it is.
#include <algorithm>
#include <cmath>

#include "control/state.h"
#include "reaxff/reaxenergy.h"

namespace torvan {
namespace {

// Largest distance of an atom from its base position at which a displaced
// geometry still takes the base point's tangents (those of a difference
// gradient lie within 2 kNumGradStep).
constexpr double kOnsetBaseReach = 0.02;
// The same for a Hessian's stencil (two of its steps and a gradient's), and
// for the thresholds' branch that an optimisation follows (its line searches'
// steps).
constexpr double kHeldReach = 0.05;
constexpr double kThresholdsReach = 0.2;

// Whether the current geometry is a displacement of the kept base: same
// atoms, types and periodic axes, every atom within kOnsetBaseReach of its
// base position (across the cell faces of the periodic axes).
bool NearBase(const ReaxContext& C, double reach) {
  const ReaxEnergyState::OnsetBase& B = C.S.onsetBase;
  const int n = C.NAt;
  if (!B.valid || static_cast<int>(B.Xyz.size()) != 3 * n || B.types != C.type || B.pbc != C.box.lPbc) return false;
  const double* X = C.cs.Xyz.data();
  for (int i = 0; i < 3 * n; ++i) {
    const int k = i % 3;
    double d = X[i] - B.Xyz[i];
    if (C.box.lPbc[k] && C.box.BoxLen[k] > 0.0) d -= C.box.BoxLen[k] * std::nearbyint(d / C.box.BoxLen[k]);
    if (!(std::fabs(d) <= reach)) return false;
  }
  return true;
}

}  // namespace

double ListFloor(const ReaxEnergyState& S, double threshold) {
  const double fade = threshold * std::exp(-kFadeWidth * S.onsetWidth);
  return threshold == kAngleBO ? std::min(fade, KinkFloor(S.onsetWidth)) : fade;
}

double FadeIn(double bo, double threshold, double share, double& slope) {
  slope = 0.0;
  if (bo >= threshold) return 1.0;
  const double w = kFadeWidth * share;
  if (!(w > 0.0) || !(bo > 0.0)) return 0.0;
  const double t = 1.0 + std::log(bo / threshold) / w;
  if (t <= 0.0) return 0.0;
  const double u = t * (1.0 - t);
  slope = 30.0 * u * u / (w * bo);
  return t * t * t * (10.0 + t * (6.0 * t - 15.0));
}

double SmoothKink(double bo, double share, double& slope) {
  const double x = bo - kAngleBO, d = kKinkWidth * kAngleBO * share;
  if (x >= 0.5 * d) return slope = 1.0, x;
  slope = 0.0;
  if (x <= -0.5 * d) return 0.0;  // also d 0 below the threshold
  const double t = (x + 0.5 * d) / d, t3 = t * t * t;
  slope = t3 * (10.0 + t * (6.0 * t - 15.0));
  return d * t3 * t * (2.5 + t * (t - 3.0));
}

double KinkFloor(double share) { return kAngleBO * (1.0 - 0.5 * kKinkWidth * share); }

OnsetTangent Tangent(double x, double f, double df) {
  if (df == 0.0 || !(x > 0.0)) return {x, f, 0.0};
  return {x, f, df * x};
}

double OnTangent(const OnsetTangent& t, double x) {
  if (t.df == 0.0) return t.f;
  return x > 0.0 ? t.f + t.df * std::log(x / t.x) : t.f;
}

void PrepareOnsets(const ReaxContext& C) {
  ReaxEnergyState& S = C.S;
  ReaxEnergyState::OnsetBase& B = S.onsetBase;
  const int n = C.NAt;
  const int ne = S.Nbr1[n];
  const double* Pc = S.copyXyz.data();
  const double heldReach = S.holdOnsets == OnsetHold::Thresholds ? kThresholdsReach : kHeldReach;
  S.held = S.holdOnsets != OnsetHold::None && B.valid && NearBase(C, heldReach);
  if (!C.numGrad && !S.held) {
    // This evaluation is the base: each entry keeps its neighbour's atom and
    // offset, the onsets their tangents as they are computed.
    B.valid = true;
    B.Xyz.assign(C.cs.Xyz.begin(), C.cs.Xyz.begin() + 3 * n);
    B.types = C.type;
    B.pbc = C.box.lPbc;
    B.start.assign(S.Nbr1.begin(), S.Nbr1.begin() + n + 1);
    B.atom.resize(ne);
    B.offset.resize(3 * static_cast<size_t>(ne));
    B.tangent.assign(static_cast<size_t>(ne) * kOnsetKinds, OnsetTangent{});
    B.held.assign(static_cast<size_t>(ne) * kHeldKinds, OnsetTangent{});
    S.onsetOfBase.resize(ne);
    for (int e = 0; e < ne; ++e) {
      const ReaxNbr& nb = S.Nbr2[e];
      B.atom[e] = nb.j % n;
      for (int k = 0; k < 3; ++k) B.offset[3 * e + k] = Pc[3 * nb.j + k] - Pc[3 * nb.i + k];
      S.onsetOfBase[e] = e;
    }
    return;
  }
  // A displaced geometry: each entry finds the base entry of its centre with
  // the same neighbour atom and offset (the one at its own place first).
  S.onsetOfBase.assign(ne, -1);
  const double reach = S.held ? heldReach : kOnsetBaseReach;
  if (!S.held && !NearBase(C, reach)) return;
  const double reach2 = 4.0 * reach * reach;
  for (int i = 0; i < n; ++i) {
    const int b0 = B.start[i], b1 = B.start[i + 1];
    for (int e = S.Nbr1[i]; e < S.Nbr1[i + 1]; ++e) {
      const ReaxNbr& nb = S.Nbr2[e];
      const int atom = nb.j % n;
      double v[3];
      for (int k = 0; k < 3; ++k) v[k] = Pc[3 * nb.j + k] - Pc[3 * nb.i + k];
      auto same = [&](int b) {
        if (B.atom[b] != atom) return false;
        double d2 = 0.0;
        for (int k = 0; k < 3; ++k) d2 += (v[k] - B.offset[3 * b + k]) * (v[k] - B.offset[3 * b + k]);
        return d2 <= reach2;
      };
      const int guess = b0 + (e - S.Nbr1[i]);
      if (guess < b1 && same(guess)) {
        S.onsetOfBase[e] = guess;
        continue;
      }
      for (int b = b0; b < b1; ++b)
        if (same(b)) {
          S.onsetOfBase[e] = b;
          break;
        }
    }
  }
}

OnsetTangent* AngleLegTangents(const ReaxContext& C, int k) {
  ReaxEnergyState& S = C.S;
  std::vector<ReaxEnergyState::OnsetBase::Angle>& base = S.onsetBase.angles;
  const ReaxAngleEl& an = S.AngleList[k];
  if (!C.numGrad) {
    base.push_back({an.t, an.e1, an.e2, {}});
    return base.back().leg;
  }
  // The base angle at the same place in the list, when it is this one.
  const int b1 = S.onsetOfBase[an.e1], b2 = S.onsetOfBase[an.e2];
  if (b1 < 0 || b2 < 0 || k >= static_cast<int>(base.size())) return nullptr;
  ReaxEnergyState::OnsetBase::Angle& b = base[k];
  return b.t == an.t && b.e1 == b1 && b.e2 == b2 ? b.leg : nullptr;
}

void KeepBaseBondOrders(const ReaxContext& C) {
  if (C.numGrad || C.S.held) return;
  ReaxEnergyState& S = C.S;
  const int ne = S.Nbr1[C.NAt];
  S.onsetBase.bo.resize(ne);
  for (int e = 0; e < ne; ++e) S.onsetBase.bo[e] = S.Nbr2[e].BO;
}

double ListBondOrder(const ReaxContext& C, int e) {
  const ReaxEnergyState& S = C.S;
  if ((C.numGrad || S.held) && e < static_cast<int>(S.onsetOfBase.size())) {
    const int b = S.onsetOfBase[e];
    if (b >= 0 && b < static_cast<int>(S.onsetBase.bo.size())) return S.onsetBase.bo[b];
  }
  return S.Nbr2[e].BO;
}

OnsetTangent* EntryTangent(const ReaxContext& C, int e, OnsetKind kind) {
  ReaxEnergyState& S = C.S;
  const int b = e < static_cast<int>(S.onsetOfBase.size()) ? S.onsetOfBase[e] : -1;
  return b >= 0 ? &S.onsetBase.tangent[static_cast<size_t>(b) * kOnsetKinds + kind] : nullptr;
}

}  // namespace torvan
