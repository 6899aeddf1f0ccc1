// The steps of the built-in ReaxFF energy of the current structure. Each
// works on the context of one evaluation (reaxff/reaxcontext.h);
// ReaxFFEnergyOf makes it and runs them in order, ReaxFFEnergy (reaxff.h)
// on gReax.
#pragma once

#include <ostream>
#include <vector>

#include "control/state.h"
#include "reaxff/reaxcontext.h"
#include "reaxff/reaxparams.h"
#include "reaxff/state.h"

namespace torvan {

// The stored structure being computed (an empty one when there is none).
const StoredStructure& ReaxCurrentStored();

// Atoms (0-based, in order) whose coordinates X differ from the kept K, at
// most `most` of them.
void MovedAtoms(const double* X, const double* K, int n, int most, std::vector<int>& moved);
// Typing, distances, neighbour list and lists.
void ReaxAtomTypes(const ReaxContext& C);
void ReaxDistances(const ReaxContext& C);
void ReaxNeighborList(const ReaxContext& C);
void ReaxTopology(const ReaxContext& C);
void PrintNeighborList(const ReaxContext& C, std::ostream& os);
// Atom of an image-coded copy; img receives its image.
int SplitImageIndex(int ext, int& img);
// Image of a cell shift (three integers), -1 when it is not in the table.
int ImageOfShift(const ReaxContext& C, const int sh[3]);

// Pair bond radii of the atom types ti, tj: the means of the atoms' radii,
// each replaced by that of the first off-diagonal record of the pair where
// positive.
void ReaxBondRadii(const ReaxParamSet& P, int ti, int tj, double& r0s, double& r0p, double& r0pp);
// Distance from which the uncorrected bond order of the types ti, tj with
// the bond record `bond` stays below the cut-off (at most kMaxBondReach; 0
// without a record), kept in S for the parameters it was found with.
double BondOrderReach(ReaxEnergyState& S, const ReaxParamSet& P, int ti, int tj, int bond);
// 0 up to lo, 1 from hi on, rising smoothly in between (continuous up to
// the third derivative).
double RampUp(double x, double lo, double hi);
// RampUp with its slope in x.
double RampUp(double x, double lo, double hi, double& slope);
// Bond orders from which the angle, torsion, conjugation and coalition terms
// (kAngleBO) and the hydrogen bonds (kDonorBO) count a pair.
inline constexpr double kAngleBO = 0.001;
inline constexpr double kDonorBO = 0.01;
// The terms that take a finite value at those thresholds fade in below
// them, over kFadeWidth in ln(BO) times the share `onsetWidth` (5 % of the
// bond order); the valence-angle and torsion factors, which start linearly
// in BO - kAngleBO, round that kink over kKinkWidth kAngleBO about the
// threshold. The lists take the pairs from the lower end of the fade or the
// rounding on.
inline constexpr double kFadeWidth = 0.05;
inline constexpr double kKinkWidth = 0.1;
double ListFloor(const ReaxEnergyState& S, double threshold);
// 0 at and below threshold e^-(kFadeWidth share), 1 from the threshold on,
// rising in ln(bo) between (continuous up to the second derivative); its
// slope in bo. share 0: a plain threshold.
double FadeIn(double bo, double threshold, double share, double& slope);
// max(0, bo - kAngleBO) with its kink rounded over kKinkWidth share kAngleBO
// centred on the threshold: the slope rises monotonically from 0 to 1
// (continuous up to the second derivative), so that the rounding makes no
// stationary point where the plain kink has none; its slope in bo. share 0:
// the plain kink.
double SmoothKink(double bo, double share, double& slope);
// Lowest bond order at which SmoothKink is not 0.
double KinkFloor(double share);
// The tangent at the bond order x of a factor f with the slope df, and the
// factor on that tangent at the bond order x: f + df x0 ln(x / x0).
OnsetTangent Tangent(double x, double f, double df);
double OnTangent(const OnsetTangent& t, double x);
// Before the bond orders: outside a difference gradient the evaluation
// becomes the base point of the onsets; inside one each entry of the cell
// atoms finds its base entry.
void PrepareOnsets(const ReaxContext& C);
// The tangents of the two legs of valence angle k: outside a difference
// gradient new slots of the base point, inside one those of the same angle
// of the base (nullptr when the list has changed there).
OnsetTangent* AngleLegTangents(const ReaxContext& C, int k);
// After the bond orders of the base point: keeps them.
void KeepBaseBondOrders(const ReaxContext& C);
// The bond order by which the lists take entry e of a cell atom: inside a
// difference gradient that of its base entry, so that a displaced geometry
// has the base point's terms (their onsets on its tangents).
double ListBondOrder(const ReaxContext& C, int e);
// The tangent slot of onset kind of entry e of a cell atom at the base point
// (nullptr for an entry without a base entry).
OnsetTangent* EntryTangent(const ReaxContext& C, int e, OnsetKind kind);
// Onset factor at the bond order x by factor(x, slope), with its tangent
// slot t at the base point (nullptr: none): outside a difference gradient
// the slot keeps the tangent, inside one the factor is read on it.
template <class Factor>
double OnsetOnTangent(const ReaxContext& C, OnsetTangent* t, double x, const Factor& factor) {
  if (C.numGrad && t) return OnTangent(*t, x);
  double df = 0.0;
  const double f = factor(x, df);
  if (!C.numGrad && t) *t = Tangent(x, f, df);
  return f;
}
// OnsetOnTangent for onset kind of entry e of a cell atom.
template <class Factor>
double OnsetFactor(const ReaxContext& C, int e, OnsetKind kind, double x, const Factor& factor) {
  return OnsetOnTangent(C, EntryTangent(C, e, kind), x, factor);
}
// An onset alone of entry e of a cell atom at the bond order x by onset(x,
// slope): at the base point it keeps what a held evaluation reads (as it is
// for an entry without a base entry): the value LAMMPS has on the base's
// side of the threshold, 1 from the threshold on (the kink: above it) and 0
// below. A held Hessian so reads neither the fade nor the rounding, only
// the terms' own functions: read on its tangent a fade added its curvature
// (dimethyl carbonate's 325 cm-1 mode at 465 cm-1), and the rounding read
// as it is, or on its steep tangent, gave butanone's O...C at 0.001016 a
// C-H stretch of 4460 cm-1 where LAMMPS has 3470.
template <class Onset>
double HeldOnsetOf(const ReaxContext& C, int e, HeldOnset kind, double x, const Onset& onset) {
  ReaxEnergyState& S = C.S;
  const int b = S.held ? S.onsetOfBase[e] : -1;
  if (b >= 0) return OnTangent(S.onsetBase.held[static_cast<size_t>(kHeldKinds) * b + kind], x);
  double df = 0.0;
  const double f = onset(x, df);
  if (!C.numGrad && !S.held)
    S.onsetBase.held[static_cast<size_t>(kHeldKinds) * e + kind] =
        kind == kHeldKink   ? OnsetTangent{x, x > kAngleBO ? 1.0 : 0.0, 0.0}
        : kind == kHeldFade ? OnsetTangent{x, x >= kAngleBO ? 1.0 : 0.0, 0.0}
                            : Tangent(x, f, df);
  return f;
}
// Bond orders (uncorrected, corrected) and the per-atom sums.
void ReaxBondOrders(const ReaxContext& C);
// Bond, lone-pair, over- and undercoordination energies.
void ReaxBondAtomTerms(const ReaxContext& C);
// Valence-angle, penalty and coalition energies.
void ReaxAngleTerms(const ReaxContext& C);
// Torsion and conjugation energies.
void ReaxTorsionTerms(const ReaxContext& C);
// Hydrogen-bond energy, C2 and triple-bond corrections.
void ReaxHBondCorrTerms(const ReaxContext& C);

// Coulomb constant of the charge matrix, eV A (Ecoul uses kCoulomb).
inline constexpr double kEemCoulomb = 14.4;

// Taper polynomial of r for the upper radius swb; 0 from swb on.
double TaperPoly(double r, double swb);
// Charges by the structure's charge model (skipped during a difference
// gradient), then the van der Waals and Coulomb energies.
void ReaxChargeStep(const ReaxContext& C);
void ReaxNonBonded(const ReaxContext& C);

// Charge models: write Q of the current structure and return Epol.
void QEqCharges(const ReaxContext& C, double QTot, double& Epol);
void QEqFragCharges(const ReaxContext& C, int nfrag, std::vector<double>& QFrag, const std::vector<int>& iFrag,
                    double& Epol);
void ACKS2Charges(const ReaxContext& C, double QTot, double& Epol);

// The whole energy of the current structure with the set P.
void ReaxFFEnergyOf(ReaxState& R, double& E);

}  // namespace torvan
