// The figures of docs/reaxff.md that set the built-in ReaxFF beside LAMMPS'
// REAXFF (the serial build of tools/build-lammps-reaxff.sh): the charge
// models, the terms with the onsets as plain thresholds, the penalty term's
// bond-order cut-off, how far the onsets move minima, FREQ against a
// Hessian of LAMMPS' forces and the error of the five-point gradient. Each
// figure is one test that prints its table; nothing is asserted beyond
// what the figure needs. Not part of the test suite (minutes of LAMMPS runs):
//   ./build/bench/reaxff_lammps_figures --gtest_filter=Figures.MinimaMoves
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "control/state.h"
#include "control/units.h"
#include "energy/elements.h"
#include "energy/energy.h"
#include "energy/state.h"
#include "lammps_reaxff.h"
#include "localopt/fineopt.h"
#include "localopt/localopt.h"
#include "reax_setup.h"
#include "reaxff/reaxfiles.h"
#include "reaxff/state.h"
#include "reaxff_modes.h"

namespace torvan {
namespace {

using namespace testing_reax;
using namespace testing_lammps;
using namespace testing_modes;

const std::string kRdxFile = "/usr/share/lammps/potentials/ffield.reax.rdx";

struct Molecule {
  std::string name;
  std::vector<int> Z;
  std::vector<double> xyz;
  std::string ffield = kChoFile;
};

// The frames of an XYZ file: a count line, a line whose first word is the
// name, the atoms. Molecules with N take ffield.reax.rdx.
std::vector<Molecule> ReadXyz(const std::string& path) {
  std::ifstream in(path);
  std::vector<Molecule> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    const int nat = std::stoi(line);
    Molecule m;
    std::getline(in, line);
    std::istringstream(line) >> m.name;
    for (int a = 0; a < nat && std::getline(in, line); ++a) {
      std::istringstream w(line);
      std::string el;
      double x, y, z;
      w >> el >> x >> y >> z;
      m.Z.push_back(AtomicNumberOf(el));
      m.xyz.insert(m.xyz.end(), {x, y, z});
      if (m.Z.back() == 7) m.ffield = kRdxFile;
    }
    out.push_back(m);
  }
  return out;
}

std::vector<Molecule> Minima() {
  return ReadXyz(std::string(TORVAN_SOURCE_DIR) + "/tests/data/localopt/reaxff_minima.xyz");
}
std::vector<Molecule> Starts() { return ReadXyz(std::string(TORVAN_SOURCE_DIR) + "/bench/data/reaxff_more.xyz"); }

// The molecule as the current structure, REAX alone in the table, the
// built-in server, EEM; width: the onsets' width (1 as in every job, 0 the
// plain thresholds of LAMMPS).
void Load(const Molecule& m, double width) {
  LoadCho();
  if (m.ffield != kChoFile) ReadReaxRPM(m.ffield, gReax.set);
  SetMolecule(m.Z, m.xyz);
  gEn.pot.NPot = 1;
  gEn.pot.PotDef_[0].iPotType = 4;
  gEn.pot.iExtPotKind = 4;
  gEn.es.iServer = Server::BuiltIn;
  gCtl.cur.Mass.resize(m.Z.size());
  for (size_t i = 0; i < m.Z.size(); ++i) gCtl.cur.Mass[i] = AtomMass(m.Z[i]);
  gCtl.store.rec().OptMaxCyc = 100000;
  gReax.energy.onsetWidth = width;
  OpenUnit(2, "/dev/null");
}

double EnergyAt(std::vector<double> X) {
  double E = 0.0;
  CalcEnergy(static_cast<int>(X.size()), X.data(), E);
  return E;
}

std::vector<double> Gradient(std::vector<double> X) {
  std::vector<double> G(X.size());
  double E = 0.0;
  CalcEnergyGrad(static_cast<int>(X.size()), X.data(), E, G.data());
  return G;
}

// The derivative of the energy (charges solved at every geometry) by
// Richardson extrapolation of central differences at 4e-5 and 2e-5 A.
std::vector<double> LocalDerivative(const std::vector<double>& X) {
  std::vector<double> D(X.size()), Y = X;
  for (size_t k = 0; k < X.size(); ++k) {
    double c[2];
    for (int m = 0; m < 2; ++m) {
      const double h = 4e-5 / (1 << m);
      Y[k] = X[k] + h;
      const double ep = EnergyAt(Y);
      Y[k] = X[k] - h;
      const double em = EnergyAt(Y);
      Y[k] = X[k];
      c[m] = (ep - em) / (2.0 * h);
    }
    D[k] = (4.0 * c[1] - c[0]) / 3.0;
  }
  return D;
}

double MaxAbsDiff(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0.0;
  for (size_t k = 0; k < a.size(); ++k) d = std::max(d, std::fabs(a[k] - b[k]));
  return d;
}

double Norm(const std::vector<double>& v) {
  double s = 0.0;
  for (double c : v) s += c * c;
  return std::sqrt(s);
}

// L-BFGS to its gradient test, then Newton steps (FineOpt) from there.
struct Minimum {
  std::vector<double> X;
  double E = 0.0, Gnorm = 0.0;
};
Minimum Minimize(std::vector<double> X) {
  const int n = static_cast<int>(X.size());
  std::vector<double> G(X.size());
  double F = 0.0, Gnorm = 0.0, GeoDiscr = 0.0;
  int iCall = 0;
  LocalOpt(n, X.data(), F, G.data(), Gnorm, GeoDiscr, iCall);
  Minimum m;
  FineOpt(n / 3, 0, m.E, m.Gnorm, X.data());
  m.X = X;
  return m;
}

// Frequencies (cm-1, ascending) from the Hessian H at X.
std::vector<double> FrequenciesOf(const std::vector<double>& X, std::vector<double> H) {
  const int n = static_cast<int>(X.size());
  std::copy(X.begin(), X.end(), gCtl.cur.Xyz.begin());
  std::vector<double> D(X.size()), V(X.size() * X.size()), F(X.size());
  std::vector<int> atom(X.size());
  for (size_t j = 0; j < X.size(); ++j) atom[j] = static_cast<int>(j / 3);
  HessianFrequencies(n, H.data(), atom.data(), D.data(), V.data(), F.data());
  std::sort(F.begin(), F.end());
  return F;
}

// X with every coordinate moved by up to amp (uniform, the seed given):
// off the mirror planes of a planar start.
std::vector<double> Shaken(std::vector<double> X, double amp, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-amp, amp);
  for (double& c : X) c += u(gen);
  return X;
}

