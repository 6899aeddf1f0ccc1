// Energies and gradients of the built-in potentials through CalcEnergy and
// CalcEnergyGrad: known cluster energies, analytic gradients against central
// differences for every type, the gradient paths of the dispatcher.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "control/input.h"
#include "control/linefile.h"
#include "control/optvec.h"
#include "control/runstate.h"
#include "control/state.h"
#include "control/units.h"
#include "control/zmatrix.h"
#include "energy/energy.h"
#include "energy/potfamily.h"
#include "energy/server.h"
#include "energy/simd.h"
#include "energy/state.h"

#include "alloc_counter.h"

namespace torvan {
namespace {

struct PotSpec {
  int type;
  int Z1, Z2;
  std::vector<double> par;
  double rCut, rSw;
};

void Reset() {
  ResetRunState();
  gCtl.run.iOutMode = 0;
  OpenUnit(6, "/dev/null");
}

void SetStructure(const std::vector<int>& Z, const std::vector<double>& xyz) {
  CurStructure& c = gCtl.cur;
  c.Resize(static_cast<int>(Z.size()));
  for (size_t i = 0; i < Z.size(); ++i) c.iZ[i] = Z[i];
  c.Xyz = xyz;
  std::fill(c.Fix.begin(), c.Fix.end(), 0);
  c.iOptCoord = Coord::Cartesian;
  c.iCoordType = Coord::Cartesian;
}

void SetPeriodicBox(double L) {
  gCtl.box.Set({{{-L / 2, L / 2}, {-L / 2, L / 2}, {-L / 2, L / 2}}});
  gCtl.box.lPbc = {true, true, true};
}

int AddPot(const PotSpec& p) {
  PotTable& pt = gEn.pot;
  const int i = pt.NPot++;
  pt.PotDef_[i].iPotType = p.type;
  pt.PotDef_[i].iPotAtoms = {p.Z1, p.Z2, 0, 0};
  pt.PotDef_[i].NumPar = static_cast<int>(p.par.size());
  pt.Par[i] = p.par;
  if (pt.Par[i].size() < 18) pt.Par[i].resize(18, 0.0);
  pt.ParOpt[i].assign(pt.Par[i].size(), 0);
  pt.PotCut[i] = {p.rCut, p.rSw, 0.0, 0.0};
  return i;
}

double Energy(std::vector<double> x) {
  double E = 0.0;
  CalcEnergy(static_cast<int>(x.size()), x.data(), E);
  return E;
}

std::vector<double> CentralGradient(std::vector<double> x, double h = 1e-5) {
  std::vector<double> g(x.size());
  for (size_t k = 0; k < x.size(); ++k) {
    const double x0 = x[k];
    x[k] = x0 + h;
    const double ep = Energy(x);
    x[k] = x0 - h;
    const double em = Energy(x);
    x[k] = x0;
    g[k] = (ep - em) / (2 * h);
  }
  return g;
}

double MaxAbs(const std::vector<double>& v) {
  double m = 0.0;
  for (double a : v) m = std::max(m, std::fabs(a));
  return m;
}

// ------------------------------------------------------------ known values

// The vector kernels of LJ and Gupta (row ends in masked lanes, two
// elements, the cut-off) and the scalar loops on the same clusters, for
// sizes around every lane count: the same energy, gradient, pair count and
// diameter. The LJ energy is also summed pair by pair from its formula; the
// gradients of both paths agree with central differences.
TEST(VectorKernels, TableOverVectorAndScalarPaths) {
  struct Kernel {
    const char* name;
    int type;
    std::vector<double> par;
    double spacing, cut;  // mean spacing of the cluster, the finite cut-off tried
  };
  const Kernel kernels[] = {{"LJ", 3, {0.7, 1.05}, 1.1, 1.9},
                            {"GP", 1, {0.0855, 1.224, 2.556, 10.96, 2.278}, 2.6, 4.5}};
  for (const Kernel& kn : kernels)
    for (int n : {2, 3, 5, 8, 9, 13, 17, 31})
      for (int twoElem = 0; twoElem < 2; ++twoElem)
        for (int limited = 0; limited < 2; ++limited) {
          const double rCut = limited ? kn.cut : -1.0;
          SCOPED_TRACE(std::string(kn.name) + " n=" + std::to_string(n) + " twoElem=" + std::to_string(twoElem) +
                       " rCut=" + std::to_string(rCut));
          Reset();
          std::vector<int> Z(n);
          std::vector<double> x(3 * n);
          unsigned seed = 7u + n;
          for (int i = 0; i < n; ++i) {
            Z[i] = twoElem && i % 3 == 1 ? 47 : 29;
            for (int k = 0; k < 3; ++k) {
              seed = seed * 1103515245u + 12345u;
              x[3 * i + k] = kn.spacing * (i * (k == 0) + 0.8 * ((seed >> 16) % 1000 / 1000.0));
            }
          }
          SetStructure(Z, x);
          AddPot({kn.type, 29, twoElem ? 47 : 29, kn.par, rCut, rCut + 1});
          double E[2] = {0.0, 0.0};
          std::vector<double> G[2];
          int np[2];
          for (int path = 0; path < 2; ++path) {
            gEn.es.GradC.assign(3 * n, 0.0);
            EvalOnePotential(0, true, E[path], path == 0);
            G[path] = gEn.es.GradC;
            np[path] = gEn.pot.Npairs[0];
          }
          EXPECT_NEAR(E[0], E[1], 1e-12 * (1 + std::fabs(E[1])));
          EXPECT_EQ(np[0], np[1]);
          for (int k = 0; k < 3 * n; ++k) EXPECT_NEAR(G[0][k], G[1][k], 1e-11 * (1 + std::fabs(G[1][k])));

          // The dispatcher takes the vector kernel for one potential on a
          // cluster; it also measures the diameter there.
          double Ed = 0.0, diam = 0.0, Eplain = 0.0;
          std::vector<double> Gd(3 * n);
          CalcEnergyGrad(3 * n, x.data(), Ed, Gd.data());
          EXPECT_EQ(Ed, E[0]);
          EXPECT_EQ(Gd, G[0]);
          for (int i = 0; i < n; ++i)
            for (int j = 0; j < i; ++j) {
              const double r =
                  std::hypot(x[3 * i] - x[3 * j], x[3 * i + 1] - x[3 * j + 1], x[3 * i + 2] - x[3 * j + 2]);
              diam = std::max(diam, r);
              if ((twoElem && Z[i] == Z[j]) || (rCut > 0 && r > rCut)) continue;
              const double s6 = std::pow(1.05 / r, 6);
              Eplain += 4 * 0.7 * (s6 * s6 - s6);
            }
          EXPECT_NEAR(gEn.es.StrDiam, diam, 1e-12);
          if (kn.type == 3) {
            EXPECT_NEAR(E[0], Eplain, 1e-9 * (1 + std::fabs(Eplain)));
          }

          if (n == 9 && !limited) {
            const std::vector<double> gn = CentralGradient(x, 1e-6);
            for (int path = 0; path < 2; ++path)
              for (int k = 0; k < 3 * n; ++k)
                EXPECT_NEAR(G[path][k], gn[k], 1e-6 * (1 + MaxAbs(gn))) << "path " << path << " k " << k;
          }
        }
}

TEST(KnownEnergies, LennardJonesDimer) {
  Reset();
  AddPot({3, 18, 18, {1.0, 1.0}, -1.0, 0.0});
  const double r0 = std::pow(2.0, 1.0 / 6.0);
  SetStructure({18, 18}, {0, 0, 0, r0, 0, 0});
  std::vector<double> x = gCtl.cur.Xyz, G(6);
  double E = 0.0;
  CalcEnergyGrad(6, x.data(), E, G.data());
  EXPECT_NEAR(E, -1.0, 1e-14);
  EXPECT_LT(MaxAbs(G), 1e-12);
  EXPECT_EQ(gEn.es.iGradMode, 1);
  EXPECT_EQ(gEn.pot.Npairs[0], 1);

  x = {0, 0, 0, 1.5, 0, 0};
  CalcEnergyGrad(6, x.data(), E, G.data());
  EXPECT_NEAR(E, -0.3203366, 5e-8);
  // dE/dr = 24/r*(s - 2 s^2), s = r^-6.
  const double s = std::pow(1.5, -6.0), dEdr = 24.0 / 1.5 * (s - 2 * s * s);
  EXPECT_NEAR(G[3], dEdr, 1e-12);
  EXPECT_NEAR(G[0], -dEdr, 1e-12);
  EXPECT_NEAR(gEn.es.StrDiam, 1.5, 1e-14);
}

// 13 atoms: the centre and the 12 vertices of an icosahedron of radius R.
std::vector<double> Icosahedron(double R) {
  const double t = (1.0 + std::sqrt(5.0)) / 2.0, f = R / std::sqrt(1.0 + t * t);
  std::vector<double> x = {0, 0, 0};
  const double v[12][3] = {{0, 1, t},  {0, -1, t},  {0, 1, -t}, {0, -1, -t}, {1, t, 0},  {-1, t, 0},
                           {1, -t, 0}, {-1, -t, 0}, {t, 0, 1},  {-t, 0, 1},  {t, 0, -1}, {-t, 0, -1}};
  for (const auto& p : v)
    for (int k = 0; k < 3; ++k) x.push_back(f * p[k]);
  return x;
}

TEST(KnownEnergies, LennardJones13Icosahedron) {
  Reset();
  AddPot({3, 18, 18, {1.0, 1.0}, -1.0, 0.0});
  SetStructure(std::vector<int>(13, 18), Icosahedron(1.1));
  // The Mackay icosahedron has one free length: minimise over the radius.
  double a = 0.95, b = 1.15;
  const double gr = (std::sqrt(5.0) - 1.0) / 2.0;
  for (int it = 0; it < 200; ++it) {
    const double c = b - gr * (b - a), d = a + gr * (b - a);
    if (Energy(Icosahedron(c)) < Energy(Icosahedron(d)))
      b = d;
    else
      a = c;
  }
  std::vector<double> x = Icosahedron(0.5 * (a + b));
  EXPECT_NEAR(Energy(x), -44.326801, 5e-7);
  std::vector<double> G(x.size());
  double E = 0.0;
  CalcEnergyGrad(39, x.data(), E, G.data());
  EXPECT_LT(MaxAbs(G), 1e-6);
  EXPECT_EQ(gEn.pot.Npairs[0], 78);
}

TEST(KnownEnergies, GuptaCopperDimerAndTrimer) {
  Reset();
  AddPot({1, 29, 29, {0.1, 1.2, 2.5, 10.0, 2.0}, 6.0, 7.0});
  SetStructure({29, 29}, {0, 0, 0, 2.5, 0, 0});
  EXPECT_NEAR(Energy(gCtl.cur.Xyz), -2.2, 1e-14);
  EXPECT_EQ(gEn.pot.Npairs[0], 2);  // ordered pairs
  const double h = 2.5 * std::sqrt(3.0) / 2.0;
  SetStructure({29, 29, 29}, {0, 0, 0, 2.5, 0, 0, 1.25, h, 0});
  EXPECT_NEAR(Energy(gCtl.cur.Xyz), -4.4911688, 5e-8);
  EXPECT_EQ(gEn.pot.Npairs[0], 6);
}

TEST(KnownEnergies, CutOffAndSelection) {
  Reset();
  // Pairs exactly at rCut take part; a third atom beyond rCut adds nothing.
  AddPot({1, 29, 29, {0.1, 1.2, 2.5, 10.0, 2.0}, 2.5, 3.5});
  SetStructure({29, 29, 29}, {0, 0, 0, 2.5, 0, 0, 9.0, 0, 0});
  std::vector<double> x = gCtl.cur.Xyz, G(9);
  double E = 0.0;
  CalcEnergyGrad(9, x.data(), E, G.data());
  EXPECT_NEAR(E, -2.2, 1e-14);
  EXPECT_EQ(G[6], 0.0);
  EXPECT_NEAR(gEn.es.StrDiam, 9.0, 1e-14);
  // A-B pairs only: the B-B pair at 2.5 is not counted.
  Reset();
  AddPot({3, 29, 47, {1.0, 2.0}, -1.0, 0.0});
  SetStructure({29, 47, 47}, {0, 0, 0, 3.0, 0, 0, 3.0, 2.5, 0});
  const double r13 = std::sqrt(9.0 + 6.25);
  auto lj = [](double r) {
    const double s = std::pow(2.0 / r, 6);
    return 4 * (s * s - s);
  };
  EXPECT_NEAR(Energy(gCtl.cur.Xyz), lj(3.0) + lj(r13), 1e-13);
  EXPECT_EQ(gEn.pot.Npairs[0], 2);
}

TEST(KnownEnergies, AngularAndTorsionValues) {
  Reset();
  // PAP5 at 180 degrees gives P4, at 90 degrees P2.
  AddPot({13, 6, 6, {0.3, -0.2, 0.1, 0.4}, 2.0, 3.0});
  SetStructure({6, 6, 6}, {-1.5, 0, 0, 0, 0, 0, 1.5, 0, 0});
  EXPECT_NEAR(Energy(gCtl.cur.Xyz), 0.4, 1e-14);
  SetStructure({6, 6, 6}, {1.5, 0, 0, 0, 0, 0, 0, 1.5, 0});
  // Apex 2 at 90 degrees; the apexes 1 and 3 see 45 degrees at 2.12 > rCut (switched).
  double S, dS;
  SwitchFunction(1.5 * std::sqrt(2.0), 2.0, 3.0, S, dS);
  const double y = std::sqrt(0.5);
  const double a1 = (88 * 0.3 + 153 * -0.2 - 360 * 0.1 + 119 * 0.4) / 126, a2 = (16 * 0.3 - 32 * -0.2 + 16 * 0.1) / 7,
               a3 = (184 * 0.3 - 711 * -0.2 + 1080 * 0.1 - 553 * 0.4) / 126, a4 = (-8 * 0.3 + 16 * -0.2 - 8 * 0.1) / 7,
               a5 = (-64 * 0.3 + 198 * -0.2 - 288 * 0.1 + 154 * 0.4) / 63;
  const double p45 = -0.2 + a1 * y + a2 * y * y + a3 * std::pow(y, 3) + a4 * std::pow(y, 4) + a5 * std::pow(y, 5);
  EXPECT_NEAR(Energy(gCtl.cur.Xyz), -0.2 + 2 * S * p45, 1e-14);
  EXPECT_EQ(gEn.pot.Nangles[0], 3);
  // Switch at the middle of its zone.
  SwitchFunction(2.5, 2.0, 3.0, S, dS);
  EXPECT_NEAR(S, 0.5, 1e-15);

  // A chain of four carbons with bonds of 1.5: one torsion (1,2,3,4).
  Reset();
  std::vector<double> par(18, 0.0);
  par[0] = 1.0;
  AddPot({17, 6, 6, par, 1.6, 2.6});
  const double c = 1.5 * std::cos(M_PI / 3), s = 1.5 * std::sin(M_PI / 3);
  SetStructure({6, 6, 6, 6}, {-c, s, 0, 0, 0, 0, 1.5, 0, 0, 1.5 + c, -s, 0});  // trans
  const std::string lines = ::testing::TempDir() + "/pot_tors_chain.txt";
  OpenUnit(6, lines);
  EXPECT_NEAR(Energy(gCtl.cur.Xyz), 0.0, 1e-14);
  CloseUnit(6);
  std::ifstream chain(lines);
  std::stringstream one;
  one << chain.rdbuf();
  // The only torsion: one gradient block and one line.
  const std::string text = one.str(), last = "\n   1 1 2 3 4     0.00000     0.00000\n";
  ASSERT_GE(text.size(), last.size());
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  EXPECT_EQ(text.find("E, dEdv"), text.rfind("E, dEdv"));
  SetStructure({6, 6, 6, 6}, {-c, s, 0, 0, 0, 0, 1.5, 0, 0, 1.5 + c, s, 0});  // cis
  EXPECT_NEAR(Energy(gCtl.cur.Xyz), 2.0, 1e-14);
}

TEST(KnownEnergies, PgpSkipsFarTripletsAndTorsionLines) {
  Reset();
  AddPot({14, 6, 6, {1.0, 0.5, -0.3}, 0.0, 0.0});
  // Only the triplet at apex 3 has exp(-(r_ij^2 + r_ik^2)) = exp(-19) < 1e-8.
  SetStructure({6, 6, 6}, {0, 0, 0, 1, 0, 0, 0, 3, 0});
  const double y2 = 1.0 / std::sqrt(10.0);  // cosine at apex 2
  const double E = Energy(gCtl.cur.Xyz);
  EXPECT_EQ(gEn.pot.Nangles[0], 2);
  EXPECT_NEAR(E, std::exp(-10.0) * 0.5 + std::exp(-11.0) * (0.5 - 0.15 * y2 - 0.65 * y2 * y2), 1e-18);

  // A TORS potential writes one unit-6 line per torsion and, with an analytic
  // gradient, the "E, dEdv" block.
  Reset();
  const std::string path = ::testing::TempDir() + "/pot_tors_unit6.txt";
  OpenUnit(6, path);
  std::vector<double> par(18, 0.0);
  par[0] = 1.0;
  AddPot({17, 6, 6, par, 1.6, 2.6});
  SetStructure({6, 6, 6, 6}, {-0.75, 1.3, 0, 0, 0, 0, 1.5, 0, 0, 2.25, 1.3, 0.2});
  std::vector<double> x = gCtl.cur.Xyz, G(12);
  double Et = 0.0;
  CalcEnergyGrad(12, x.data(), Et, G.data());
  CloseUnit(6);
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  EXPECT_NE(text.find("E, dEdv"), std::string::npos);
  EXPECT_NE(text.find("l,DvdRl  4"), std::string::npos);
  char line[64];
  std::snprintf(line, sizeof line, "   1 1 2 3 4%12.5f%12.5f", Et, Et);
  EXPECT_NE(text.find(line), std::string::npos) << text;
}

TEST(KnownEnergies, ScanEnergyTerms) {
  // A structure with SCAN variables keeps the energy terms of the evaluation.
  Reset();
  gCtl.store.s.resize(1);
  gCtl.store.nstr = 1;
  gCtl.store.istr = 0;
  gCtl.store.s[0].rec.NScan = 1;
  AddPot({1, 29, 29, {0.1, 1.2, 2.5, 10.0, 2.0}, 6.0, 7.0});
  AddPot({2, 29, 29, {9.0, 6.0, 0.01, 3.6, 1.0}, 6.0, 7.0});
  AddPot({3, 18, 18, {1.0, 1.0}, -1.0, 0.0});
  AddPot({10, 18, 18, {0.5, 1.0, 0.5}, 6.0, 7.0});
  AddPot({12, 29, 29, {0.5, 2.0, -0.3}, 3.0, 4.0});
  SetStructure({29, 29, 18, 18, 29}, {0, 0, 0, 2.5, 0, 0, 0, 20, 0, 1.5, 20, 0, 20, 20, 20});
  Energy(gCtl.cur.Xyz);
  const EnergyState& es = gEn.es;
  const double t = std::pow(3.6 / 2.5, 6.0), a = 0.01 * std::pow(3.6 / 2.5, 9.0), s6 = std::pow(1.5, -6.0);
  EXPECT_NEAR(es.Erep, 2 * 0.1 + 2 * a + 4 * s6 * s6, 1e-13);
  EXPECT_NEAR(es.Eattr, -2 * 1.2 - 2 * std::sqrt(t) - 4 * s6, 1e-13);
  ASSERT_EQ(es.rho.size(), 5u);
  EXPECT_NEAR(es.rho[0], t, 1e-13);  // the density of the last GP or SC potential
  EXPECT_EQ(es.rho[4], 0.0);
  EXPECT_NEAR(es.Egauss, 0.5 * std::exp(-1.0), 1e-15);
  EXPECT_EQ(es.EgaussA, 0.0);  // the GA potential finds no triplet
  EXPECT_EQ(es.Epair, 0.0);
  EXPECT_EQ(gEn.pot.Npairs[0], 2);
  EXPECT_EQ(gEn.pot.Npairs[3], 1);
}

TEST(KnownEnergies, VectorExpMatchesStdExp) {
  // The two-wide exp of the Gupta loop against std::exp.
  double worst = 0.0;
  for (int k = -20000; k <= 20000; ++k) {
    const double x = k * 0.00371, y = -x * 0.5 + 0.1;
    const v2d e = Exp2(v2d{x, y});
    worst = std::max(worst, std::fabs(e[0] / std::exp(x) - 1.0));
    worst = std::max(worst, std::fabs(e[1] / std::exp(y) - 1.0));
  }
  EXPECT_LT(worst, 5e-16);
  const v2d far = Exp2(v2d{-800.0, 710.0});
  EXPECT_EQ(far[0], std::exp(-800.0));
  EXPECT_EQ(far[1], std::exp(710.0));
}

// ------------------------------------------------ gradients of every type

struct GradCase {
  const char* name;
  std::vector<PotSpec> pots;
};

// Random cluster of 6 Cu and 4 Ag atoms in a cube of side a, no two atoms
// closer than dmin (as minimum images when the cube is a periodic box).
std::vector<double> RandomCluster(unsigned seed, double a, double dmin, bool periodic = false) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-a / 2, a / 2);
  std::vector<double> x;
  while (x.size() < 30) {
    const double p[3] = {u(gen), u(gen), u(gen)};
    bool ok = true;
    for (size_t j = 0; j < x.size(); j += 3) {
      double d3[3];
      for (int k = 0; k < 3; ++k) {
        d3[k] = p[k] - x[j + k];
        if (periodic) d3[k] -= a * std::round(d3[k] / a);
      }
      const double d = std::hypot(d3[0], d3[1], d3[2]);
      if (d < dmin) ok = false;
    }
    if (ok) x.insert(x.end(), p, p + 3);
  }
  return x;
}

