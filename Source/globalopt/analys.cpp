// Analysis of saved local minima (task ANALYS): re-optimisation, structure
// measures, similarity table, selection of the distinct minima with proper
// frequencies, and their ".slm" file.
#include "globalopt/analys.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "control/fortformat.h"
#include "control/histo.h"
#include "control/reports.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/stopsignal.h"
#include "control/text.h"
#include "control/units.h"
#include "energy/elements.h"
#include "energy/energy.h"
#include "energy/geometry.h"
#include "energy/potential.h"
#include "energy/state.h"
#include "globalopt/globalopt.h"
#include "globalopt/lmlist.h"
#include "localopt/fineopt.h"
#include "localopt/localopt.h"
#include "localopt/state.h"

namespace torvan {
namespace {

constexpr double kSameEnergy = 1e-6;
constexpr double kSameDiameter = 1e-5;
constexpr double kMaxLowFreq = 10.0;  // cm-1: above, a translation or rotation is not near zero
constexpr double kMinLowFreq = -1.0;  // cm-1: below, an imaginary mode

constexpr int kNumCrit = 11;
// Thresholds above which a criterion marks a pair dissimilar (dmaxFreq never).
constexpr std::array<double, kNumCrit> kSimThreshold = {1.0, 0.5, 0.5, 0.5, 5.0, 5.0, 10.0, 10.0, HUGE_VAL, 5.0, 10.0};

// Lower and upper edges of the distance bins, built by repeated addition.
struct DistanceBins {
  std::array<double, kDistBins> lower{}, upper{};
  DistanceBins() {
    double e = 0.0;
    for (int b = 0; b < kDistBins; ++b) {
      lower[b] = e;
      upper[b] = e + 0.1;
      e = upper[b];
    }
  }
  // Bin of d, or -1 outside all bins.
  int Find(double d) const {
    if (!(d >= 0.0) || !(d < upper[kDistBins - 1])) return -1;
    int b = std::min(static_cast<int>(d * 10.0), kDistBins - 1);
    while (b > 0 && d < lower[b]) --b;
    while (b < kDistBins - 1 && d >= upper[b]) ++b;
    return (d >= lower[b] && d < upper[b]) ? b : -1;
  }
};

// The current structure becomes the minima's own pseudo structure: the atoms
// of the file, Cartesian variables, every coordinate free, no periodic box,
// no SCAN and one structure record of its own.
void SetUpPseudoStructure(const LMAnalysis& an) {
  const int nat = an.NAt;
  StoredStructure s;
  s.StrName = "LM";
  s.StrNAt = nat;
  s.StrZ = an.iZ;
  s.StrXyz.assign(3 * static_cast<size_t>(nat), 0.0);
  s.StrQ.assign(nat, 0.0);
  s.StrFrag.assign(nat, 0);
  s.StrFix.assign(3 * static_cast<size_t>(nat), 0);
  s.rec.OptCoord = Coord::Cartesian;
  s.rec.CoordType = Coord::Cartesian;
  StructureStore& st = gCtl.store;
  st.s.assign(1, s);
  st.nstr = 1;
  st.istr = 0;
  gCtl.zstore.assign(1, ZMatrixStore{});
  gCtl.box = PbcBox{};
  gCtl.iPbcInput = 0;

  CurStructure& cs = gCtl.cur;
  cs.Resize(nat);
  cs.NAtCell = nat;
  cs.FrXyz.clear();
  cs.CellLen = {};
  cs.CellVarFlag = {};
  cs.nCellVar = 0;
  cs.iCoordType = Coord::Cartesian;
  cs.iOptCoord = Coord::Cartesian;
  std::fill(cs.Fix.begin(), cs.Fix.end(), 0);
  std::fill(cs.Xyz.begin(), cs.Xyz.end(), 0.0);
  std::fill(cs.Q.begin(), cs.Q.end(), 0.0);
  for (int i = 0; i < nat; ++i) {
    cs.iZ[i] = an.iZ[i];
    cs.AtomLbl[i] = AtomLabel(an.iZ[i], i + 1);
    cs.Mass[i] = AtomMass(an.iZ[i]);
  }
  gEn.es.iNumer = 0;
  gEn.es.iNumGrad = 0;
}

// Diameter and the two histograms of minimum k.
void MeasureMinimum(LMAnalysis& an, int k, const DistanceBins& bins) {
  const int nat = an.NAt;
  const double* W = an.Xyz(k);
  double* H = an.AnDistHisto.data() + static_cast<size_t>(k) * kDistBins;
  double* A = an.AnAngleHisto.data() + static_cast<size_t>(k) * kAngleBins;
  double diam = -1.0;
  for (int i = 1; i < nat; ++i)
    for (int j = 0; j < i; ++j) {
      const double d = AtomDistanceMinImage(i, j, W);
      if (d > diam) diam = d;
      const int b = bins.Find(d);
      if (b >= 0) H[b] += 1.0;
    }
  an.AnDiam[k] = diam;
  for (int j = 0; j < nat; ++j) {
    // Cubic in the atoms: a stop is honoured within the loop.
    CheckStopSignal();
    for (int i = 0; i < nat; ++i) {
      if (i == j) continue;
      for (int l = 0; l < i; ++l) {
        if (l == j) continue;
        const double ang = ValenceAngle(i, j, l, 0, W);
        if (ang >= 0.0 && ang < 180.0) A[static_cast<int>(ang * 0.5)] += 1.0;
      }
    }
  }
}

bool Finite(double E, int n, const double* g) {
  double gg = 0.0;
  for (int i = 0; i < n; ++i) gg += g[i] * g[i];
  return std::isfinite(E) && std::isfinite(gg);
}

void LogDiscarded(int k) {
  FWrite(Unit(kAnalysisMonitor), "(A,I6,A)",
         {" LMstructure", k + 1, " is discarded: its energy or gradient norm is not finite"});
}

// Re-optimises minimum k in place and logs it to the monitor file; false when
// its energy or gradient norm is not finite, at the start (then the
// re-optimisation, whose Newton steps cannot use such a Hessian, is not
// tried) or at the end. g: work of 3*NAt entries.
bool FineOptimize(LMAnalysis& an, int k, int iFreq, std::vector<double>& g) {
  std::ostream& mon = Unit(kAnalysisMonitor);
  const int nat = an.NAt;
  FWrite(mon, "(/,A,I6)", {" Fine optimization of LM structure", k + 1});
  double E = 0.0, Gnorm = 0.0;
  double* W = an.Xyz(k);
  CalcEnergyGrad(an.nVar(), W, E, g.data());
  if (!Finite(E, an.nVar(), g.data())) {
    LogDiscarded(k);
    return false;
  }
  FineOpt(nat, iFreq, E, Gnorm, W);
  an.AnEnergy[k] = E;
  an.AnGnorm[k] = Gnorm;
  double* f = an.Freq(k);
  std::fill(f, f + an.nVar(), 0.0);
  const std::vector<double>& F = gLoc.vib.Freq;
  if (iFreq != 0) std::copy_n(F.begin(), std::min<size_t>(F.size(), an.nVar()), f);

  FWrite(mon, "(' LMstructure',I6,'  Optimized Energy:',F15.8,' Gnorm:',F15.8,21X,' Vibrational frequencies, cm-1')",
         {k + 1, E, Gnorm});
  const CurStructure& cs = gCtl.cur;
  for (int i = 0; i < nat; ++i) {
    const std::string lbl = FixedText(cs.AtomLbl[i], 10);
    const double* x = &cs.Xyz[3 * i];
    if (iFreq == 1)
      FWrite(mon, "(A10,5X,3F18.10,20X,3F12.3)", {lbl, x[0], x[1], x[2], f[3 * i], f[3 * i + 1], f[3 * i + 2]});
    else
      FWrite(mon, "(A10,5X,3F18.10)", {lbl, x[0], x[1], x[2]});
  }
  if (std::isfinite(E) && std::isfinite(Gnorm)) return true;
  LogDiscarded(k);
  return false;
}

// Whether minimum k's record in the selected-minima file holds each value in
// its field, as WriteLMStructure writes them: the energy (F20.6), the
// coordinates centred on their centre of mass (F15.6) and, with iFreq 1, the
// frequencies (F12.3). A value beyond its field would be written as asterisks.
bool FitsRecordFields(const LMAnalysis& an, int k, int iFreq) {
  auto fits = [](double v, int w, int d) { return FmtF(v, w, d).find('*') == std::string::npos; };
  if (!fits(an.AnEnergy[k], 20, 6)) return false;
  std::vector<double> x(an.Xyz(k), an.Xyz(k) + an.nVar());
  double com[3], tot = 0.0;
  CenterOfMassShift(1, an.NAt, x.data(), gCtl.cur.Mass.data(), com, tot);
  if (!std::all_of(x.begin(), x.end(), [&](double v) { return fits(v, 15, 6); })) return false;
  return iFreq != 1 || std::all_of(an.Freq(k), an.Freq(k) + an.nVar(), [&](double f) { return fits(f, 12, 3); });
}

// Similarity of every pair of minima, to the monitor file.
// |a - b| in per cent of their mean; 0 for equal values (two zero
// energies or diameters), not finite for values whose mean is 0.
double RelativeDifference(double a, double b) {
  const double d = std::fabs(a - b);
  return d == 0.0 ? 0.0 : std::fabs(d / ((a + b) * 0.5)) * 100.0;
}

void WriteSimilarityTable(const LMAnalysis& an, const std::array<double, 10>& w) {
  std::ostream& mon = Unit(kAnalysisMonitor);
  FWrite(mon, "(//,A)",
         {"    i    j     dE           dE,%       dDiam     dDiam,%   dmaxHisto   drmsHisto    dmaxHistoA  "
          "drmsHistoA   dmaxFreq    drmsFreq     SimInd  SimItems"});
  const std::vector<double>& E = an.AnEnergy;
  const std::vector<double>& D = an.AnDiam;
  std::vector<FArg> row;
  int nUndefined = 0;
  for (int i = 0; i < an.nAnal; ++i) {
    for (int j = i + 1; j < an.nAnal; ++j) {
      const double* Hi = an.AnDistHisto.data() + static_cast<size_t>(i) * kDistBins;
      const double* Hj = an.AnDistHisto.data() + static_cast<size_t>(j) * kDistBins;
      const double* Ai = an.AnAngleHisto.data() + static_cast<size_t>(i) * kAngleBins;
      const double* Aj = an.AnAngleHisto.data() + static_cast<size_t>(j) * kAngleBins;
      double hmax = 0.0, hsum = 0.0, amax = 0.0, asum = 0.0;
      for (int b = 0; b < kDistBins; ++b) {
        const double d = std::fabs(Hi[b] - Hj[b]);
        hmax = std::max(hmax, d);
        hsum += d * d;
      }
      for (int b = 0; b < kAngleBins; ++b) {
        const double d = std::fabs(Ai[b] - Aj[b]);
        amax = std::max(amax, d);
        asum += d * d;
      }
      std::array<double, kNumCrit> c{};
      c[0] = std::fabs(E[i] - E[j]);
      c[1] = RelativeDifference(E[i], E[j]);
      c[2] = std::fabs(D[i] - D[j]);
      c[3] = RelativeDifference(D[i], D[j]);
      c[4] = hmax / kDistBins;
      c[5] = std::sqrt(hsum) / kDistBins;
      c[6] = amax;
      c[7] = std::sqrt(asum) / kAngleBins;
      c[8] = 0.0;  // frequencies are not compared
      c[9] = 0.0;
      c[10] = w[0] * c[1] + w[1] * c[3] + w[2] * c[4] + w[3] * c[5] + w[4] * c[6] + w[5] * c[7] + w[7] * c[9];
      row.assign({i + 1, j + 1});
      int nItems = 0;
      for (int m = 0; m < kNumCrit; ++m) {
        const bool satisfied = c[m] <= kSimThreshold[m];
        nItems += satisfied ? 1 : 0;
        row.emplace_back(c[m]);
        row.emplace_back(satisfied ? "*" : " ");
      }
      row.emplace_back(nItems);
      row.emplace_back(nItems == kNumCrit ? "+" : "-");
      FWrite(mon, "(2I5,11(F10.4,1X,A1),I4,1X,A1)", row);
      if (!AllFinite(c.begin(), c.end())) ++nUndefined;
    }
    mon << '\n';
  }
  if (nUndefined > 0) {
    const std::string msg = " WARNING! " + std::to_string(nUndefined) +
                            " pair(s) of minima of the similarity table have differences that are not numbers "
                            "(values of opposite sign around 0): they count as not similar.";
    mon << msg << '\n';
    WriteWarning(msg);
  }
}

// Tags of the selection: 0 a repeat of an earlier minimum, -2 or -1 unique
// with improper frequencies, else the running count of unique minima.
void SelectMinima(LMAnalysis& an, int& nSelected, int& nImproper) {
  nSelected = nImproper = 0;
  int nUnique = 0;
  const int nLow = an.nLowFreq();
  for (int k = 0; k < an.nAnal; ++k) {
    bool repeat = false;
    for (int l = 0; l < k && !repeat; ++l)
      repeat = std::fabs(an.AnEnergy[k] - an.AnEnergy[l]) < kSameEnergy &&
               std::fabs(an.AnDiam[k] - an.AnDiam[l]) < kSameDiameter;
    if (repeat) {
      an.AnSelTag[k] = 0;
      continue;
    }
    ++nUnique;
    const double* f = an.Freq(k);
    double fmin = HUGE_VAL, fmax = 0.0;
    for (int m = 0; m < nLow; ++m) {
      fmin = std::min(fmin, f[m]);
      fmax = std::max(fmax, std::fabs(f[m]));
    }
    if (fmax > kMaxLowFreq)
      an.AnSelTag[k] = -2;
    else if (fmin < kMinLowFreq)
      an.AnSelTag[k] = -1;
    else
      an.AnSelTag[k] = nUnique;
    if (an.AnSelTag[k] < 0)
      ++nImproper;
    else
      ++nSelected;
  }
}

// The first six frequencies of minimum k, zeros past its own.
std::array<double, 6> LowestSix(const LMAnalysis& an, int k) {
  std::array<double, 6> f{};
  std::copy_n(an.Freq(k), an.nLowFreq(), f.begin());
  return f;
}

// freqChecked: the minima have frequencies (computed, or read from the file),
// so that the selection tested them.
void WriteSelectionReport(const LMAnalysis& an, int nSelected, int nImproper, int iFreq, bool freqChecked,
                          const std::string& slmName) {
  std::ostream& rep = Unit(kJobReport);
  FWrite(rep, "(A,I8)",
         {" Structures with improper frequencies (imaginary or non-zero translation/rotation):", nImproper});
  FWrite(rep, "(//,A,I8,A,/)",
         {" There are ", nSelected,
          freqChecked ? "  unique LM structures (different by energy and diameter) with proper frequencies"
                      : "  unique LM structures (different by energy and diameter), frequencies not checked"});
  FWrite(rep, "(/,3A)", {" Non-equivalent LM structures (geometry will be written to file:", slmName, "):"});
  FWrite(rep, "(/,A)",
         {"       i  LM(initial)        Ei         Ei/NumAt       Ei-E1    (Ei-E1)/N  Diameter,A   LowestFreqs,cm-1"});
  const double nat = an.NAt;
  int m = 0;
  for (int k = 0; k < an.nAnal; ++k) {
    if (an.AnSelTag[k] <= 0) continue;
    const double E = an.AnEnergy[k], dE = E - an.AnEnergy[0];
    std::vector<FArg> row{++m, k + 1, E, E / nat, dE, dE / nat, an.AnDiam[k]};
    if (iFreq == 1) {
      const std::array<double, 6> f = LowestSix(an, k);
      row.insert(row.end(), f.begin(), f.end());
      FWrite(rep, "(2I8,F20.6,4F12.4,6F8.2)", row);
    } else {
      FWrite(rep, "(2I8,F20.6,4F12.4)", row);
    }
  }
}

void WriteSelectedMinima(const LMAnalysis& an, int nSelected, int iFreq, const std::string& slmName) {
  OpenResultFile(kLmFile, slmName, "file of selected LMs");
  std::ostream& os = Unit(kLmFile);
  os << std::string(TrimRight(an.LMTitle)) << '\n';
  FWrite(os, "(A,A20)", {" RunID code:", FixedText(an.LMRunID, 20)});
  FWrite(os, "(' Cycle:',I11,'  Minima found:',I8,'  Best',I7,' minima are listed (of maximum requested',I7,')')",
         {an.HdrCycle, an.HdrMinima, nSelected, 0});
  const int nv = an.nVar();
  int m = 0;
  for (int k = 0; k < an.nAnal; ++k) {
    if (an.AnSelTag[k] <= 0) continue;
    FWrite(os, "(' LMstructure',I6,'  Found at cyc:',I8,$)", {++m, an.AnCycle[k]});
    WriteLMStructure(kLmFile, nv, nv, iFreq == 1 ? 1 : 0, 1, 0, &an.AnEnergy[k], an.Xyz(k), an.Freq(k), an.AnGnorm[k]);
  }
  FWrite(os, "(/,A)",
         {" LM energies:      E                E-E1        E/NumAt   (E-E1)/Numat     Diameter,A   LowestFreqs,cm-1"});
  const double nat = an.NAt;
  m = 0;
  for (int k = 0; k < an.nAnal; ++k) {
    if (an.AnSelTag[k] <= 0) continue;
    const double E = an.AnEnergy[k], dE = E - an.AnEnergy[0];
    std::vector<FArg> row{++m, E, dE, E / nat, dE / nat, an.AnDiam[k]};
    const std::array<double, 6> f = LowestSix(an, k);
    row.insert(row.end(), f.begin(), f.end());
    FWrite(os, "(I5,F20.6,4F15.6,6F8.2)", row);
  }
  CloseUnit(kLmFile);
}

void WriteEnergyHistograms(const LMAnalysis& an) {
  const int n = an.nAnal;
  const double nat = an.NAt;
  std::vector<double> v(n);
  HistoData histo;
  struct Histo {
    const char* title;
    double dx;
    bool relative, perAtom;
  };
  const Histo hs[] = {
      {" Histogram of LM absolute energies E(i), kcal/mol", 1.0, false, false},
      {" Histogram of LM absolute energies per atom E(i)/Numat, kcal/mol", 0.1, false, true},
      {" Histogram of LM relative energies (E(i)-E(1)), kcal/mol", 1.0, true, false},
      {" Histogram of LM relative energies per atom (E(i)-E(1))/Numat, kcal/mol", 0.1, true, true},
  };
  for (const Histo& h : hs) {
    for (int k = 0; k < n; ++k) {
      double e = an.AnEnergy[k] - (h.relative ? an.AnEnergy[0] : 0.0);
      v[k] = h.perAtom ? e / nat : e;
    }
    FWrite(Unit(kJobReport), "(//,A)", {h.title});
    MakeHisto(h.dx, n, v.data(), histo);
    PrintHisto(kJobReport, histo);
  }
}

// Element pairs of the file's minima that no potential of the job covers
// (none when no minimum was kept: the atoms are then those of no record).
void WarnUncoveredElements(const LMAnalysis& an) {
  if (an.nAnal == 0) return;
  const int n = static_cast<int>(std::min<size_t>(an.iZ.size(), std::max(an.NAt, 0)));
  for (const auto& [za, zb] : UncoveredElementPairs(an.iZ.data(), n))
    WriteWarning(UncoveredPairText(za, zb, "the minima of " + std::string(TrimRight(an.FileName))));
}

}  // namespace

void AnalyzeLMs(int& NLM, int iFineOpt, int iFreq, const std::string& FileName) {
  const std::string name = LeftAdjust(FileName);
  if (name.empty())
    FatalError("\n\n*** ERROR! No LM-file to analyze: the ANALYS keyword needs its file, ANALYS=(FILE=name).");
  // The minima are optimised again with the job's potentials.
  if (gEn.pot.NPot == 0 && iFineOpt > 0)
    WriteWarning(" WARNING! ANALYS re-optimises the minima of " + name +
                 " with the potentials of the job, and the job has no potential block: every energy is 0 (NOFINEOPT "
                 "keeps the energies and frequencies of the file).");
  // The file is read where its name points (a relative name in the job's
  // folder); what the analysis writes goes into the job's folder.
  const std::string slmName = DerivedFileName(gCtl.files.Folder, name, ".slm");
  const std::string optName = DerivedFileName(gCtl.files.Folder, name, ".opt");

  std::ostream& rep = Unit(kJobReport);
  const std::string stars(79, '*');
  rep << "\n\n\n " << stars << '\n'
      << " * Additional analysis of LMs found earlier and selection of unique structures *\n"
      << ' ' << stars << "\n\n\n";
  rep << " Input  file with LM structures to be analyzed: " << std::string(TrimRight(FileName)) << '\n'
      << " Output file with selected LM structures      : " << slmName << '\n'
      << " Optimization can be monitored in file (huge!): " << optName << '\n';
  std::array<double, 10> simWeight;
  simWeight.fill(1.0);

  LMAnalysis an;
  an.FileName = FileName;
  const std::vector<std::string> lines = ReadLMFileLines(JobRelativePath(gCtl.files.Folder, name));
  OpenResultFile(kAnalysisMonitor, optName, "monitor file");

  CountLMFile(lines, an);
  FWrite(rep, "(//,A,I7)", {" Number of LMs in input file:", an.nLMInFile});
  FWrite(rep, "(A,I7)", {" Number of atoms in LMs     :", an.NAt});
  if (NLM < 1) NLM = an.nLMInFile;
  FWrite(rep, "(A,I7)", {" LMs to be analyzed         :", NLM});
  an.Allocate(std::min(NLM, an.nLMInFile));

  ReadLMRecords(lines, an);
  WarnUncoveredElements(an);
  if (an.nNaN > 0 || an.nBadFreq > 0) {
    rep << '\n';
    if (an.nNaN > 0) FWrite(rep, "(A,I8)", {" LMs discarded due to NaN data encountered:", an.nNaN});
    if (an.nBadFreq > 0) FWrite(rep, "(A,I8)", {" LMs discarded due to improper frequencies:", an.nBadFreq});
    FWrite(rep, "(/,A,I8)", {" Final number of LM to be analyzed:", an.nAnal});
  }
  double fsum = 0.0;
  for (int m = 0; m < an.nVar(); ++m) fsum += std::fabs(an.AnFreq[m]);
  if (fsum < 1e-6) rep << " Frequencies are not found in LM file\n";
  const bool freqChecked = iFineOpt > 0 ? iFreq == 1 : fsum >= 1e-6;

  const DistanceBins bins;
  if (iFineOpt > 0)
    FWrite(rep, "(//,A)", {" Additional high-accuracy optimization of initial LM structures will be performed"});
  SetUpPseudoStructure(an);

  // Minima whose re-optimisation gives values that are not finite, and those
  // whose values would not fit the fields of their record in the .slm file,
  // leave the tables; the others move up.
  int kept = 0, nFineNaN = 0, nWide = 0;
  std::vector<double> g(an.nVar());
  for (int k = 0; k < an.nAnal; ++k) {
    CheckStopSignal();
    if (iFineOpt > 0 && !FineOptimize(an, k, iFreq, g)) {
      ++nFineNaN;
      continue;
    }
    if (!FitsRecordFields(an, k, iFreq)) {
      FWrite(Unit(kAnalysisMonitor), "(A,I6,A)",
             {" LMstructure", k + 1, " is discarded: its values do not fit the fields of the LM file"});
      ++nWide;
      continue;
    }
    an.MoveMinimum(k, kept);
    MeasureMinimum(an, kept, bins);
    ++kept;
  }
  an.nAnal = kept;
  if (nFineNaN > 0 || nWide > 0) {
    if (nFineNaN > 0) {
      an.nNaN += nFineNaN;
      FWrite(rep, "(/,A,I8)", {" LMs discarded due to NaN data encountered:", an.nNaN});
    }
    if (nWide > 0)
      FWrite(rep, nFineNaN > 0 ? "(A,I8)" : "(/,A,I8)",
             {" LMs discarded due to values too large for the fields of the LM file:", nWide});
    FWrite(rep, "(/,A,I8)", {" Final number of LM to be analyzed:", an.nAnal});
  }

  WriteSimilarityTable(an, simWeight);
  int nSelected = 0, nImproper = 0;
  SelectMinima(an, nSelected, nImproper);
  WriteSelectionReport(an, nSelected, nImproper, iFreq, freqChecked, slmName);
  WriteSelectedMinima(an, nSelected, iFreq, slmName);
  CloseUnit(kAnalysisMonitor);
  rep << '\n';
  WriteEnergyHistograms(an);
}

}  // namespace torvan