// The minimum of this program's surface (the onsets as in every job) from
// the start of the molecule shaken by up to 0.05 A, once per run.
const Minimum& ProgramMinimum(const Molecule& s) {
  static std::map<std::string, Minimum> done;
  auto it = done.find(s.name);
  if (it == done.end()) {
    Load(s, 1.0);
    it = done.emplace(s.name, Minimize(Shaken(s.xyz, 0.05, 1))).first;
  }
  return it->second;
}

// The new molecules at the minima of this program's surface.
std::vector<Molecule> NewMinima() {
  std::vector<Molecule> out = Starts();
  for (Molecule& m : out) m.xyz = ProgramMinimum(m).X;
  return out;
}

// FREQ's Hessian (its step) at X.
std::vector<double> ProgramHessian(std::vector<double> X) {
  const size_t n = X.size();
  std::vector<double> H(n * n);
  NumHessianWork work;
  NumHessian(static_cast<int>(n), X.data(), H.data(), work, HessianStep());
  return H;
}
std::vector<double> ProgramFrequencies(const std::vector<double>& X) { return FrequenciesOf(X, ProgramHessian(X)); }
Modes ProgramModes(const std::vector<double>& X) { return ModesOf(X, ProgramHessian(X)); }

// The Hessian of LAMMPS' forces (QEq to 1e-10) at X by differences of step
// h, five-point or central, one LAMMPS run for all displaced geometries.
std::vector<double> LammpsHessian(const Molecule& m, const std::vector<double>& X, double h, bool fivePoint) {
  const std::filesystem::path dir = LammpsRunDir();
  const size_t n = X.size(), nat = m.Z.size();
  std::ostringstream in;
  in.precision(17);
  in << LammpsReaxSetup(dir, m.Z, X, 0.0, true, m.ffield) << "thermo_style custom step pe\n";
  for (size_t a = 0; a < nat; ++a) in << "group g" << a << " id " << a + 1 << '\n';
  const std::vector<double> steps =
      fivePoint ? std::vector<double>{2.0 * h, h, -h, -2.0 * h} : std::vector<double>{h, -h};
  for (size_t k = 0; k < n; ++k)
    for (size_t s = 0; s < steps.size(); ++s) {
      double d[3] = {0.0, 0.0, 0.0};
      d[k % 3] = steps[s];
      in << "displace_atoms g" << k / 3 << " move " << d[0] << ' ' << d[1] << ' ' << d[2] << " units box\n"
         << "run 0 post no\nwrite_dump all custom d" << k << '_' << s
         << ".dump id fx fy fz modify sort id format float %.12f\n"
         << "displace_atoms g" << k / 3 << " move " << -d[0] << ' ' << -d[1] << ' ' << -d[2] << " units box\n";
    }
  RunLammpsIn(dir, in.str());
  std::vector<double> H(n * n);
  for (size_t k = 0; k < n; ++k) {
    std::vector<std::vector<double>> g(steps.size());
    for (size_t s = 0; s < steps.size(); ++s) {
      g[s] = DumpColumns(dir / ("d" + std::to_string(k) + "_" + std::to_string(s) + ".dump"), nat, 3);
      for (double& v : g[s]) v = -v;
    }
    for (size_t i = 0; i < n; ++i)
      H[k + i * n] =
          fivePoint ? (8.0 * (g[1][i] - g[2][i]) - (g[0][i] - g[3][i])) / (12.0 * h) : (g[0][i] - g[1][i]) / (2.0 * h);
  }
  std::filesystem::remove_all(dir);
  return H;
}

std::vector<double> LammpsFrequencies(const Molecule& m, const std::vector<double>& X, double h) {
  return FrequenciesOf(X, LammpsHessian(m, X, h, true));
}

// LAMMPS' own minimum from X (FIRE, QEq to 1e-10, to a force norm of 1e-8
// kcal/mol/A or 200000 steps): its geometry, energy and force norm.
LammpsMin MinimizeInLammps(const Molecule& m, const std::vector<double>& X) {
  return MinimizeLammpsReax(m.Z, X, m.ffield, 0.25, 1e-8, 200000);
}

// The largest difference of a mode of the reference r above 50 cm-1 from
// the mode of a it pairs with by overlap, with the two values (a's, r's).
struct FreqGap {
  double d = 0.0, a = 0.0, b = 0.0;
};
FreqGap LargestGap(const Modes& r, const Modes& a) {
  FreqGap g;
  const std::vector<int> p = PairByOverlap(r, a);
  for (size_t k = 0; k < r.n(); ++k)
    if (p[k] >= 0 && std::fabs(r.F[k]) > 50.0 && std::fabs(a.F[p[k]] - r.F[k]) > g.d)
      g = {std::fabs(a.F[p[k]] - r.F[k]), a.F[p[k]], r.F[k]};
  return g;
}