// No minimum-image distance lies within 1e-3 of a cut-off or switch radius
// (the energy steps there).
bool AwayFromCutoffs(const std::vector<PotSpec>& pots) {
  const CurStructure& c = gCtl.cur;
  for (int i = 0; i < c.NAt; ++i)
    for (int j = 0; j < i; ++j) {
      double d[3];
      for (int k = 0; k < 3; ++k) {
        d[k] = c.Xyz[3 * i + k] - c.Xyz[3 * j + k];
        if (gCtl.box.lPbc[k]) d[k] -= gCtl.box.BoxLen[k] * std::round(d[k] / gCtl.box.BoxLen[k]);
      }
      const double r = std::hypot(d[0], d[1], d[2]);
      for (const PotSpec& p : pots)
        if (std::fabs(r - p.rCut) < 1e-3 || std::fabs(r - p.rSw) < 1e-3) return false;
    }
  return true;
}

TEST(Gradients, EveryTypeAgainstCentralDifferences) {
  std::vector<double> scm = {9.0, 6.0, 0.01, 3.6, 1.0};
  scm.resize(15, 0.0);
  std::vector<double> tors = {1.0, 0.0, 0.5, 30.0, 0.2, -60.0};
  const std::vector<double> gnpp = {1.2, 2.5, 4.0, 0.3, 2.8, 0.5, 0.2, 3.5, 0.6,
                                    0.5, 3.0, 0.0, 0.0, 0.0, 0.0, 0.1, 4.0, 0.4};  // third Gaussian of zero width
  const std::vector<GradCase> cases = {
      {"GP", {{1, 29, 29, {0.0855, 1.224, 2.556, 10.96, 2.278}, 4.5, 5.5}}},
      {"GP A-B", {{1, 29, 47, {0.1, 1.2, 2.7, 10.0, 2.5}, 4.5, 5.5}}},
      {"SC", {{2, 29, 29, {9.0, 6.0, 0.01, 3.6, 1.0}, 5.0, 6.0}}},
      {"SCM", {{8, 29, 29, scm, 5.0, 6.0}}},
      {"LJ", {{3, 29, 29, {0.5, 2.3}, -1.0, 0.0}}},
      {"LJ A-B cut", {{3, 29, 47, {0.5, 2.3}, 4.0, 5.0}}},
      {"3G", {{10, 29, 29, {1.0, 2.5, 0.8, -0.5, 3.5, 1.0, 0.3, 4.0, 0.5}, 6.0, 7.0}}},
      {"PG", {{10, 29, 47, {-1.0, 2.6, 0.7}, 6.0, 7.0}}},
      {"GNPP", {{15, 29, 29, gnpp, 5.0, 6.0}}},
      {"GPWP", {{16, 29, 29, {0.8, 2.5, 6.0}, 5.0, 6.0}}},
      {"GA", {{12, 29, 29, {0.5, 2.0, -0.3}, 3.0, 4.0}}},
      {"GA A-B", {{12, 29, 47, {0.5, 2.0, -0.3}, 3.0, 4.0}}},
      {"PAP5", {{13, 29, 29, {0.3, -0.2, 0.1, 0.4}, 3.0, 4.0}}},
      {"PGP", {{14, 29, 29, {0.1, 0.5, -0.3}, 0.0, 0.0}}},
      {"TORS", {{17, 29, 29, tors, 4.6, 5.6}}},
      {"GA+TORS", {{12, 29, 29, {0.5, 2.0, -0.3}, 3.5, 4.6}, {17, 29, 29, tors, 2.0, 3.0}}},
      {"GP+LJ+nG",
       {{1, 29, 29, {0.0855, 1.224, 2.556, 10.96, 2.278}, 4.5, 5.5},
        {3, 29, 47, {0.2, 2.4}, -1.0, 0.0},
        {10, 47, 47, {0.4, 3.0, 0.8}, 6.0, 7.0}}},
  };
  std::vector<int> Z = {29, 29, 29, 29, 29, 29, 47, 47, 47, 47};
  for (const GradCase& gc : cases)
    for (int periodic = 0; periodic < 2; ++periodic) {
      SCOPED_TRACE(std::string(gc.name) + (periodic ? " periodic" : " cluster"));
      Reset();
      for (const PotSpec& p : gc.pots) AddPot(p);
      unsigned seed = 11;
      do {
        if (periodic) {
          SetStructure(Z, RandomCluster(seed++, 6.5, 2.0, true));
          SetPeriodicBox(6.5);
        } else {
          SetStructure(Z, RandomCluster(seed++, 5.5, 2.0));
        }
      } while (!AwayFromCutoffs(gc.pots));
      std::vector<double> x = gCtl.cur.Xyz;
      std::vector<double> ga(30);
      double E = 0.0;
      if (gc.pots[0].type == 8) {
        // SCM: the dispatcher takes central differences; its kernel is exact.
        VarsToGeometry(30, x.data());
        EvalOnePotential(0, true, E);
        ga = gEn.es.GradC;
      } else {
        CalcEnergyGrad(30, x.data(), E, ga.data());
        EXPECT_EQ(gEn.es.iGradMode, 1);
      }
      EXPECT_TRUE(std::isfinite(E));
      const std::vector<double> gn = CentralGradient(x);
      const double scale = MaxAbs(gn);
      ASSERT_GT(scale, 1e-3);
      double err = 0.0;
      for (size_t k = 0; k < 30; ++k) err = std::max(err, std::fabs(ga[k] - gn[k]));
      EXPECT_LT(err / scale, 1e-6) << "E = " << E << " |g| = " << scale;
    }
}

