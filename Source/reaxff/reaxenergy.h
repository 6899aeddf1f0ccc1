// The steps of the built-in ReaxFF energy of the current structure. Each
// works on a parameter set and the energy state; ReaxFFEnergy (reaxff.h)
// runs them in order on the run-wide set.
#pragma once

#include <ostream>
#include <vector>

#include "control/state.h"
#include "reaxff/energystate.h"
#include "reaxff/reaxparams.h"

namespace torvan {

// The stored structure being computed (an empty one when there is none).
const StoredStructure& ReaxCurrentStored();

// Typing, distances, neighbour list and lists.
void ReaxAtomTypes(const ReaxParamSet& P, ReaxEnergyState& S);
void ReaxDistances(const ReaxParamSet& P, ReaxEnergyState& S);
void ReaxNeighborList(const ReaxParamSet& P, ReaxEnergyState& S);
void ReaxTopology(const ReaxParamSet& P, ReaxEnergyState& S);
void PrintNeighborList(const ReaxEnergyState& S, std::ostream& os);
// Atom of an image-coded copy; img receives its image.
int SplitImageIndex(const ReaxEnergyState& S, int ext, int& img);
// Image of a cell shift (three integers), -1 when it is not in the table.
int ImageOfShift(const ReaxEnergyState& S, const int sh[3]);

// Pair bond radii of the atom types ti, tj: the means of the atoms' radii,
// each replaced by that of the first off-diagonal record of the pair where
// positive.
void ReaxBondRadii(const ReaxParamSet& P, int ti, int tj, double& r0s, double& r0p, double& r0pp);
// Bond orders (uncorrected, corrected) and the per-atom sums.
void ReaxBondOrders(const ReaxParamSet& P, ReaxEnergyState& S);
// Bond, lone-pair, over- and undercoordination energies.
void ReaxBondAtomTerms(const ReaxParamSet& P, ReaxEnergyState& S);
// Valence-angle, penalty and coalition energies.
void ReaxAngleTerms(const ReaxParamSet& P, ReaxEnergyState& S);
// Torsion and conjugation energies.
void ReaxTorsionTerms(const ReaxParamSet& P, ReaxEnergyState& S);
// Hydrogen-bond energy, C2 and triple-bond corrections.
void ReaxHBondCorrTerms(const ReaxParamSet& P, ReaxEnergyState& S);

// Taper polynomial of r for the upper radius swb; 0 from swb on.
double TaperPoly(double r, double swb);
// Charges by the structure's charge model (skipped during a difference
// gradient), then the van der Waals and Coulomb energies.
void ReaxChargeStep(const ReaxParamSet& P, ReaxEnergyState& S);
void ReaxNonBonded(const ReaxParamSet& P, ReaxEnergyState& S);

// Charge models: write Q of the current structure and return Epol.
void QEqCharges(const ReaxParamSet& P, ReaxEnergyState& S, double QTot, double& Epol);
void QEqFragCharges(const ReaxParamSet& P, ReaxEnergyState& S, int nfrag, std::vector<double>& QFrag,
                    const std::vector<int>& iFrag, double& Epol);
void ACKS2Charges(const ReaxParamSet& P, ReaxEnergyState& S, double QTot, double& Epol);

// The whole energy of the current structure with the set P.
void ReaxFFEnergyOf(const ReaxParamSet& P, ReaxEnergyState& S, double& E);

}  // namespace torvan