int Imaginary(const std::vector<double>& f) {
  return static_cast<int>(std::count_if(f.begin(), f.end(), [](double v) { return v < -1.0; }));
}

// The largest displacement of an atom between two geometries, both centred
// on their mass-weighted centre (FineOpt leaves them so).
double LargestShift(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0.0;
  for (size_t i = 0; i < a.size(); i += 3)
    d = std::max(d, std::hypot(a[i] - b[i], a[i + 1] - b[i + 1], a[i + 2] - b[i + 2]));
  return d;
}

// EEM and CHARGE=QEQ against each other and against LAMMPS' QEq charges.
TEST(Figures, ChargeModels) {
  TORVAN_NEED_LAMMPS_REAXFF();
  std::printf("%-16s %12s %12s %12s %12s\n", "molecule", "E(EEM)", "|dE| QEQ", "|dq| QEQ", "|dq| LAMMPS");
  double dEmax = 0.0, dqmax = 0.0, dlmax = 0.0;
  for (const Molecule& m : Minima()) {
    double E[2];
    std::vector<double> q[2];
    for (int model = 0; model < 2; ++model) {
      Load(m, 1.0);
      SetChargeModel(model);
      E[model] = Energy().Esystem;
      q[model].assign(gCtl.cur.Q.begin(), gCtl.cur.Q.begin() + m.Z.size());
    }
    const LammpsReax l = RunLammpsReax(m.Z, m.xyz, 0.0, true, m.ffield);
    const double dE = std::fabs(E[1] - E[0]), dq = MaxAbsDiff(q[0], q[1]), dl = MaxAbsDiff(q[0], l.q);
    dEmax = std::max(dEmax, dE), dqmax = std::max(dqmax, dq), dlmax = std::max(dlmax, dl);
    std::printf("%-16s %12.5f %12.2e %12.2e %12.2e\n", m.name.c_str(), E[0], dE, dq, dl);
  }
  std::printf("largest: |dE| %.2e kcal/mol, |dq| EEM-QEQ %.2e e, |dq| EEM-LAMMPS %.2e e\n", dEmax, dqmax, dlmax);
}

// Every term with the onsets as plain thresholds against LAMMPS at the
// minima of this program's surface (the new molecules).
TEST(Figures, TermsAtPlainThresholds) {
  TORVAN_NEED_LAMMPS_REAXFF();
  std::printf("%-12s %5s %12s  %s\n", "molecule", "atoms", "largest", "term");
  for (const Molecule& s : Starts()) {
    const Minimum& m1 = ProgramMinimum(s);
    Load(s, 0.0);
    SetMolecule(s.Z, m1.X);
    const std::array<double, NTerms> v = AsLammps(Energy());
    const LammpsReax l = RunLammpsReax(s.Z, m1.X, 0.0, true, s.ffield);
    int worst = 0;
    for (int t = 0; t < NTerms; ++t)
      if (std::fabs(v[t] - l.term[t]) > std::fabs(v[worst] - l.term[worst])) worst = t;
    std::printf("%-12s %5zu %12.2e  %s\n", s.name.c_str(), s.Z.size(), std::fabs(v[worst] - l.term[worst]),
                kTermName[worst]);
  }
}

// The penalty term with ffield.reax.rdx (bocutoff 1e-4), whose legs take
// exp(-ppen2 (BO - 2 - 0.001)^2) with LAMMPS' angle threshold, not the
// force field's cut-off: against LAMMPS at the minimum and 0.1 A off it.
TEST(Figures, PenaltyCutoff) {
  TORVAN_NEED_LAMMPS_REAXFF();
  std::printf("%-12s %-10s %12s %12s %12s\n", "molecule", "geometry", "Epen", "LAMMPS", "difference");
  for (const Molecule& s : Starts()) {
    if (s.ffield != kRdxFile) continue;
    const Minimum& m1 = ProgramMinimum(s);
    const std::vector<double> off = Shaken(m1.X, 0.1, 1);
    for (const auto& [what, X] : {std::pair<const char*, std::vector<double>>{"minimum", m1.X}, {"distorted", off}}) {
      Load(s, 0.0);
      SetMolecule(s.Z, X);
      const double e = Energy().Epen;
      const LammpsReax l = RunLammpsReax(s.Z, X, 0.0, true, s.ffield);
      std::printf("%-12s %-10s %12.6f %12.6f %12.2e\n", s.name.c_str(), what, e, l.term[Epen], e - l.term[Epen]);
    }
  }
}

// The minimum of this program's surface against that of the plain
// thresholds reached from it (shaken by up to 0.02 A, so that a saddle of
// the plain surface is left): dE, this program's energy at the plain
// minimum above its own minimum, and the largest shift of an atom; the
// imaginary modes at this program's minimum with the onsets, with plain
// thresholds and from LAMMPS' forces (its lowest frequency), and at the
// plain minimum with plain thresholds.
TEST(Figures, MinimaMoves) {
  TORVAN_NEED_LAMMPS_REAXFF();
  std::printf("%-12s %12s %9s %8s %8s %5s %5s %5s %9s %5s\n", "molecule", "E(onsets)", "dE", "shift A", "Gnorm", "imag",
              "w0", "LMP", "lowest", "w0 x0");
  for (const Molecule& s : Starts()) {
    const Minimum& m1 = ProgramMinimum(s);
    Load(s, 1.0);
    const std::vector<double> f1 = ProgramFrequencies(m1.X);
    Load(s, 0.0);
    SetMolecule(s.Z, m1.X);
    const std::vector<double> f0 = ProgramFrequencies(m1.X);
    const Minimum m0 = Minimize(Shaken(m1.X, 0.02, 2));
    const std::vector<double> f00 = ProgramFrequencies(m0.X);
    const std::vector<double> fl = LammpsFrequencies(s, m1.X, 1e-3);
    Load(s, 1.0);
    const double dE = EnergyAt(m0.X) - EnergyAt(m1.X);
    std::printf("%-12s %12.5f %9.5f %8.4f %8.1e %5d %5d %5d %9.1f %5d\n", s.name.c_str(), m1.E, dE,
                LargestShift(m1.X, m0.X), m1.Gnorm, Imaginary(f1), Imaginary(f0), Imaginary(fl), fl[0], Imaginary(f00));
  }
}