// ---------------------------------------------------- dispatcher paths

TEST(Dispatcher, EmptyTableAndFrozenCoordinates) {
  Reset();
  SetStructure({29, 29}, {0, 0, 0, 2.5, 0, 0});
  std::vector<double> G(6, 7.0);
  double E = 1.0;
  CalcEnergyGrad(6, gCtl.cur.Xyz.data(), E, G.data());
  EXPECT_EQ(E, 0.0);
  EXPECT_EQ(MaxAbs(G), 0.0);

  // Frozen x of atom 1 and z of atom 2: G holds the 4 free components in order.
  AddPot({1, 29, 29, {0.1, 1.2, 2.5, 10.0, 2.0}, 6.0, 7.0});
  SetStructure({29, 29}, {0, 0, 0, 2.3, 0.4, 0.1});
  gCtl.cur.Fix[0] = 1;
  gCtl.cur.Fix[5] = 1;
  const std::vector<double> full = gCtl.cur.Xyz;
  double Ef = 0.0;
  EvalOnePotential(0, true, Ef);
  const std::vector<double> Gc = gEn.es.GradC;
  std::vector<double> x = {full[1], full[2], full[3], full[4]};
  G.assign(4, 0.0);
  CalcEnergyGrad(4, x.data(), E, G.data());
  EXPECT_DOUBLE_EQ(E, Ef);
  EXPECT_EQ(G[0], Gc[1]);
  EXPECT_EQ(G[1], Gc[2]);
  EXPECT_EQ(G[2], Gc[3]);
  EXPECT_EQ(G[3], Gc[4]);
}

