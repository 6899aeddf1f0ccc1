// Records of the ReaxFF parameter set: general values, atom types, bond,
// off-diagonal, valence-angle, torsion and hydrogen-bond entries, the pair
// tables derived from the atom types, and the descriptors that tie each row
// of a sectioned parameter file to its place in the set.
//
// Containers are 0-based and grow with the file. Type numbers (`it1`..) are
// kept as the file writes them: atom type n is `Atom[n - 1]`, 0 is the
// torsion wildcard, and a number that names no atom type is kept as read.
// Item k of an entry (k = 1.. in the files) is the member
// `kReax...Items[k - 1]`; the "n.u." positions have fields of their own
// (`nuNN`), so that both file layouts write back every number read.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "control/state.h"

namespace torvan {

inline constexpr int kReaxGenItems = 39;
inline constexpr int kReaxAtomItems = 32;
inline constexpr int kReaxBondItems = 16;
inline constexpr int kReaxOffdItems = 6;
inline constexpr int kReaxAngleItems = 7;
inline constexpr int kReaxTorsItems = 7;
inline constexpr int kReaxHBItems = 4;
// Atom types that a parameter list of MaxPar rows can hold in full.
inline constexpr int kMaxReaxAtomTypes = MaxPar / kReaxAtomItems;

// General parameters, in file order (item k is the k-th member).
struct ReaxGen {
  double pboc1 = 0, pboc2 = 0, pcoa = 0, ptrip4 = 0, ptrip3 = 0, ck2 = 0;
  double povun6 = 0, ptrip2 = 0, povun7 = 0, povun8 = 0, ptrip1 = 0;
  double swa = 0;  // lower taper radius
  double swb = 0;  // upper taper radius
  double nu14 = 0, pval6 = 0, plp1 = 0, pval9 = 0, pval10 = 0, nu19 = 0;
  double ppen2 = 0, ppen3 = 0, ppen4 = 0, nu23 = 0, ptor2 = 0, ptor3 = 0;
  double ptor4 = 0, nu27 = 0, pcot2 = 0, pvdw1 = 0;
  double bocutoff = 0;  // the bond-order cut-off itself (standard file: 100x)
  double pcoa4 = 0, povun4 = 0, povun3 = 0, pval8 = 0;
  double nu35 = 0, nu36 = 0, nu37 = 0, nu38 = 0, pcoa3 = 0;
  bool operator==(const ReaxGen&) const = default;
};

inline constexpr std::array<double ReaxGen::*, kReaxGenItems> kReaxGenItem{
    &ReaxGen::pboc1,  &ReaxGen::pboc2,  &ReaxGen::pcoa,   &ReaxGen::ptrip4, &ReaxGen::ptrip3, &ReaxGen::ck2,
    &ReaxGen::povun6, &ReaxGen::ptrip2, &ReaxGen::povun7, &ReaxGen::povun8, &ReaxGen::ptrip1, &ReaxGen::swa,
    &ReaxGen::swb,    &ReaxGen::nu14,   &ReaxGen::pval6,  &ReaxGen::plp1,   &ReaxGen::pval9,  &ReaxGen::pval10,
    &ReaxGen::nu19,   &ReaxGen::ppen2,  &ReaxGen::ppen3,  &ReaxGen::ppen4,  &ReaxGen::nu23,   &ReaxGen::ptor2,
    &ReaxGen::ptor3,  &ReaxGen::ptor4,  &ReaxGen::nu27,   &ReaxGen::pcot2,  &ReaxGen::pvdw1,  &ReaxGen::bocutoff,
    &ReaxGen::pcoa4,  &ReaxGen::povun4, &ReaxGen::povun3, &ReaxGen::pval8,  &ReaxGen::nu35,   &ReaxGen::nu36,
    &ReaxGen::nu37,   &ReaxGen::nu38,   &ReaxGen::pcoa3};

// One atom type.
struct ReaxAtom {
  std::string Symbol = "  ";  // element symbol, blank-padded to 2
  int AtNum = 0;              // atomic number; set by the atom typing
  double r0sigma = 0, Val = 0, amass = 0, RvdW = 0, Dij = 0, gamma = 0;
  double r0pi = 0, Vale = 0, alfa = 0, gammaw = 0, ValAngle = 0, povun5 = 0;
  double chiEEM = 0, etaEEM = 0, r0pipi = 0, plp2 = 0, HeatIncrement = 0;
  double pboc4 = 0, pboc3 = 0, pboc5 = 0, povun2 = 0, pval3 = 0, ValBoc = 0;
  double pval5 = 0;
  // Positions without a field of the built-in energy (LAMMPS reads item 16,
  // the H-bond donor/acceptor flag, and items 30-32, the inner wall).
  double nu13 = 0, nu16 = 0, nu23 = 0, nu24 = 0, nu27 = 0;
  double nu30 = 0, nu31 = 0, nu32 = 0;
  bool operator==(const ReaxAtom&) const = default;
};

inline constexpr std::array<double ReaxAtom::*, kReaxAtomItems> kReaxAtomItem{
    &ReaxAtom::r0sigma,  &ReaxAtom::Val,    &ReaxAtom::amass,  &ReaxAtom::RvdW,          &ReaxAtom::Dij,
    &ReaxAtom::gamma,    &ReaxAtom::r0pi,   &ReaxAtom::Vale,   &ReaxAtom::alfa,          &ReaxAtom::gammaw,
    &ReaxAtom::ValAngle, &ReaxAtom::povun5, &ReaxAtom::nu13,   &ReaxAtom::chiEEM,        &ReaxAtom::etaEEM,
    &ReaxAtom::nu16,     &ReaxAtom::r0pipi, &ReaxAtom::plp2,   &ReaxAtom::HeatIncrement, &ReaxAtom::pboc4,
    &ReaxAtom::pboc3,    &ReaxAtom::pboc5,  &ReaxAtom::nu23,   &ReaxAtom::nu24,          &ReaxAtom::povun2,
    &ReaxAtom::pval3,    &ReaxAtom::nu27,   &ReaxAtom::ValBoc, &ReaxAtom::pval5,         &ReaxAtom::nu30,
    &ReaxAtom::nu31,     &ReaxAtom::nu32};

struct ReaxBond {
  int it1 = 0, it2 = 0;
  double Des = 0, Dep = 0, Depp = 0, pbe1 = 0, pbo5 = 0, corr13 = 0;
  double pbo6 = 0, povun1 = 0, pbe2 = 0, pbo3 = 0, pbo4 = 0, pbo1 = 0;
  double pbo2 = 0, ovc = 0;
  double nu12 = 0, nu16 = 0;
  bool operator==(const ReaxBond&) const = default;
};

inline constexpr std::array<double ReaxBond::*, kReaxBondItems> kReaxBondItem{
    &ReaxBond::Des,  &ReaxBond::Dep,    &ReaxBond::Depp, &ReaxBond::pbe1, &ReaxBond::pbo5, &ReaxBond::corr13,
    &ReaxBond::pbo6, &ReaxBond::povun1, &ReaxBond::pbe2, &ReaxBond::pbo3, &ReaxBond::pbo4, &ReaxBond::nu12,
    &ReaxBond::pbo1, &ReaxBond::pbo2,   &ReaxBond::ovc,  &ReaxBond::nu16};

struct ReaxOffd {
  int it1 = 0, it2 = 0;
  double Dij = 0, RvdW = 0, alfa = 0, r0s = 0, r0p = 0, r0pp = 0;
  bool operator==(const ReaxOffd&) const = default;
};

inline constexpr std::array<double ReaxOffd::*, kReaxOffdItems> kReaxOffdItem{
    &ReaxOffd::Dij, &ReaxOffd::RvdW, &ReaxOffd::alfa, &ReaxOffd::r0s, &ReaxOffd::r0p, &ReaxOffd::r0pp};

struct ReaxAngle {
  int it1 = 0, it2 = 0, it3 = 0;  // it2 is the central atom's type
  double Theta00 = 0;             // degrees
  double pval1 = 0, pval2 = 0, pcoa1 = 0, pval7 = 0, ppen1 = 0, pval4 = 0;
  bool operator==(const ReaxAngle&) const = default;
};

inline constexpr std::array<double ReaxAngle::*, kReaxAngleItems> kReaxAngleItem{
    &ReaxAngle::Theta00, &ReaxAngle::pval1, &ReaxAngle::pval2, &ReaxAngle::pcoa1,
    &ReaxAngle::pval7,   &ReaxAngle::ppen1, &ReaxAngle::pval4};

struct ReaxTors {
  int it1 = 0, it2 = 0, it3 = 0, it4 = 0;  // 0 is a wildcard
  double V1 = 0, V2 = 0, V3 = 0, ptor1 = 0, pcot1 = 0;
  double nu6 = 0, nu7 = 0;
  bool operator==(const ReaxTors&) const = default;
};

inline constexpr std::array<double ReaxTors::*, kReaxTorsItems> kReaxTorsItem{
    &ReaxTors::V1, &ReaxTors::V2, &ReaxTors::V3, &ReaxTors::ptor1, &ReaxTors::pcot1, &ReaxTors::nu6, &ReaxTors::nu7};

struct ReaxHB {
  int it1 = 0, it2 = 0, it3 = 0;
  double rhb = 0, phb1 = 0, phb2 = 0, phb3 = 0;
  bool operator==(const ReaxHB&) const = default;
};

inline constexpr std::array<double ReaxHB::*, kReaxHBItems> kReaxHBItem{&ReaxHB::rhb, &ReaxHB::phb1, &ReaxHB::phb2,
                                                                        &ReaxHB::phb3};

struct ReaxCounts {
  int NReaxGen = 0, NReaxAtom = 0, NReaxBond = 0, NReaxOffd = 0;
  int NReaxAngle = 0, NReaxTors = 0, NReaxHB = 0;
  bool operator==(const ReaxCounts&) const = default;
};

// Symmetric pair tables of the atom types, N x N, place (i, j) of the
// 0-based record indices at i + j*N.
struct ReaxPair {
  int N = 0;
  std::vector<double> PairRvdW, PairDij, PairAlfa, PairGamma, PairGammaW;
  int Idx(int i, int j) const { return i + j * N; }
  bool operator==(const ReaxPair&) const = default;
};

// The whole set. Gen always has its 39 values; NReaxGen counts the general
// rows of the file read (it may differ from 39); general items beyond 39
// change nothing in the energy and are kept in GenExtra (item 40 first).
struct ReaxParamSet {
  ReaxGen Gen;
  int NReaxGen = 0;
  std::vector<double> GenExtra;
  std::vector<ReaxAtom> Atom;
  std::vector<ReaxBond> Bond;
  std::vector<ReaxOffd> Offd;
  std::vector<ReaxAngle> Angle;
  std::vector<ReaxTors> Tors;
  std::vector<ReaxHB> HB;
  ReaxPair Pair;