// FREQ at the minima of tests/data/localopt/reaxff_minima.xyz and of the new
// molecules against the Hessian of LAMMPS' forces at the same geometry
// (step 1e-3 A for both), and with the onsets as plain thresholds: the
// largest difference of a mode above 50 cm-1, the modes paired by overlap.
TEST(Figures, FrequenciesAgainstLammps) {
  TORVAN_NEED_LAMMPS_REAXFF();
  std::printf("%-16s %9s %9s %9s %7s %12s\n", "molecule", "FREQ", "LAMMPS", "diff", "%", "w0 - LAMMPS");
  std::vector<Molecule> all = Minima();
  for (const Molecule& m : NewMinima()) all.push_back(m);
  for (const Molecule& m : all) {
    Load(m, 1.0);
    const Modes f1 = ProgramModes(m.xyz);
    Load(m, 0.0);
    const Modes f0 = ProgramModes(m.xyz);
    const Modes fl = ModesOf(m.xyz, LammpsHessian(m, m.xyz, 1e-3, true));
    const FreqGap g = LargestGap(fl, f1), g0 = LargestGap(fl, f0);
    std::printf("%-16s %9.1f %9.1f %9.1f %7.2f %12.1f\n", m.name.c_str(), g.a, g.b, g.d,
                100.0 * g.d / std::max(std::fabs(g.b), 1.0), g0.d);
  }
}

// FOPT's end (L-BFGS to its gradient test from the shaken start): the
// norm of the five-point gradient it stops on and of the local derivative.
TEST(Figures, GradientAtFoptEnd) {
  TORVAN_NEED_CHO();
  std::printf("%-12s %8s %12s %12s\n", "molecule", "cycles", "Gnorm", "|dE/dx|");
  for (const Molecule& s : Starts()) {
    Load(s, 1.0);
    std::vector<double> X = Shaken(s.xyz, 0.05, 1), G(X.size());
    double F = 0.0, Gnorm = 0.0, GeoDiscr = 0.0;
    int iCall = 0;
    LocalOpt(static_cast<int>(X.size()), X.data(), F, G.data(), Gnorm, GeoDiscr, iCall);
    std::printf("%-12s %8d %12.2e %12.2e\n", s.name.c_str(), iCall, Gnorm, Norm(LocalDerivative(X)));
  }
}

// The five-point gradient (FREQ's and FOPT's) against the local derivative
// at the minima, with the onsets and as plain thresholds.
TEST(Figures, GradientError) {
  TORVAN_NEED_CHO();
  std::printf("%-16s %12s %12s %12s\n", "molecule", "|G - dE/dx|", "plain", "|dE/dx|");
  std::vector<Molecule> all = Minima();
  for (const Molecule& m : NewMinima()) all.push_back(m);
  double worst = 0.0;
  for (const Molecule& m : all) {
    double e[2];
    double gn = 0.0;
    for (int w = 1; w >= 0; --w) {
      Load(m, w);
      const std::vector<double> D = LocalDerivative(m.xyz);
      e[w] = MaxAbsDiff(Gradient(m.xyz), D);
      if (w == 1) gn = Norm(D);
    }
    worst = std::max(worst, e[1]);
    std::printf("%-16s %12.2e %12.2e %12.2e\n", m.name.c_str(), e[1], e[0], gn);
  }
  std::printf("largest |G - dE/dx|: %.2e kcal/mol/A\n", worst);
}

// The minima of the new molecules (this program's surface) as XYZ frames.
TEST(Figures, NewMinimaAsXyz) {
  TORVAN_NEED_CHO();
  for (const Molecule& m : NewMinima()) {
    std::printf("%zu\n%s\n", m.Z.size(), m.name.c_str());
    for (size_t a = 0; a < m.Z.size(); ++a) {
      std::string el = AtomSym(m.Z[a]);
      el.erase(std::remove(el.begin(), el.end(), ' '), el.end());
      std::printf("%-2s %16.10f %16.10f %16.10f\n", el.c_str(), m.xyz[3 * a], m.xyz[3 * a + 1], m.xyz[3 * a + 2]);
    }
  }
}

// Every molecule of both sets with ffield.reax.cho (those without N) and
// with ffield.reax.rdx, the file's tag after the name.
// Each molecule with ffield.reax.cho where it has no N, and with
// ffield.reax.rdx; by default those of tests/data/localopt/reaxff_minima.xyz
// and bench/data/reaxff_more.xyz, else of the XYZ file $TORVAN_REF_XYZ.
std::vector<Molecule> AllCases() {
  std::vector<Molecule> all;
  const char* xyz = std::getenv("TORVAN_REF_XYZ");
  std::vector<Molecule> mols = xyz && *xyz ? ReadXyz(xyz) : Minima();
  if (!(xyz && *xyz))
    for (const Molecule& m : Starts()) mols.push_back(m);
  for (Molecule m : mols) {
    if (m.ffield == kChoFile) {
      m.name += " cho";
      all.push_back(m);
      m.name.resize(m.name.size() - 4);
    }
    m.ffield = kRdxFile;
    m.name += " rdx";
    all.push_back(m);
  }
  return all;
}