TEST(Dispatcher, CentralDifferencesForNumerAndScm) {
  Reset();
  AddPot({1, 29, 29, {0.1, 1.2, 2.5, 10.0, 2.0}, 6.0, 7.0});
  SetStructure({29, 29, 29}, {0, 0, 0, 2.4, 0.1, 0, 1.1, 2.2, 0.3});
  std::vector<double> x = gCtl.cur.Xyz;
  std::vector<double> fd(9);
  for (int k = 0; k < 9; ++k) {
    auto at = [&x, k](double s) {
      std::vector<double> y = x;
      y[k] = x[k] + s;
      return Energy(y);
    };
    const double h = kNumGradStep;
    fd[k] = (8.0 * (at(h) - at(-h)) - (at(2.0 * h) - at(-2.0 * h))) / (12.0 * h);
  }
  std::vector<double> Ga(9);
  double E = 0.0;
  CalcEnergyGrad(9, x.data(), E, Ga.data());
  gEn.es.iNumer = 1;
  gCtl.run.iOutMode = 3;
  std::vector<double> G(9);
  CalcEnergyGrad(9, x.data(), E, G.data());
  EXPECT_EQ(gEn.es.iGradMode, 2);
  EXPECT_EQ(gCtl.run.iOutMode, 3);
  EXPECT_EQ(gEn.es.iNumGrad, 0);
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(G[k], fd[k]);
    // Fourth order in the step: within 1e-8 of the analytic gradient, where
    // a forward difference is off by half the curvature times the step.
    EXPECT_NEAR(G[k], Ga[k], 1e-8 * (1.0 + std::fabs(Ga[k])));
  }
  // Geometry and diameter are those of X, not of a displaced point.
  EXPECT_EQ(gCtl.cur.Xyz, x);
  EXPECT_DOUBLE_EQ(gEn.es.StrDiam, std::hypot(1.3, 2.1, 0.3));

  // SCM raises iNumer for the rest of the structure.
  Reset();
  std::vector<double> scm = {9.0, 6.0, 0.01, 3.6, 1.0};
  scm.resize(15, 0.0);
  AddPot({8, 29, 29, scm, 6.0, 7.0});
  SetStructure({29, 29}, {0, 0, 0, 1.5, 0, 0});
  G.assign(6, 0.0);
  CalcEnergyGrad(6, gCtl.cur.Xyz.data(), E, G.data());
  EXPECT_EQ(gEn.es.iGradMode, 2);
  EXPECT_EQ(gEn.es.iNumer, 1);
  // At r = 1.5, y = 0 for the Gaussians.
  double gs = 0.0;
  const double A[5] = {4.0, -4.2, -4.0, 6.1, -4.0}, Y[5] = {1.0, 2.3, 4.5, 5.9, 7.0}, W[5] = {0.7, 0.8, 0.8, 0.6, 0.5};
  for (int g = 0; g < 5; ++g) gs += A[g] * std::exp(-std::pow((0.0 - Y[g]) / W[g], 2));
  const double a = 0.01 * std::pow(3.6 / 1.5, 9.0), rho = std::pow(3.6 / 1.5, 6.0);
  EXPECT_NEAR(E, 2 * (a + gs - std::sqrt(rho)), 1e-12);
}

