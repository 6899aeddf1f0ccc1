// State of the built-in ReaxFF energy: the periodic images, the neighbour
// list with its bond orders, the lists of bonds, angles, torsions and
// hydrogen bonds, the per-atom quantities and the energy terms of the last
// evaluation. The atom types and the image shifts are in ReaxState
// (reaxff/state.h), which the rest of the program reads.
//
// Atom copies are image-coded, 0-based: ext = img*NAt + iat, image img
// shifted by ImgShift[3*img + k] cell lengths (image 0 = the structure).
// Record numbers (ibondtyp, list types) are 0-based indices into the
// parameter set's vectors, -1 for none.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "energy/onsethold.h"

namespace torvan {

// One neighbour entry: centre i, neighbour j.
struct ReaxNbr {
  int i = 0, j = 0;
  int ibondtyp = -1;  // first ReaxBond record of the two types
  int iBO = 0;        // 1 when the pair counts as a bond
  int iPerm = -1;     // earlier entry describing the same bond
  double r = 0.0;
  double BO = 0.0, BOs = 0.0, BOp = 0.0, BOpp = 0.0;      // corrected
  double BO1 = 0.0, BO1s = 0.0, BO1p = 0.0, BO1pp = 0.0;  // uncorrected
};

struct ReaxBondEl {
  int e, centre, j;
};

// Valence angle k1-a-k2, theta in radians (unrounded: a rounded angle
// makes the energy a staircase on which no minimiser converges).
struct ReaxAngleEl {
  int t, k1, a, k2;
  double theta;
  int e1, e2;
};

// Torsion o-a-b-l over the bond a-b (a a cell atom). l is the copy of the
// fourth atom (image-coded; its atom alone when that copy lies beyond the
// image table); ebl is the entry of b's own atom. phi, theta1 = o-a-b and
// theta2 = a-b-l in radians (set for the debug print only); s = sin theta1
// sin theta2, sc = s cos phi and ss = s sin phi, from the bond vectors
// (defined at a linear angle too), which the terms take.
struct ReaxTorsEl {
  int t, o, a, b, l;
  double phi;
  int eao, eab, ebl;
  double theta1, theta2;
  double s = 0.0, sc = 0.0, ss = 0.0;
};

// Hydrogen bond X-H...Y: atoms of X and Y, the H atom, the entry H-X, the
// copy of Y (image-coded) and its distance from the H.
struct ReaxHBEl {
  int t, X, H, Y, e, yc;
  double r;
};

// Acceptor copy within the hydrogen-bond cut-off of an H atom.
struct ReaxHBCand {
  int yc;
  double r;
};

// Distances of the hydrogen-bond terms: acceptors count out to kHBondCut,
// their energy tapered off smoothly from kHBondOn on. The acceptor search
// reaches kHBondSkin further, so that its copies serve until some atom has
// moved by half of it.
inline constexpr double kHBondCut = 7.5;
inline constexpr double kHBondOn = 7.0;
inline constexpr double kHBondSkin = 0.4;
// Largest neighbour distance for bond orders.
inline constexpr double kMaxBondReach = 5.0;

// The onsets that a difference gradient takes on their tangents (reaxff/onsets.cpp).
enum OnsetKind { kCoalitionLeg, kConjugationLeg, kTorsionLeg, kDonorOnset, kOnsetKinds };
// The onsets alone, which a Hessian's stencil holds at its base point: the
// fade below kAngleBO (on its tangent), the kink rounding above it and the
// rise of the sigma bond order (plain).
enum HeldOnset { kHeldFade, kHeldKink, kHeldRise, kHeldKinds };
// An onset factor at the base point: its bond order there, its value and its
// slope in the logarithm of the bond order.
struct OnsetTangent {
  double x = 0.0, f = 0.0, df = 0.0;
};

struct ReaxTerms {
  double Ebond = 0, Elp = 0, Eover = 0, Eunder = 0, Eval = 0, Epen = 0, Ecoa = 0;
  double Etors = 0, Econj = 0, Ehbond = 0, Ec2 = 0, Etrip = 0;
  double Evdw = 0, Ecoul = 0, Epol = 0, Esystem = 0;
};

// Non-bonded constants of one pair of atom types.
struct ReaxPairConst {
  double gw;  // (1/PairGammaW)^pvdw1
  double Dij, alfa, invRvdW, gamma;
};

struct ReaxEnergyState {
  int ReaxDebugLevel = 0;
  std::vector<double> ReaxDist;  // NAt x NAt, minimum image
  // Coordinates and box of ReaxDist.
  std::vector<double> distXyz;
  std::array<double, 3> distBox{};
  std::array<bool, 3> distPbc{};

  int NImg = 1, NImgAt = 0;
  // Coordinates of every atom copy (3 per image-coded copy), as ImageCoords
  // gives them; made by the neighbour list.
  std::vector<double> copyXyz;

  // Neighbour list: entries of centre s are Nbr1[s] .. Nbr1[s+1]-1; centres
  // 0..NAt-1 are the cell atoms, the rest image centres (CentreExt).
  std::vector<int> Nbr1;
  std::vector<int> CentreExt;
  std::vector<ReaxNbr> Nbr2;
  int nbr1len = 0, nbr2len = 0;