// LAMMPS' Hessian (central, step h) with the molecule turned by a fixed
// rotation, turned back into the frame of X.
std::vector<double> TurnedLammpsHessian(const Molecule& m, const std::vector<double>& X, double h) {
  const double R[3][3] = {{0.36, 0.48, -0.8}, {-0.8, 0.6, 0.0}, {0.48, 0.64, 0.6}};
  const size_t n = X.size();
  std::vector<double> Y(n);
  for (size_t a = 0; a < n; a += 3)
    for (int r = 0; r < 3; ++r) Y[a + r] = R[r][0] * X[a] + R[r][1] * X[a + 1] + R[r][2] * X[a + 2];
  const std::vector<double> Hy = LammpsHessian(m, Y, h, false);
  // H = Q^T Hy Q with Q the block-diagonal rotation.
  std::vector<double> T(n * n, 0.0), H(n * n, 0.0);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      for (int k = 0; k < 3; ++k) T[i + j * n] += Hy[i + (3 * (j / 3) + k) * n] * R[k][j % 3];
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      for (int k = 0; k < 3; ++k) H[i + j * n] += R[k][i % 3] * T[3 * (i / 3) + k + j * n];
  return H;
}

// Which modes a of LAMMPS' Hessian of step 1e-3 A at m are stable: those
// the Hessian of 3e-4 A gives (paired by overlap) within 0.5 % and that of
// the molecule turned in space within 0.5 % or 2 cm-1. At a linear angle
// LAMMPS' Hessian changes with the molecule's orientation (acetylene's bends
// by up to 6 %): there it is no curvature of the surface.
std::vector<char> StableModes(const Molecule& m, const Modes& a) {
  const Modes b = ModesOf(m.xyz, LammpsHessian(m, m.xyz, 3e-4, false));
  const Modes t = ModesOf(m.xyz, TurnedLammpsHessian(m, m.xyz, 1e-3));
  const std::vector<int> p = PairByOverlap(a, b), q = PairByOverlap(a, t);
  std::vector<char> stable(a.n(), 0);
  const auto near = [&](const Modes& o, int j, size_t k, double floor) {
    return j >= 0 && std::fabs(o.F[j] - a.F[k]) <= std::max(0.005 * std::fabs(a.F[k]), floor);
  };
  for (size_t k = 0; k < a.n(); ++k) stable[k] = a.F[k] != 0.0 && near(b, p[k], k, 0.0) && near(t, q[k], k, 2.0);
  return stable;
}

// The references of tests/data/localopt/reaxff_lammps_modes.txt (written
// to $TORVAN_REF_OUT, else /tmp/reaxff_lammps_modes.txt): each molecule
// at LAMMPS' own minimum from its frame, the energy there with the
// polarisation energy at this program's 23.060549 kcal/mol per eV, and the
// Hessian of LAMMPS' forces by central differences of 1e-3 A; each mode
// flagged by StableModes.
TEST(Figures, LammpsReferences) {
  TORVAN_NEED_LAMMPS_REAXFF();
  const char* env = std::getenv("TORVAN_REF_OUT");
  const char* only = std::getenv("TORVAN_REF_ONLY");    // cases whose name holds it
  const char* shard = std::getenv("TORVAN_REF_SHARD");  // "k/n": every n-th case from the k-th
  int sk = 0, sn = 1, index = -1;
  if (shard && *shard) std::sscanf(shard, "%d/%d", &sk, &sn);
  std::ofstream out(env && *env ? env : "/tmp/reaxff_lammps_modes.txt");
  out << "# LAMMPS REAXFF (QEq 1e-10) at its own minimum: ./build/bench/reaxff_lammps_figures "
         "--gtest_filter=Figures.LammpsReferences\n"
      << "# CASE name ffield atoms E(LAMMPS) E(polarisation at 23.060549) |F|; atoms; modes (frequency, "
         "stable); the Hessian of step 1e-3 A, upper triangle by rows\n";
  for (const Molecule& c : AllCases()) {
    if (only && *only && c.name.find(only) == std::string::npos) continue;
    if (++index % std::max(sn, 1) != sk) continue;
    Molecule m = c;
    const LammpsMin lm = MinimizeInLammps(m, m.xyz);
    m.xyz = lm.xyz;
    const LammpsReax l = RunLammpsReax(m.Z, m.xyz, 0.0, true, m.ffield);
    const double e = l.pe + l.term[Eqeq] * (23.060549 / 23.02 - 1.0);
    Load(m, 1.0);
    std::vector<double> H = LammpsHessian(m, m.xyz, 1e-3, false);
    const Modes a = ModesOf(m.xyz, H);
    const std::vector<char> stable = StableModes(m, a);
    const size_t n = m.xyz.size();
    char buf[200];
    std::snprintf(buf, sizeof buf, "CASE %s %zu %.10f %.10f %.2e\n", m.name.c_str(), m.Z.size(), l.pe, e, lm.fnorm);
    out << buf;
    for (size_t i = 0; i < m.Z.size(); ++i) {
      std::string el = AtomSym(m.Z[i]);
      el.erase(std::remove(el.begin(), el.end(), ' '), el.end());
      std::snprintf(buf, sizeof buf, "%-2s %16.10f %16.10f %16.10f\n", el.c_str(), m.xyz[3 * i], m.xyz[3 * i + 1],
                    m.xyz[3 * i + 2]);
      out << buf;
    }
    int unstable = 0;
    for (size_t k = 0; k < n; ++k) {
      if (a.F[k] != 0.0 && !stable[k]) ++unstable;
      std::snprintf(buf, sizeof buf, "%.3f %d\n", a.F[k], stable[k]);
      out << buf;
    }
    for (size_t i = 0; i < n; ++i) {
      for (size_t j = i; j < n; ++j) {
        std::snprintf(buf, sizeof buf, "%s%.7g", j == i ? "" : " ", 0.5 * (H[i + j * n] + H[j + i * n]));
        out << buf;
      }
      out << '\n';
    }
    out.flush();
    std::printf("%-16s %12.5f |F| %.1e imaginary %d unstable %d lowest %.1f\n", m.name.c_str(), lm.pe, lm.fnorm,
                ImaginaryModes(a), unstable, a.F[6]);
    std::fflush(stdout);
  }
}