TEST(Dispatcher, UnknownTypeStops) {
  for (int type : {0, 9, 11, 18}) {
    Reset();
    const std::string path = ::testing::TempDir() + "/pot_unknown_report.txt";
    OpenUnit(7, path);
    AddPot({type, 29, 29, {1.0, 1.0}, 6.0, 7.0});
    SetStructure({29, 29}, {0, 0, 0, 2.5, 0, 0});
    double E = 0.0;
    EXPECT_THROW(CalcEnergy(6, gCtl.cur.Xyz.data(), E), RunStop);
    CloseUnit(7);
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    char want[128];
    std::snprintf(want, sizeof want, "\n\n ERROR! Unknown potential type is encountered. Finishing. iPotType:%5d\n",
                  type);
    EXPECT_EQ(ss.str(), want);
  }
}

TEST(Dispatcher, ReaxAndEamEntries) {
  // EAM with the built-in server adds nothing; REAX reaches the ReaxFF code.
  Reset();
  AddPot({6, -1, -1, {}, 0.0, 0.0});
  AddPot({3, 29, 29, {1.0, 2.0}, -1.0, 0.0});
  SetStructure({29, 29}, {0, 0, 0, 2.5, 0, 0});
  const double s = std::pow(2.0 / 2.5, 6);
  EXPECT_NEAR(Energy(gCtl.cur.Xyz), 4 * (s * s - s), 1e-14);
  EXPECT_EQ(gEn.pot.iPotTypeCur, 3);
  gEn.pot.PotDef_[0].iPotType = 4;
  OpenUnit(7, "/dev/null");
  EXPECT_THROW(Energy(gCtl.cur.Xyz), RunStop);
  EXPECT_EQ(gEn.es.iNumer, 1);
  CloseUnit(7);
}