  std::vector<ReaxBondEl> BondList;
  std::vector<ReaxAngleEl> AngleList;
  std::vector<ReaxTorsEl> TorsList;
  std::vector<ReaxHBEl> HBList;
  // Acceptor copies near each cell atom (HBCand[HBStart[h] .. HBStart[h+1]-1]),
  // for the H atoms that a hydrogen-bond record can use.
  std::vector<int> HBStart;
  std::vector<ReaxHBCand> HBCand;
  // Acceptor copies within kHBondCut + kHBondSkin of each H atom
  // (yc[start[h] .. start[h+1]-1], ascending), with the coordinates, box,
  // types and acceptor types of the search that found them.
  struct HBondReach {
    bool valid = false;
    std::vector<double> Xyz;
    std::array<double, 3> box{};
    std::array<bool, 3> pbc{};
    std::vector<int> types;
    std::vector<char> acceptorOf;
    std::vector<int> start, yc;
  } hbReach;
  // Start of the taper of the hydrogen-bond energy (kHBondOn; kHBondCut
  // gives a plain cut-off).
  double hbOn = kHBondOn;
  // Share of their widths over which the angle, torsion and H-bond terms
  // fade in below their thresholds or round their kinks, and the sigma bond
  // order rises from zero (0: plain thresholds).
  double onsetWidth = 1.0;
  // Coordinates of the structure while they are wrapped into the cell.
  std::vector<double> wrapKeep;
  // Structure whose short periodic cell has been warned about.
  int cellWarned = -1;
  // Neighbour distance of each pair of atom types (0: no bond record), and
  // the distances found before with what they depend on (the bisection is a
  // quarter of a small molecule's evaluation).
  std::vector<double> bondReach;
  // What the neighbour distance of a pair of types depends on: the bond
  // record's pbo1..pbo6, the pair radii, the cut-off and the pi parts counted.
  struct ReachKey {
    std::array<double, 6> pbo;
    std::array<double, 3> r0;
    double cut;
    bool pi, pipi;
    bool operator==(const ReachKey&) const = default;
  };
  struct KeptReach {
    ReachKey key;
    double reach;
  };
  std::vector<KeptReach> keptReach;

  // The base point of a difference gradient (the last evaluation outside
  // one): its coordinates, types and periodic axes, and per entry of a cell
  // atom (entries of atom i from start[i] on) the neighbour's atom, the
  // offset of the neighbour copy from the centre and the tangents of the
  // entry's onsets (kOnsetKinds each).
  struct OnsetBase {
    bool valid = false;
    std::vector<double> Xyz;
    std::vector<int> types;
    std::array<bool, 3> pbc{};
    std::vector<int> start, atom;
    std::vector<double> offset, bo;
    std::vector<OnsetTangent> tangent;
    // Per entry, its onsets alone as held (HeldOnset): the bond order at the
    // base, the value and the slope in ln(BO).
    std::vector<OnsetTangent> held;
    // Per valence angle of the base: its record, its two entries and the
    // tangents of the bond-order factors of its legs.
    struct Angle {
      int t, e1, e2;
      OnsetTangent leg[2];
    };
    std::vector<Angle> angles;
  } onsetBase;
  // While a hold is on (holdOnsets: a Hessian's stencil, or the thresholds'
  // branch of an optimisation), every evaluation near the base point (held)
  // takes the onsets at their thresholds' values there (HeldOnset), the
  // lists by its bond orders, and the terms' own functions of the bond
  // orders as they are: the force field's surface as LAMMPS has it on the
  // base point's side of each threshold, not that of the fades and
  // roundings.
  OnsetHold holdOnsets = OnsetHold::None;
  bool held = false;
  // Base entry of each entry of the cell atoms, -1 for none.
  std::vector<int> onsetOfBase;
  // Factors of each entry of the cell atoms in the coalition, conjugation
  // and torsion energies (its onset times the term's function of its bond
  // order).
  std::vector<double> coalitionLeg, conjugationLeg, torsionLeg;

  // Per atom.
  std::vector<double> Val, ValE, Valboc, SumBO1, Delta1, Delta1boc, SumBO, Delta, DeltaE;
  std::vector<double> Nlp, NlpOpt, DeltaLP, DeltaLpCorr, DeltaAngle, DeltaBoc;
  std::vector<double> ElpAt, EoverAt, EunderAt;

  ReaxTerms terms;    // of the last evaluation
  double Epol = 0.0;  // of the last charge solution
  // Charge response of the last EEM or QEq solution (empty for the other
  // models): lambda = A^-1 (dE/dq, 0) with the solver's matrix A. The
  // charges solve the equations with kEemCoulomb where Ecoul has kCoulomb,
  // so dE/dq is not one value per fragment and a gradient at frozen charges
  // misses sum_i dE/dq_i dq_i/dx = -kEemCoulomb lambda^T (dJ/dx) q, which the
  // Coulomb pairs of a difference gradient add.
  std::vector<double> QResp;

  // Non-bonded sums of the last evaluation outside a difference gradient,
  // kept so that a displaced geometry that moves one atom redoes only that
  // atom's pairs: its coordinates, the pair sums of each atom and the totals.
  struct NonBondBase {
    bool valid = false;
    std::vector<double> Xyz, Q;
    std::vector<int> types;
    std::vector<ReaxPairConst> pc;
    double pvdw1 = 0.0, swb = 0.0;
    std::array<double, 3> box{};
    std::array<bool, 3> pbc{};
    std::vector<double> rowVdw, rowCoul, rowEx;
    double Evdw = 0.0, Ecoul = 0.0, Ex = 0.0;  // Ex: Coulomb sum of the charge response
  } nbBase;
  std::vector<ReaxPairConst> pairConst;

  // Bins of the neighbour search: first point of each bin, points by bin,
  // bin of each point.
  struct GridWork {
    std::vector<int> start, pts;
    std::vector<size_t> bin;
  } grid, acceptorGrid;
  // Scratch of the neighbour search and the charge models.
  std::vector<double> work, work2;
  std::vector<int> iwork, iwork2;
};

}  // namespace torvan