// The cases of a reference file written by Figures.LammpsReferences
// ($TORVAN_REF_IN, else tests/data/localopt/reaxff_lammps_modes.txt): name
// and tag, the atoms at LAMMPS' minimum, the energy there (polarisation at
// 23.060549), the Hessian and the stable flags.
struct Reference {
  Molecule m;
  double energy = 0.0;
  std::vector<double> H;
  std::vector<char> stable;
};
std::vector<Reference> References() {
  const char* env = std::getenv("TORVAN_REF_IN");
  std::vector<Reference> out;
  for (const LammpsCase& c :
       ReadLammpsCases(env && *env ? std::string(env)
                                   : std::string(TORVAN_SOURCE_DIR) + "/tests/data/localopt/reaxff_lammps_modes.txt")) {
    Reference r;
    r.m = {c.name + " " + c.ffield, c.Z, c.xyz, c.ffield == "rdx" ? kRdxFile : kChoFile};
    r.energy = c.energy;
    r.H = c.H;
    r.stable = c.stable;
    out.push_back(r);
  }
  return out;
}

// The references of References() with their stable flags taken again by
// StableModes at the stored minima and Hessians, everything else as it is
// (written to $TORVAN_REF_OUT, else /tmp/reaxff_lammps_modes.txt). FIRE
// need not end at the same point twice, so this keeps the minima.
TEST(Figures, ReflagReferences) {
  TORVAN_NEED_LAMMPS_REAXFF();
  const char* in = std::getenv("TORVAN_REF_IN");
  const char* env = std::getenv("TORVAN_REF_OUT");
  std::ifstream src(in && *in ? std::string(in)
                              : std::string(TORVAN_SOURCE_DIR) + "/tests/data/localopt/reaxff_lammps_modes.txt");
  std::ofstream out(env && *env ? env : "/tmp/reaxff_lammps_modes.txt");
  const std::vector<Reference> refs = References();
  size_t next = 0;
  std::string line;
  while (std::getline(src, line)) {
    out << line << '\n';
    if (line.rfind("CASE ", 0) != 0) continue;
    const Reference& r = refs.at(next++);
    Load(r.m, 1.0);
    const Modes a = ModesOf(r.m.xyz, r.H);
    const std::vector<char> stable = StableModes(r.m, a);
    for (size_t i = 0; i < r.m.Z.size() && std::getline(src, line); ++i) out << line << '\n';
    int changed = 0;
    for (size_t k = 0; k < a.n() && std::getline(src, line); ++k) {
      std::istringstream w(line);
      std::string f;
      int was = 0;
      w >> f >> was;
      changed += was != stable[k];
      out << f << ' ' << int(stable[k]) << '\n';
    }
    std::printf("%-18s flags changed %d\n", r.m.name.c_str(), changed);
  }
}