// The REAX and EAM rows ask the energy server. A server that moves the
// structure hands the geometry back in X; its gradient adds to what the
// built-in potentials put into GradC.
double gFakeEvaluateE = 0.0;
double FakeEvaluate(ServerTerm term, int n, double* X) {
  for (int k = 0; k < n; ++k) X[k] += 0.125;  // the structure moved by the server
  gEn.es.GradC[0] += 10.0;
  return term == ServerTerm::Reax ? gFakeEvaluateE : 100.0;
}

TEST(Dispatcher, EnergyServerRowsAndReturnedGeometry) {
  Reset();
  AddPot({3, 29, 29, {1.0, 2.0}, -1.0, 0.0});
  AddPot({4, -1, -1, {}, 0.0, 0.0});
  SetStructure({29, 29}, {0, 0, 0, 2.5, 0, 0});
  EnergyServer lammps = ServerRow(Server::Lammps);
  lammps.evaluate = FakeEvaluate;
  const ServerOverride fake(lammps);
  gEn.es.iServer = Server::Lammps;
  gFakeEvaluateE = -3.0;
  std::vector<double> x = gCtl.cur.Xyz;
  const std::vector<double> x0 = x;
  double ELJ = 0.0;
  VarsToGeometry(6, x.data());
  EvalOnePotential(0, true, ELJ);
  const double g0 = gEn.es.GradC[0];
  double E = 0.0;
  CalcEnergy(6, x.data(), E);
  EXPECT_DOUBLE_EQ(E, ELJ - 3.0);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(x[k], x0[k] + 0.125);
  EXPECT_DOUBLE_EQ(gEn.es.GradC[0], g0 + 10.0);
  EXPECT_TRUE(gEn.work.external);

  // The built-in server: EAM adds nothing and leaves the geometry alone.
  gEn.pot.PotDef_[1].iPotType = 6;
  gEn.es.iServer = Server::BuiltIn;
  x = x0;
  CalcEnergy(6, x.data(), E);
  EXPECT_DOUBLE_EQ(E, ELJ);
  EXPECT_EQ(x, x0);
}

