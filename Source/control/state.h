// Run-wide state of run control, input and output: the settings of the task
// lines, the job files, the stored structures with their records, the current
// structure, its periodic box and Z-matrix, and the parameter vector.
//
// Indexing: every container is 0-based. Atom i, structure istr, potential i
// and parameter k of the reports are the container index + 1.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "control/constants.h"
#include "control/zmatrix_types.h"

namespace torvan {

inline constexpr int MaxAt = 1500;
inline constexpr int MaxStr = 100;
inline constexpr int MaxPot = 10;
inline constexpr int MaxPar = 3200;
inline constexpr int MaxStrLines = 10;

// The run's copy of the constants of control/constants.h.
struct PhysConst {
  double Pi = kPi;
  double BohrRadius = kBohrRadius;
  double AngToBohr = kAngToBohr;
  double EvToKcal = kEvToKcal;
};

struct JobFiles {
  std::string InName;   // JOB.inp
  std::string OutName;  // JOB.out
  std::string RunID;    // yymmdd-hhmmss-dddddd
  std::string Folder;   // folder of the job files with its "/", "" for the working folder
  int nBuild = 0;
};

// Task of the run (the numbers are those of the settings dump).
enum class RunTask { ParOpt = 1, GeoOpt = 2, Growth = 3, Analys = 4 };
// Method of the parameter fit.
enum class ParOptMethod { SQP = 1, TN = 2, MMC = 3, ABC = 4 };
// Geometry task of every structure: local optimisation or a global search.
enum class GeoOptMethod { Local = 1, ABC = 2, MMC = 3 };
// Local minimiser of a structure (FOPT=(CG) chooses conjugate gradients).
enum class LocalMethod { LBFGS = 0, CG = 1 };
// Coordinates of a structure (COORD=) and kind of its optimisation variables:
// Cartesian, Z-matrix (GZ), MZ, fractional with the cell lengths (FR).
enum class Coord { Unset = -1, Cartesian = 0, ZMatrix = 1, MZ = 2, Fractional = 3 };
// Task of one structure: single point with gradient, single point, full or
// partial optimisation (frozen coordinates act only with POPT).
enum class StrTask { SPG = -1, SP = 0, FOPT = 1, POPT = 2 };
// SP and SPG compute one point; FOPT and POPT optimise.
inline bool Optimises(StrTask t) { return t == StrTask::FOPT || t == StrTask::POPT; }

// The number of a named value, as the settings dump and the reports show it.
template <class E>
constexpr int Num(E e) {
  return static_cast<int>(e);
}

struct RunControl {
  RunTask iTask = RunTask::ParOpt;
  ParOptMethod iParOptMethod = ParOptMethod::SQP;
  GeoOptMethod iGeoOptMethod = GeoOptMethod::Local;
  int MaxOptCyc = 10000;
  int MaxGeoCyc = 100000;
  int iSeed1 = -1;
  int iSeed2 = -1;
  int iAllFreq = 0;
  double ParBoundaryFactor = -1.0;  // -1: parameter bounds left unchanged
  int iPrint = 1;
  int iPrintLevel = 0;
  int iOutMode = 0;
  int TaskLine = 0;  // input line whose task keyword chose iTask; 0: none (the default task)
  // Spans [from, to) of the job report that hold the method lines of the
  // task chosen so far; a later task line that chooses another takes them out.
  std::vector<std::pair<long long, long long>> TaskTitles;
};

struct AbcSettings {
  int nBee = 50;
  int ScoutLimit = 15;
  int MaxLM = 10;
  int LMFreq = 0;
  int iInitDistr = 0;
  int iScoutMemo = 0;
  int iAmplitude = 6000000;
  double Ampl2 = 1.0;
  double ScoutAmpl = 6.0;
  int iClusterShape = 0;
  int MaxAbcCyc = 1000;
  int PrintIP = 0;
  int nScouts = 10;
};

struct MmcSettings {
  double StartTemp = 100.0;
  double CoolingRate = -1.0;
};

struct GrowthSettings {
  int NBEG = 3;
  int NEND = 10;
  int iMaxCycIncr = 0;    // growth of the ABC cycle limit along the series, x1000
  int iMaxCycExp = 1000;  // exponent of that growth, x1000
};

// Request of the last ANALYS keyword (file name with its case kept).
struct AnalysRequest {
  int NLM = 0;
  int iFineOpt = 1;
  int iFreq = 1;
  std::string FileName;
};

struct AbcInitFiles {
  int nAbcInit = 0;
  std::array<std::string, 10> AbcInitFile{};
};

struct DiscrepancyRecord {
  double Ediscr = 0, GeoDiscr = 0, Vdiscr = 0, Fdiscr = 0, Discrep = 0;
  double We = 0, Wg = 0, Wv = 0, Wf = 0, Wt = 0;
};

struct StrRec : DiscrepancyRecord {
  std::array<std::string, MaxStrLines> StrCmd{};
  double OptEnergy = 0;
  double OptGnorm = 0;
  double Ea = 0;
  int OptCyc = 0;
  int GOcyc = 0;
  StrTask Task = StrTask::FOPT;
  LocalMethod OptMethod = LocalMethod::LBFGS;
  Coord OptCoord = Coord::Unset;  // kind of the optimisation variables
  Coord CoordType = Coord::Cartesian;
  int NScan = 0;
  int OptMaxCyc = 100000;
  int FreqFlag = 0;
  int DistortAmp = 0;  // 1e-4 Angstrom
  int PBC = 0;
  int IrcDir = 0;
  int IrcMaxCyc = 0;
  int IrcMode = 0;
  int Numer = 0;
  int IrcPrint = 0;
  double IrcStep = 0;
  int NimFreq = 0;
  int IrcNimFreqFwd = 0;
  int IrcNimFreqRev = 0;
  int ChargeMode = 0;
  int ChargeModel = 0;
  double MolCharge = 0.0;
  bool CoincidenceWarned = false;  // the warning on two atoms at one point was written
  bool PairsWarned = false;        // the warning on element pairs without a potential was written
  bool ShortCellWarned = false;    // the warning on a periodic cell shorter than twice a cut-off was written
  // Results of the pass over the structures that ran last (in a fit, its
  // final pass): an energy, gradient norm, coordinate, frequency or
  // discrepancy that was not a number.
  bool NaNResult = false;
  bool NaNEarlier = false;  // such a result in an earlier pass (a fit's trial parameters, difference steps)
  // The structure's own local optimisations (not those inside a global
  // search) of the last pass that ended short of their gradient test: how
  // many, and the gradient norm and cause of the last one.
  int nShortOpt = 0;
  double ShortGnorm = 0.0;
  std::string ShortCause;
  // Those that ended above the energy of their start point: how many, and
  // the start and end energies of the last one.
  int nRiseOpt = 0;
  double RiseStart = 0.0;
  double RiseEnd = 0.0;
  // IRC of the last pass: the ends of its stop rule with imaginary
  // frequencies ("FORWARD: NumOfImFreq 1, Gnorm ..."), the ends that a limit
  // set ("REVERSE: point limit MAXCYC=2, Gnorm ..., NumOfImFreq 1") with the
  // limits met, and why it was not run or followed a mode that is not
  // imaginary.
  std::string IrcImEnds;
  std::string IrcCutEnds;
  bool IrcPointLimit = false;
  bool IrcZeroStep = false;
  std::string IrcNotDown;
};

// One structure as read.
struct StoredStructure {
  std::string StrName;
  int InputLine = 0;  // line of the job input that holds its first structure line
  int StrNAt = 0;
  std::vector<int> StrZ;        // [NAt]
  std::vector<double> StrXyz;   // [3*NAt], x y z per atom
  std::vector<double> StrQ;     // [NAt]
  std::vector<int> StrFrag;     // [NAt]
  std::vector<uint8_t> StrFix;  // [3*NAt], 1 = frozen
  std::array<double, 6> StrCell{};
  std::array<int, 3> StrSuperCell{1, 1, 1};
  StrRec rec;
  std::vector<double> DistortOffset;  // [3*NAt] random distortion, drawn once per run
};

struct StructureStore {
  int nstr = 0;
  int istr = 0;  // index of the structure being computed (0-based)
  std::vector<StoredStructure> s;
  // The driver's optimisation vector and gradient, kept from pass to pass so
  // a fit's thousands of passes allocate nothing.
  std::vector<double> passX, passG;
  int nNaNPasses = 0;          // passes over the structures that were failed evaluations (fit objectives)
  int nNaNParamSets = 0;       // parameter vectors not evaluated: a value was not a number
  bool closingWarned = false;  // the closing warnings of the job are written
  // A fit that its cycle limit ended short of its convergence test: the
  // closing warning that says so (empty when none).
  std::string fitLimitWarning;
  StoredStructure& cur() { return s[istr]; }
  StrRec& rec() { return s[istr].rec; }
  // Whether istr names a stored structure.
  bool HasCurrent() const { return istr >= 0 && istr < static_cast<int>(s.size()); }
  // Names the current structure in the closing warning on results that are
  // not numbers (nothing when there is none).
  void MarkNaNResult() {
    if (HasCurrent()) rec().NaNResult = true;
  }
  // A new pass over the structures begins: the results of the last pass
  // become earlier ones, so that the closing warnings name those of the pass
  // that runs last.
  void StartPass();
  // Name of stored structure i without its trailing blanks; empty when there
  // is no such structure.
  std::string Name(int i) const;
};

struct CurStructure {
  int NAt = 0;
  int NAtCell = 0;
  std::vector<int> iZ;        // [NAt]
  std::vector<double> Xyz;    // [3*NAt]
  std::vector<double> FrXyz;  // [3*NAtCell]
  std::array<double, 3> CellLen{};
  std::vector<double> Mass;  // [NAt]
  std::vector<std::string> AtomLbl;
  std::vector<uint8_t> Fix;  // [3*NAt], 1 = frozen
  Coord iCoordType = Coord::Cartesian;
  Coord iOptCoord = Coord::Unset;
  int nCellVar = 0;
  std::array<int, 3> CellVarFlag{};
  std::vector<double> Q;  // run-wide charges, [>= NAt]
  // Sizes every per-atom array for n atoms (values kept where they exist).
  void Resize(int n);
  // True when a coordinate of atoms 1..NAt is frozen (checked eight flags at a time).
  bool AnyFixed() const;
};

struct PbcBox {
  std::array<bool, 3> lPbc{};
  std::array<std::array<double, 2>, 3> BoxLim{};
  std::array<double, 3> BoxLen{}, BoxMin{}, BoxMax{}, BoxInv{}, BoxHalf{};
  // Sets all fields from the limits of the three axes.
  void Set(const std::array<std::array<double, 2>, 3>& lim);
  // Axis k is periodic and shorter than len: a pair up to len apart then has
  // more than one image within len, and the minimum image alone counts.
  bool ShortAlong(int k, double len) const { return lPbc[k] && !(BoxLen[k] >= len); }
  bool AnyPeriodic() const { return lPbc[0] || lPbc[1] || lPbc[2]; }
};

struct ParVector {
  std::vector<double> X, XLB, XUB;  // NOptPar entries in use
  int NOptPar = 0;
  std::vector<double> OptVal;  // OPTVAL start values
  int NOptVal = 0;             // values read into OptVal
  int nOptValBlocks = 0;       // OPTVAL blocks read
};

struct ControlState {
  PhysConst phys;
  JobFiles files;
  RunControl run;
  AbcSettings abc;
  MmcSettings mmc;
  GrowthSettings growth;
  AbcInitFiles abcInit;
  AnalysRequest analys;
  StructureStore store;
  CurStructure cur;
  PbcBox box;
  ZMatrix zmat;
  std::vector<ZMatrixStore> zstore;  // per structure
  ParVector par;
  std::string FileLabel;  // LM file label after "-"
  int iPbcInput = 0;
};

extern ControlState gCtl;
void ResetControlState();

}  // namespace torvan
