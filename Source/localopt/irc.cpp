// IRC following: the paths down from a saddle point along a normal mode, the
// energy-only line searches of their step choice, and the shared trajectory
// file and report lines.
#include "localopt/irc.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "control/coords.h"
#include "control/fortformat.h"
#include "control/optvec.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/text.h"
#include "control/units.h"
#include "energy/energy.h"
#include "energy/geometry.h"
#include "localopt/localopt.h"
#include "localopt/state.h"

namespace torvan {
namespace {

constexpr double kGoldLo = 0.3819660113;
constexpr double kGoldHi = 0.6180339887;
constexpr double kGoldTol = 1.0e-5;
constexpr int kGoldIter = 100;

// Energies along the line X + (s - a) D, evaluated at the scratch point Y.
struct LineProbe {
  int n;
  const double* x;
  const double* d;
  double a;
  double* y;
  double operator()(double s) const {
    const double off = s - a;
    for (int i = 0; i < n; ++i) y[i] = x[i] + off * d[i];
    double e = 0.0;
    CalcEnergy(n, y, e);
    return e;
  }
};

// Golden-section search on [lo, hi]; returns the lower interior point and
// its energy in Eu.
double Golden(const LineProbe& f, double lo, double hi, double& Eu) {
  double u = lo + kGoldLo * (hi - lo), v = lo + kGoldHi * (hi - lo);
  double fu = f(u), fv = f(v);
  for (int it = 0; it < kGoldIter && hi - lo >= kGoldTol; ++it) {
    if (fv >= fu) {
      hi = v;
      v = u;
      fv = fu;
      u = lo + kGoldLo * (hi - lo);
      fu = f(u);
    } else {
      lo = u;
      u = v;
      fu = fv;
      v = lo + kGoldHi * (hi - lo);
      fv = f(v);
    }
  }
  Eu = fu;
  return u;
}

// Step choice on [a, b] from the point of abscissa a (energy E0): the
// parabola through a, the midpoint and b takes b or a, and a vertex inside
// the interval a golden-section search. A negative slope at a (0 when it is
// not known) sends a step that the parabola would leave at a to the search as
// well, since the energy still falls there. Returns the abscissa, E its energy.
double ParabolaStep(const LineProbe& f, double b, double E0, double slope, double& E) {
  const double h = b - f.a, hh = 0.5 * h;
  const double E1 = f(b);
  const double E2 = f(f.a + hh);
  const double den = h * hh * (hh - h);
  const double curv = (h * (E2 - E0) + hh * (E0 - E1)) / den;
  bool search = false;
  double t = 0.0;
  if (curv > 0.0) {
    const double lin = ((E1 - E0) * hh * hh - (E2 - E0) * h * h) / den;
    const double vertex = -lin / (2.0 * curv);
    if (vertex < 0.0)
      t = 0.0;
    else if (vertex > h)
      t = h;
    else
      search = true;
  } else {
    t = E1 <= E0 ? h : 0.0;
  }
  if (!search && t == 0.0 && slope < 0.0) search = true;
  if (search) return Golden(f, f.a, b, E);
  E = t == 0.0 ? E0 : E1;
  return f.a + t;
}

// The end of the path just run (direction isign, gradient norm Gnorm) goes
// into the closing warnings: a path that a limit ended, and one that its stop
// rule ended at a point whose frequencies are not those of a minimum.
void NoteEnd(StrRec& rec, int isign, double Gnorm, IrcEnd end) {
  const int nim = gLoc.vib.NimFreqLast;
  const std::string dir = isign >= 1 ? "FORWARD" : "REVERSE";
  const std::string gnorm = "Gnorm " + LeftAdjust(FmtG(Gnorm, 12, 5));
  const std::string freqs = "NumOfImFreq " + std::to_string(nim);
  auto add = [](std::string& list, const std::string& entry) { list += (list.empty() ? "" : "; ") + entry; };
  if (end == IrcEnd::StopRule) {
    if (nim >= 1) add(rec.IrcImEnds, dir + ": " + freqs + ", " + gnorm);
    return;
  }
  const bool limit = end == IrcEnd::PointLimit;
  (limit ? rec.IrcPointLimit : rec.IrcZeroStep) = true;
  add(rec.IrcCutEnds, dir + ": " + (limit ? "point limit MAXCYC=" + std::to_string(rec.IrcMaxCyc) : "zero step") +
                          ", " + gnorm + ", " + freqs);
}

}  // namespace

IrcTrace::IrcTrace(int isign)
    : isign_(isign),
      print_(gCtl.store.rec().IrcPrint > 0),
      report_(gCtl.run.iOutMode > 0),
      title_(isign >= 1 ? " StrFwd" : " StrRev") {
  if (!print_) return;
  // In the job folder, with every other file of the job.
  const std::string file = StructureFileName(gCtl.files.Folder, title_.substr(1), "");
  OpenResultFile(kIrcPathFile, file, "IRC path file");
  open_ = true;
}

IrcTrace::~IrcTrace() {
  if (open_) CloseUnit(kIrcPathFile);
}

void IrcTrace::Point(int i, double E, double Gnorm, bool narrow) {
  if (!report_) return;
  FWrite(Unit(kStructureReport),
         narrow ? "(' Point:',I3,5X,'Energy:',G16.8,5X,'Gnorm:',G16.8)"
                : "(' Point:',I5,5X,'Energy:',G16.8,5X,'Gnorm:',G16.8)",
         {i, E, Gnorm});
  if (!print_) return;
  FWrite(Unit(kIrcPathFile),
         narrow ? "(' Point:',I3,5X,'Energy:',F16.8,5X,'Gnorm:',G16.8)"
                : "(' Point:',I5,5X,'Energy:',F16.8,5X,'Gnorm:',G16.8)",
         {i, E, Gnorm});
  const CurStructure& cs = gCtl.cur;
  WriteCoords(kStructureReport, 1, cs.NAt, cs.iZ.data(), cs.Xyz.data(), 1, title_);
  WriteCoords(kIrcPathFile, 1, cs.NAt, cs.iZ.data(), cs.Xyz.data(), 1, title_);
}

void IrcTrace::Finish() {
  if (open_) {
    CloseUnit(kIrcPathFile);
    open_ = false;
  }
  if (!report_) return;
  std::ostream& os = Unit(kStructureReport);
  FWrite(os, "(/,' Final coordinates after IRC in ',$)");
  FWrite(os, isign_ >= 1 ? "('FORWARD direction. ',$)" : "('REVERSE direction. ',$)");
  const CurStructure& cs = gCtl.cur;
  WriteCoords(kStructureReport, 1, cs.NAt, cs.iZ.data(), cs.Xyz.data(), 1, title_);
}

void DownhillDirection(int N, const double* G, double* D) {
  for (int j = 0; j < N; ++j) D[j] = -G[j];
  double gn = 0.0;
  NormalizeVector(N, D, gn);
}

void LineMinParabola(int N, double a, double b, double E0, const double* X, const double* D, double& t, double& E) {
  std::vector<double> y(static_cast<size_t>(std::max(N, 0)));
  const LineProbe f{N, X, D, a, y.data()};
  t = ParabolaStep(f, b, E0, 0.0, E);
}

void LineMinGolden(int N, double a, double b, const double* X, const double* D, double& t) {
  std::vector<double> y(static_cast<size_t>(std::max(N, 0)));
  const LineProbe f{N, X, D, a, y.data()};
  double Eu = 0.0;
  t = Golden(f, a, b, Eu);
}

IrcEnd IrcPath(int isign, int N, const double* X, const double* D, double& E, double& Gnorm) {
  const StrRec& rec = gCtl.store.rec();
  const double h = rec.IrcStep;
  const size_t n = static_cast<size_t>(std::max(N, 0));
  IrcTrace trace(isign);
  std::vector<double> Dv(D, D + n), G(n), P(n), Y(n);

  // First step off the saddle; its gradient gives the slope of the first
  // line and the point's results when no line is searched.
  for (size_t i = 0; i < n; ++i) P[i] = X[i] + h * D[i];
  CalcEnergyGrad(N, P.data(), E, G.data());
  Gnorm = VectorNorm(N, G.data());

  const LineProbe line{N, P.data(), Dv.data(), 0.0, Y.data()};
  bool finite = std::isfinite(E) && std::isfinite(Gnorm);
  IrcEnd end = IrcEnd::PointLimit;
  for (int i = 1; i <= rec.IrcMaxCyc; ++i) {
    double Et = 0.0;
    const double t = ParabolaStep(line, h, E, VectorDot(N, G.data(), Dv.data()), Et);
    for (size_t j = 0; j < n; ++j) P[j] += t * Dv[j];
    CalcEnergyGrad(N, P.data(), E, G.data());
    Gnorm = VectorNorm(N, G.data());
    trace.Point(i, E, Gnorm);
    finite = finite && std::isfinite(E) && std::isfinite(Gnorm);
    if (Gnorm < kIrcStopGnorm) {
      end = IrcEnd::StopRule;
      break;
    }
    // The first line runs along the mode, which may rise from the first step
    // (it overshot): the path then goes on along the gradient.
    if (t < kIrcZeroStep && i > 1) {
      end = IrcEnd::ZeroStep;
      break;
    }
    DownhillDirection(N, G.data(), Dv.data());
  }
  trace.Finish();
  // A path through points that are not numbers is named in the job's
  // closing warning.
  if (!finite || !AllFinite(P.begin(), P.end())) gCtl.store.MarkNaNResult();
  HessianFreq(N, P.data());
  return end;
}

const double* IrcModeColumn(int N) {
  const StrRec& rec = gCtl.store.rec();
  const std::string name(gCtl.store.cur().StrName);
  const int k = rec.IrcMode;
  const VibData& vib = gLoc.vib;
  if (vib.nVar != N)
    FatalError(" ERROR! IRC of structure " + name + " needs the normal modes of its " + std::to_string(N) +
               " optimisation variables; the frequency calculation has " + std::to_string(vib.nVar) + ".");
  if (k < 1 || k > N)
    FatalError(" ERROR! IRC MODE=" + std::to_string(k) + " of structure " + name + " is not one of its " +
               std::to_string(N) + " normal modes (MODE=1.." + std::to_string(N) + ").");
  return vib.VibMode.data() + static_cast<size_t>(k - 1) * N;
}

void IrcFollow(int N, double* X) {
  StrRec& rec = gCtl.store.rec();
  const int k = rec.IrcMode;
  const double* mode = IrcModeColumn(N);
  // The frequencies ascend: the imaginary modes come first.
  const int nim = gLoc.vib.NimFreqLast;
  if (k > nim)
    rec.IrcNotDown = "followed MODE=" + std::to_string(k) + " at " + LeftAdjust(FmtF(gLoc.vib.Freq[k - 1], 14, 2)) +
                     " cm-1, not an imaginary mode; " +
                     (nim == 1 ? std::string("the imaginary mode is MODE=1")
                               : "the imaginary modes are MODE=1 to " + std::to_string(nim));

  // The structure's own frequencies stay the results of its frequency step.
  const size_t n = static_cast<size_t>(N);
  std::vector<double> m(mode, mode + n), d(n);
  VibData saved = gLoc.vib;
  double mnorm = 0.0;
  NormalizeVector(N, m.data(), mnorm);

  const bool report = gCtl.run.iOutMode > 0;
  std::ostream& os = Unit(kStructureReport);
  double Ef = 0.0, Gf = 0.0, Er = 0.0, Gr = 0.0;
  const bool fwd = rec.IrcDir == 1 || rec.IrcDir == 2;
  const bool rev = rec.IrcDir == -1 || rec.IrcDir == 2;
  if (fwd) {
    if (report) FWrite(os, "(//,' *** IRC following. -- Forward direction.',/)");
    const IrcEnd end = IrcPath(1, N, X, m.data(), Ef, Gf);
    rec.IrcNimFreqFwd = gLoc.vib.NimFreqLast;
    NoteEnd(rec, 1, Gf, end);
  }
  if (rev) {
    if (report) FWrite(os, "(//,' *** IRC following. -- Reverse direction.',/)");
    for (size_t i = 0; i < n; ++i) d[i] = -m[i];
    const IrcEnd end = IrcPath(-1, N, X, d.data(), Er, Gr);
    rec.IrcNimFreqRev = gLoc.vib.NimFreqLast;
    NoteEnd(rec, -1, Gr, end);
  }
  if (report) {
    FWrite(os, "(' *** IRC/HESSIAN calculations have been performed following VibMode',I4)", {k});
    if (fwd)
      FWrite(os, "(' FORWARD direction: Final energy=',F15.4,5X,'Final gnorm=',F15.4,5X,'NumOfImFreq=',I3)",
             {Ef, Gf, rec.IrcNimFreqFwd});
    if (rev)
      FWrite(os, "(' REVERSE direction: Final energy=',F15.4,5X,'Final gnorm=',F15.4,5X,'NumOfImFreq=',I3)",
             {Er, Gr, rec.IrcNimFreqRev});
    FWrite(os, "(/,' Results for INITIAL structure (before IRC):',/)");
  }
  gLoc.vib = std::move(saved);
  VarsToGeometry(N, X);
}

void IrcNotRun() {
  if (!gCtl.store.HasCurrent()) return;
  StrRec& rec = gCtl.store.rec();
  if (rec.IrcDir == 0) return;
  if (gCtl.run.iGeoOptMethod != GeoOptMethod::Local)
    rec.IrcNotDown = "not run: IRC follows local tasks, not global searches";
  else if (rec.FreqFlag != 1)
    rec.IrcNotDown = "not run: no frequencies, FREQ not given";
  else
    rec.IrcNotDown = "not run: no imaginary frequency, not a saddle point";
}

}  // namespace torvan