TEST(Dispatcher, NoAllocationAfterFirstCall) {
  // Once the work arrays have grown to the structure, an evaluation (shared
  // pair cache, many-body sweeps, triplets, central differences) allocates
  // nothing.
  const std::vector<std::vector<PotSpec>> tables = {
      {{3, 29, 29, {0.5, 2.3}, -1.0, 0.0}},
      {{1, 29, 29, {0.0855, 1.224, 2.556, 10.96, 2.278}, 5.0, 6.0}},
      {{1, 29, 29, {0.0855, 1.224, 2.556, 10.96, 2.278}, 5.0, 6.0}, {12, 29, 29, {0.5, 2.0, -0.3}, 3.0, 4.0}},
      {{2, 29, 29, {9.0, 6.0, 0.01, 3.6, 1.0}, 5.0, 6.0}, {14, 29, 29, {0.1, 0.5, -0.3}, 0.0, 0.0}}};
  for (size_t t = 0; t < tables.size(); ++t)
    for (int numer = 0; numer < 2; ++numer) {
      SCOPED_TRACE(t);
      Reset();
      for (const PotSpec& p : tables[t]) AddPot(p);
      SetStructure(std::vector<int>(10, 29), RandomCluster(3, 5.5, 2.0));
      gEn.es.iNumer = numer;
      std::vector<double> x = gCtl.cur.Xyz, G(30);
      double E = 0.0;
      CalcEnergyGrad(30, x.data(), E, G.data());
      x[4] += 0.05;
      const long before = gAllocations;
      CalcEnergyGrad(30, x.data(), E, G.data());
      EXPECT_EQ(gAllocations - before, 0);
    }
}

