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

namespace torvan {
namespace {

using namespace testing_reax;
using namespace testing_lammps;

const std::string kRdxFile = "/usr/share/lammps/potentials/ffield.reax.rdx";

struct Molecule {
  std::string name;
  std::vector<int> Z;
  std::vector<double> xyz;
  std::string ffield = kChoFile;
};

int AtomicNumber(const std::string& el) {
  for (int z = 1; z <= 99; ++z) {
    std::string s = AtomSym(z);
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    if (s == el) return z;
  }
  return 0;
}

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
      m.Z.push_back(AtomicNumber(el));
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
std::vector<double> ProgramFrequencies(std::vector<double> X) {
  const size_t n = X.size();
  std::vector<double> H(n * n);
  NumHessianWork work;
  NumHessian(static_cast<int>(n), X.data(), H.data(), work, HessianStep());
  return FrequenciesOf(X, H);
}

// The Hessian of LAMMPS' forces (QEq to 1e-10) by five-point differences of
// step h at X, one LAMMPS run for all displaced geometries.
std::vector<double> LammpsFrequencies(const Molecule& m, const std::vector<double>& X, double h) {
  const std::filesystem::path dir = LammpsRunDir();
  const size_t n = X.size(), nat = m.Z.size();
  std::ostringstream in;
  in.precision(17);
  in << LammpsReaxSetup(dir, m.Z, X, 0.0, true, m.ffield) << "thermo_style custom step pe\n";
  for (size_t a = 0; a < nat; ++a) in << "group g" << a << " id " << a + 1 << '\n';
  const double steps[4] = {2.0 * h, h, -h, -2.0 * h};
  for (size_t k = 0; k < n; ++k)
    for (int s = 0; s < 4; ++s) {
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
    std::vector<double> g[4];
    for (int s = 0; s < 4; ++s) {
      g[s] = DumpColumns(dir / ("d" + std::to_string(k) + "_" + std::to_string(s) + ".dump"), nat, 3);
      for (double& v : g[s]) v = -v;
    }
    for (size_t i = 0; i < n; ++i) H[k + i * n] = (8.0 * (g[1][i] - g[2][i]) - (g[0][i] - g[3][i])) / (12.0 * h);
  }
  std::filesystem::remove_all(dir);
  return FrequenciesOf(X, H);
}

// The largest difference of two frequency lists above 50 cm-1 in either,
// with the two values.
struct FreqGap {
  double d = 0.0, a = 0.0, b = 0.0;
};
FreqGap LargestGap(const std::vector<double>& a, const std::vector<double>& b) {
  FreqGap g;
  for (size_t k = 0; k < a.size(); ++k)
    if ((std::fabs(a[k]) > 50.0 || std::fabs(b[k]) > 50.0) && std::fabs(a[k] - b[k]) > g.d)
      g = {std::fabs(a[k] - b[k]), a[k], b[k]};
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

// The penalty term takes exp(-ppen2 (BO - 2 - bocutoff)^2), LAMMPS its fixed
// 0.001 in place of bocutoff: the same for ffield.reax.cho (bocutoff 0.001),
// not for ffield.reax.rdx (1e-4). At the minimum and 0.1 A off it.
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
// (step 1e-3 A for both), and with the onsets as plain thresholds.
TEST(Figures, FrequenciesAgainstLammps) {
  TORVAN_NEED_LAMMPS_REAXFF();
  std::printf("%-16s %9s %9s %9s %7s %12s\n", "molecule", "FREQ", "LAMMPS", "diff", "%", "w0 - LAMMPS");
  std::vector<Molecule> all = Minima();
  for (const Molecule& m : NewMinima()) all.push_back(m);
  for (const Molecule& m : all) {
    Load(m, 1.0);
    const std::vector<double> f1 = ProgramFrequencies(m.xyz);
    Load(m, 0.0);
    const std::vector<double> f0 = ProgramFrequencies(m.xyz);
    const std::vector<double> fl = LammpsFrequencies(m, m.xyz, 1e-3);
    const FreqGap g = LargestGap(f1, fl), g0 = LargestGap(f0, fl);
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

}  // namespace
}  // namespace torvan