  ReaxCounts Counts() const {
    return {NReaxGen,
            static_cast<int>(Atom.size()),
            static_cast<int>(Bond.size()),
            static_cast<int>(Offd.size()),
            static_cast<int>(Angle.size()),
            static_cast<int>(Tors.size()),
            static_cast<int>(HB.size())};
  }
  bool operator==(const ReaxParamSet&) const = default;
};

// Section of a sectioned-file row (same numbers as the file's sections).
enum class ReaxSection : int {
  None = 0,  // a row before the first section line
  GenPar = 1,
  Atom = 2,
  Bond = 3,
  Offd = 4,
  Angle = 5,
  Tors = 6,
  HBond = 7
};

// One row of a sectioned file.
struct ReaxParDesc {
  ReaxSection iSect = ReaxSection::None;
  int iEntry = -1;  // 0-based record index in its section; -1 for None
  int nTyp = 0;     // type numbers the section line carries (0..4)
  // Type numbers of the section line, 0 beyond nTyp; for ATOM: the type
  // number as written, then the atomic number of the symbol.
  std::array<int, 4> iTyp{};
  int iItem = 0;  // 0-based row number within its entry
  int iOpt = 0;   // 0 "=", 1 "$", otherwise the integer written
  int OptNo = 0;  // running number among rows with iOpt >= 1, else 0
  bool operator==(const ReaxParDesc&) const = default;
};

// Type numbers of an entry in file order (places beyond the section's count
// 0), and setting them from a descriptor's iTyp; for an atom type, iTyp[1]
// (the atomic number of its label) sets the Symbol.
inline std::array<int, 4> ReaxTypes(const ReaxBond& r) { return {r.it1, r.it2, 0, 0}; }
inline std::array<int, 4> ReaxTypes(const ReaxOffd& r) { return {r.it1, r.it2, 0, 0}; }
inline std::array<int, 4> ReaxTypes(const ReaxAngle& r) { return {r.it1, r.it2, r.it3, 0}; }
inline std::array<int, 4> ReaxTypes(const ReaxTors& r) { return {r.it1, r.it2, r.it3, r.it4}; }
inline std::array<int, 4> ReaxTypes(const ReaxHB& r) { return {r.it1, r.it2, r.it3, 0}; }
void SetReaxTypes(ReaxAtom& r, const std::array<int, 4>& t);
inline void SetReaxTypes(ReaxBond& r, const std::array<int, 4>& t) { r.it1 = t[0], r.it2 = t[1]; }
inline void SetReaxTypes(ReaxOffd& r, const std::array<int, 4>& t) { r.it1 = t[0], r.it2 = t[1]; }
inline void SetReaxTypes(ReaxAngle& r, const std::array<int, 4>& t) { r.it1 = t[0], r.it2 = t[1], r.it3 = t[2]; }
inline void SetReaxTypes(ReaxTors& r, const std::array<int, 4>& t) {
  r.it1 = t[0], r.it2 = t[1], r.it3 = t[2], r.it4 = t[3];
}
inline void SetReaxTypes(ReaxHB& r, const std::array<int, 4>& t) { r.it1 = t[0], r.it2 = t[1], r.it3 = t[2]; }

// Symbol of an atomic number for an ATOM entry: AtomSym(z), with the dummy
// symbols "Du", "DU", "XX" and "Xx" (and numbers outside the table) as "X ".
std::string ReaxSymbolOfZ(int z);
// Symbol of a type number in a section line: the atom type's Symbol, "X "
// for a number that names no atom type.
std::string ReaxTypeSymbol(const ReaxParamSet& set, int it);

// Stores value v of one sectioned-file row into the set by its descriptor;
// on item 1 also the entry's symbol or type numbers. Records are not added:
// a row whose record does not exist changes nothing.
void StoreReaxRow(ReaxParamSet& set, const ReaxParDesc& d, double v);
// Rebuilds the pair tables from the atom types and off-diagonal entries.
void ReaxPairParams(ReaxParamSet& set);

}  // namespace torvan