// At LAMMPS' minima: this program's energy there against LAMMPS' (the
// largest term difference), FOPT from there (cycles, Gnorm, the end energy
// against LAMMPS' minimum, the largest shift of an atom), and FREQ at the
// end against LAMMPS' Hessian, the modes paired by overlap: the largest
// difference of a mode the references count stable (in % above 400 cm-1,
// in cm-1 below), the modes outside 3 % / 25 cm-1, the imaginary modes.
TEST(Figures, AtLammpsMinima) {
  TORVAN_NEED_CHO();
  const char* only = std::getenv("TORVAN_REF_ONLY");
  const char* wenv = std::getenv("TORVAN_ONSET_WIDTH");
  const double width = wenv && *wenv ? std::atof(wenv) : 1.0;
  const char* henv = std::getenv("TORVAN_FREQ_STEP");  // FREQ's step in place of HessianStep()
  std::printf("%-18s %9s %9s %-18s %6s %8s %9s %7s %8s %8s %5s %4s %s\n", "molecule", "E - LMP", "term", "", "cycles",
              "Gnorm", "Eend-LMP", "shift", "worst %", "worst cm", "out", "imag", "worst mode (ours, LAMMPS)");
  const char* shard = std::getenv("TORVAN_REF_SHARD");  // "k/n": every n-th case from the k-th
  int sk = 0, sn = 1, index = -1;
  if (shard && *shard) std::sscanf(shard, "%d/%d", &sk, &sn);
  for (const Reference& r : References()) {
    if (only && *only && r.m.name.find(only) == std::string::npos) continue;
    if (++index % std::max(sn, 1) != sk) continue;
    Load(r.m, width);
    SetMolecule(r.m.Z, r.m.xyz);
    const ReaxTerms T = Energy();
    const std::array<double, NTerms> v = AsLammps(T);
    const LammpsReax l = RunLammpsReax(r.m.Z, r.m.xyz, 0.0, true, r.m.ffield);
    int worst = 0;
    for (int t = 0; t < NTerms; ++t)
      if (std::fabs(v[t] - l.term[t]) > std::fabs(v[worst] - l.term[worst])) worst = t;
    const double e0 = T.Esystem;
    std::vector<double> X = r.m.xyz, G(X.size());
    double F = 0.0, Gnorm = 0.0, GeoDiscr = 0.0;
    int iCall = 0;
    if (std::getenv("TORVAN_SKIP_FOPT"))
      CalcEnergy(static_cast<int>(X.size()), X.data(), F);
    else
      LocalOpt(static_cast<int>(X.size()), X.data(), F, G.data(), Gnorm, GeoDiscr, iCall);
    const size_t n = X.size();
    std::vector<double> H(n * n);
    NumHessianWork work;
    NumHessian(static_cast<int>(n), X.data(), H.data(), work, henv && *henv ? std::atof(henv) : HessianStep());
    const Modes ours = ModesOf(X, H), lmp = ModesOf(r.m.xyz, r.H);
    const std::vector<int> p = PairByOverlap(lmp, ours);
    double wp = 0.0, wc = 0.0, fo = 0.0, fl = 0.0;
    int outside = 0;
    for (size_t k = 0; k < n; ++k) {
      if (!r.stable[k] || p[k] < 0) continue;
      const double a = ours.F[p[k]], b = lmp.F[k];
      if (!FrequencyMatches(a, b)) ++outside;
      if (std::fabs(b) > 400.0 && 100.0 * std::fabs(a - b) / std::fabs(b) > wp)
        wp = 100.0 * std::fabs(a - b) / std::fabs(b);
      if (std::fabs(b) <= 400.0) wc = std::max(wc, std::fabs(a - b));
      if (!FrequencyMatches(a, b) || (outside == 0 && std::fabs(a - b) > std::fabs(fo - fl))) fo = a, fl = b;
    }
    if (only && *only)
      for (size_t k = 0; k < n; ++k)
        if (p[k] >= 0)
          std::printf("  LAMMPS %9.1f %d  ours %9.1f  overlap %.3f\n", lmp.F[k], r.stable[k], ours.F[p[k]],
                      Overlap(lmp, k, ours, p[k]));
    if (std::getenv("TORVAN_LAMMPS_AT_END")) {
      // LAMMPS' own Hessian at FOPT's end (central, 1e-3 A): the largest
      // difference of a mode above 50 cm-1 from this program's there.
      const Modes there = ModesOf(X, LammpsHessian(r.m, X, 1e-3, false));
      const FreqGap g = LargestGap(there, ours);
      std::printf("  at FOPT's end LAMMPS' Hessian: imaginary %d, largest gap %.1f cm-1 (ours %.1f, LAMMPS %.1f)\n",
                  ImaginaryModes(there), g.d, g.a, g.b);
    }
    std::printf("%-18s %9.4f %9.4f %-18s %6d %8.1e %9.4f %7.4f %8.2f %8.1f %5d %d/%d %.1f %.1f\n", r.m.name.c_str(),
                e0 - r.energy, v[worst] - l.term[worst], kTermName[worst], iCall, Gnorm, F - r.energy,
                LargestShift(X, r.m.xyz), wp, wc, outside, ImaginaryModes(ours), ImaginaryModes(lmp), fo, fl);
    std::fflush(stdout);
  }
}

// The frames of tests/data/localopt/reaxff_minima.xyz re-optimised on this
// program's surface (L-BFGS from each), the energy in the comment: the file
// after a change of the surface.
TEST(Figures, MinimaFileOnThisSurface) {
  std::ifstream in(std::string(TORVAN_SOURCE_DIR) + "/tests/data/localopt/reaxff_minima.xyz");
  std::vector<std::string> comments;
  std::string line;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    const int nat = std::stoi(line);
    std::getline(in, line);
    comments.push_back(line);
    for (int a = 0; a < nat; ++a) std::getline(in, line);
  }
  const std::vector<Molecule> ms = Minima();
  for (size_t k = 0; k < ms.size(); ++k) {
    const Molecule& m = ms[k];
    Load(m, 1.0);
    std::vector<double> X = m.xyz, G(X.size());
    double F = 0.0, Gnorm = 0.0, GeoDiscr = 0.0;
    int iCall = 0;
    LocalOpt(static_cast<int>(X.size()), X.data(), F, G.data(), Gnorm, GeoDiscr, iCall);
    std::string c = comments[k];
    const size_t e = c.find("E = "), kc = c.find(" kcal/mol");
    char buf[64];
    std::snprintf(buf, sizeof buf, "E = %.4f", F);
    if (e != std::string::npos && kc != std::string::npos) c = c.substr(0, e) + buf + c.substr(kc);
    std::fprintf(stderr, "%s moved %.4f Gnorm %.1e\n", m.name.c_str(), LargestShift(X, m.xyz), Gnorm);
    std::printf("%zu\n%s\n", m.Z.size(), c.c_str());
    for (size_t a = 0; a < m.Z.size(); ++a) {
      std::string el = AtomSym(m.Z[a]);
      el.erase(std::remove(el.begin(), el.end(), ' '), el.end());
      std::printf("%-2s %16.10f %16.10f %16.10f\n", el.c_str(), X[3 * a], X[3 * a + 1], X[3 * a + 2]);
    }
  }
}

}  // namespace
}  // namespace torvan