// Structures read from an input file, set up as the structure-set driver
// does, get their energy and gradient through CalcEnergyGrad: the analytic
// gradient for Cartesian variables, central differences for NUMER, Z-matrix
// variables and the SCM potential.
TEST(Dispatcher, StructuresFromInputFile) {
  Reset();
  gCtl.run.iPrint = 0;
  auto read = [](const char* name, int npot, int nstr) {
    ResetRunState();
    gCtl.run.iPrint = 0;
    gCtl.run.iOutMode = 0;
    ASSERT_TRUE(JobInput().Open(std::string(TORVAN_TEST_DATA) + "/energy/" + name));
    ReadJobInput(0);
    JobInput().Close();
    ASSERT_EQ(gEn.pot.NPot, npot);
    ASSERT_EQ(gCtl.store.nstr, nstr);
  };
  read("paths.inp", 1, 3);

  auto lj = [](double r) {
    const double s = std::pow(r, -6.0);
    return 4 * (s * s - s);
  };
  // Five-point central difference of f at x with step kNumGradStep.
  auto diff = [](const auto& f, double x) {
    const double h = kNumGradStep;
    return (8.0 * (f(x + h) - f(x - h)) - (f(x + 2.0 * h) - f(x - 2.0 * h))) / (12.0 * h);
  };
  auto setup = [](int istr, std::vector<double>& X) {
    StoredStructure& st = gCtl.store.s[istr];
    CurStructure& cs = gCtl.cur;
    gCtl.store.istr = istr;
    cs.Resize(st.StrNAt);
    for (int i = 0; i < st.StrNAt; ++i) cs.iZ[i] = st.StrZ[i];
    cs.iCoordType = st.rec.CoordType;
    for (int i = 0; i < 3 * st.StrNAt; ++i) cs.Fix[i] = st.StrFix[i];
    if (st.rec.CoordType == Coord::ZMatrix) {
      LoadZMatrix(istr);
      ZMatrixToCartesian();
      cs.Resize(cs.NAt);
    } else {
      cs.Xyz = st.StrXyz;
    }
    cs.iOptCoord = st.rec.OptCoord;
    gEn.es.iNumer = st.rec.Numer;
    X.assign(3 * cs.NAt + 3, 0.0);
    int n = 0;
    GeometryToVars(n, X.data());
    X.resize(n);
  };
  std::vector<double> X, G;
  double E = 0.0;

  // DIMER: Cartesian variables, analytic gradient.
  setup(0, X);
  ASSERT_EQ(X.size(), 6u);
  G.assign(6, 0.0);
  CalcEnergyGrad(6, X.data(), E, G.data());
  EXPECT_NEAR(E, -0.3203366, 5e-8);
  EXPECT_EQ(gEn.es.iGradMode, 1);
  const double s = std::pow(1.5, -6.0), dEdr = 24.0 / 1.5 * (s - 2 * s * s);
  EXPECT_NEAR(G[3], dEdr, 1e-12);

  // DIMERN: NUMER, central differences with step kNumGradStep.
  setup(1, X);
  CalcEnergyGrad(6, X.data(), E, G.data());
  EXPECT_EQ(gEn.es.iGradMode, 2);
  EXPECT_NEAR(G[3], diff(lj, 1.5), 1e-7);
  EXPECT_NEAR(G[0], -diff(lj, 1.5), 1e-7);

  // ZDIMER: one Z-matrix variable R.
  setup(2, X);
  ASSERT_EQ(X.size(), 1u);
  G.assign(1, 0.0);
  CalcEnergyGrad(1, X.data(), E, G.data());
  EXPECT_NEAR(E, lj(1.5), 1e-12);
  EXPECT_EQ(gEn.es.iGradMode, 2);
  EXPECT_NEAR(G[0], diff(lj, 1.5), 1e-7);
  EXPECT_NEAR(gEn.es.StrDiam, 1.5, 1e-12);  // at X, not at the displaced point

  // An SCM potential in the table: central differences from the first
  // gradient on, for the Cu and the Ar structure alike.
  read("scm.inp", 2, 2);
  for (int istr = 0; istr < 2; ++istr) {
    setup(istr, X);
    ASSERT_EQ(gEn.es.iNumer, 0);
    const double E0 = Energy(X);
    const double g3 = diff(
        [&X](double x3) {
          std::vector<double> Y = X;
          Y[3] = x3;
          return Energy(Y);
        },
        X[3]);
    G.assign(6, 0.0);
    CalcEnergyGrad(6, X.data(), E, G.data());
    EXPECT_EQ(E, E0);
    EXPECT_EQ(gEn.es.iGradMode, 2);
    EXPECT_EQ(gEn.es.iNumer, 1);
    EXPECT_EQ(G[3], g3);
  }
  EXPECT_NEAR(E, lj(1.5), 1e-12);
  EXPECT_EQ(gEn.pot.Npairs[0], 1);
}

}  // namespace
}  // namespace torvan