namespace torvan {
namespace {
// FOPT from starts shaken about LAMMPS' minimum of each reference case
// ($TORVAN_STARTS of them, default 20, by 0.05 to 0.25 A): per start the
// end against LAMMPS' minimum, FREQ's imaginary modes there, and where
// LAMMPS' FIRE from the end goes (the largest move of an atom, LAMMPS'
// energy change).
TEST(Figures, ShakenStarts) {
  TORVAN_NEED_LAMMPS_REAXFF();
  const char* only = std::getenv("TORVAN_REF_ONLY");
  const char* senv = std::getenv("TORVAN_STARTS");
  const int ns = senv && *senv ? std::atoi(senv) : 20;
  const char* shard = std::getenv("TORVAN_REF_SHARD");
  int sk = 0, sn = 1, index = -1;
  if (shard && *shard) std::sscanf(shard, "%d/%d", &sk, &sn);
  for (const Reference& r : References()) {
    if (only && *only && r.m.name.find(only) == std::string::npos) continue;
    int good = 0;
    for (int k = 0; k < ns; ++k) {
      if (++index % std::max(sn, 1) != sk) continue;
      const double amp = 0.05 + 0.2 * k / std::max(ns - 1, 1);
      Load(r.m, 1.0);
      std::vector<double> X = Shaken(r.m.xyz, amp, static_cast<unsigned>(k + 1)), G(X.size());
      double F = 0.0, Gnorm = 0.0, GeoDiscr = 0.0;
      int iCall = 0;
      LocalOpt(static_cast<int>(X.size()), X.data(), F, G.data(), Gnorm, GeoDiscr, iCall);
      const int imag = ImaginaryModes(ProgramModes(X));
      const LammpsReax at = RunLammpsReax(r.m.Z, X, 0.0, true, r.m.ffield);
      const LammpsMin lm = MinimizeInLammps(r.m, X);
      const double shift = LargestShift(X, lm.xyz);
      const bool ok = imag == 0 && shift < 0.005;
      good += ok;
      std::printf("%-18s %2d %.3f %5d %8.1e %9.4f imag %d fire-shift %.4f dE(LMP) %9.5f Efire-ref %9.4f %s\n",
                  r.m.name.c_str(), k, amp, iCall, Gnorm, F - r.energy, imag, shift, at.pe - lm.pe, lm.pe - r.energy,
                  ok ? "ok" : "BAD");
      if (!ok) {  // LAMMPS' end, and the start to run again as a job
        std::printf("   LAMMPS FIRE: %d steps, force norm %.3g\n", lm.iterations, lm.fnorm);
        const std::vector<double> S = Shaken(r.m.xyz, amp, static_cast<unsigned>(k + 1));
        for (size_t i = 0; i < r.m.Z.size(); ++i)
          std::printf("   start %-2s %16.10f %16.10f %16.10f\n", AtomSym(r.m.Z[i]), S[3 * i], S[3 * i + 1],
                      S[3 * i + 2]);
      }
      std::fflush(stdout);
    }
  }
}
}  // namespace
}  // namespace torvan

namespace torvan {
namespace {
// The pairs near the thresholds of one reference case, at LAMMPS' minimum
// and at FOPT's end from there: bond orders, the terms against plain
// thresholds and LAMMPS, the gradient norms.
void PairsNear(const Reference& r, const std::vector<double>& X, const char* what) {
  Load(r.m, 1.0);
  SetMolecule(r.m.Z, X);
  const std::array<double, NTerms> v = AsLammps(Energy());
  const ReaxEnergyState& S = gReax.energy;
  const int n = static_cast<int>(r.m.Z.size());
  std::printf("%s: pairs with BO in [1e-4, 0.0012] or [1e-3, 0.012]\n", what);
  for (int i = 0; i < n; ++i)
    for (int e = S.Nbr1[i]; e < S.Nbr1[i + 1]; ++e) {
      const ReaxNbr& nb = S.Nbr2[e];
      const int j = nb.j % n;
      if (j <= i) continue;
      const bool angle =
          nb.BO > 1e-4 && nb.BO<0.0012, donor = nb.BO> 1e-3 && nb.BO < 0.012 && (r.m.Z[i] == 1 || r.m.Z[j] == 1);
      if (angle || donor)
        std::printf("   %2s%-3d %2s%-3d r %.4f BO %.6f BO1s %.6f\n", AtomSym(r.m.Z[i]), i + 1, AtomSym(r.m.Z[j]), j + 1,
                    nb.r, nb.BO, nb.BO1s);
    }
  Load(r.m, 0.0);
  SetMolecule(r.m.Z, X);
  const std::array<double, NTerms> p = AsLammps(Energy());
  const double gw = Norm(Gradient(X));
  Load(r.m, 1.0);
  const double g1 = Norm(Gradient(X));
  const LammpsReax l = RunLammpsReax(r.m.Z, X, 0.0, true, r.m.ffield);
  std::printf("   term: ours-plain  ours-LAMMPS  plain-LAMMPS\n");
  for (int t = 0; t < NTerms; ++t)
    if (std::fabs(v[t] - p[t]) > 1e-5 || std::fabs(v[t] - l.term[t]) > 1e-5)
      std::printf("   %-18s %10.5f %10.5f %10.5f\n", kTermName[t], v[t] - p[t], v[t] - l.term[t], p[t] - l.term[t]);
  std::printf("   |grad| ours %.4f plain %.4f LAMMPS |F| %.4f\n", g1, gw, Norm(l.f));
}

TEST(Figures, FadeReport) {
  TORVAN_NEED_LAMMPS_REAXFF();
  const char* only = std::getenv("TORVAN_REF_ONLY");
  for (const Reference& r : References()) {
    if (only && *only && r.m.name.find(only) == std::string::npos) continue;
    std::printf("== %s\n", r.m.name.c_str());
    PairsNear(r, r.m.xyz, "at LAMMPS' minimum");
    Load(r.m, 1.0);
    std::vector<double> X = r.m.xyz, G(X.size());
    double F = 0.0, Gnorm = 0.0, GeoDiscr = 0.0;
    int iCall = 0;
    LocalOpt(static_cast<int>(X.size()), X.data(), F, G.data(), Gnorm, GeoDiscr, iCall);
    std::printf("FOPT: E - LAMMPS %.4f shift %.4f\n", F - r.energy, LargestShift(X, r.m.xyz));
    PairsNear(r, X, "at FOPT's end");
  }
}
}  // namespace
}  // namespace torvan
