// Geometry optimisations with the built-in ReaxFF, run as whole jobs: ten
// C/H/O molecules and hydrogen-bonded pairs reach the gradient test without
// a failed line search, and, with LAMMPS' REAXFF, end where LAMMPS'
// minimize ends: the program's energy at LAMMPS' final geometry equals the
// program's minimum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "lammps_reaxff.h"
#include "reax_setup.h"
#include "test_files.h"

namespace torvan {
namespace {

using namespace testing_reax;

struct OptCase {
  const char* name;
  const char* atoms;  // one "El x y z" line per atom
};

// Starting geometries: rough hand-built ones, or (acetic acid) a rounded
// copy of a minimum, which both programs then reach.
const OptCase kCases[] = {
    {"FORMALD", "C 0 0 0\nO 0 0 1.21\nH 0 0.94 -0.58\nH 0 -0.94 -0.58\n"},
    {"FORMIC", "C 0 0 0\nO 0 1.2 0.12\nO 0 -0.96 0.93\nH 0 -0.45 -1.0\nH 0 -0.55 1.76\n"},
    {"ACETIC",
     "C 0 0 0\nC 1.55 0.13 -0.02\nO 2.17 1.22 0.27\nO 2.05 -1.19 -0.22\nH 3.01 -1.26 -0.05\nH -0.49 0.96 -0.2\n"
     "H -0.36 -0.34 0.97\nH -0.35 -0.72 -0.74\n"},
    {"ACETALD",
     "C 0 0 0\nC 1.5 0 0\nO 2.15 1.05 0\nH 2.05 -0.96 0\nH -0.36 1.03 0\nH -0.36 -0.51 0.89\nH -0.36 -0.51 -0.89\n"},
    {"ACETONE",
     "C 0 0 0\nO 0 1.22 0\nC 1.3 -0.75 0\nC -1.3 -0.75 0\nH 1.85 -0.2 0\nH 1.3 -1.4 0.89\nH 1.3 -1.4 -0.89\n"
     "H -1.85 -0.2 0\nH -1.3 -1.4 0.89\nH -1.3 -1.4 -0.89\n"},
    {"ETHYLENE", "C 0 0 -0.67\nC 0 0 0.67\nH 0 0.92 -1.24\nH 0 -0.92 -1.24\nH 0 0.92 1.24\nH 0 -0.92 1.24\n"},
    {"BENZENE",
     "C 1.4 0 0\nC 0.7 1.212436 0\nC -0.7 1.212436 0\nC -1.4 0 0\nC -0.7 -1.212436 0\nC 0.7 -1.212436 0\n"
     "H 2.48 0 0\nH 1.24 2.147743 0\nH -1.24 2.147743 0\nH -2.48 0 0\nH -1.24 -2.147743 0\nH 1.24 -2.147743 0\n"},
    {"METHANOL", "C 0 0 0\nO 1.42 0 0\nH 1.75 0.9 0\nH -0.36 -1.03 0\nH -0.36 0.51 0.89\nH -0.36 0.51 -0.89\n"},
    {"H2ODIMER", "O 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\nO 2.91 0 0\nH 3.23 0.45 0.77\nH 3.23 0.45 -0.77\n"},
    {"FORMDIMER",
     "C 0 0 0\nO 1.2 0 0\nO -0.7 1.1 0\nH -0.55 -0.95 0\nH -0.1 1.9 0\nC 1.1 4.4 0\nO -0.1 4.4 0\nO 1.8 3.3 0\n"
     "H 1.65 5.35 0\nH 1.2 2.5 0\n"},
};

struct Atoms {
  std::vector<int> Z;
  std::vector<double> xyz;
};

Atoms Parse(const std::string& text) {
  Atoms a;
  std::istringstream in(text);
  std::string el;
  double x, y, z;
  while (in >> el >> x >> y >> z) {
    a.Z.push_back(el == "C" ? 6 : el == "O" ? 8 : 1);
    a.xyz.insert(a.xyz.end(), {x, y, z});
  }
  return a;
}

// Rows of the optimised-coordinates table of a structure report (its last
// one): x y z per atom.
std::vector<double> OptimisedXyz(const std::string& opt, size_t nat) {
  std::vector<double> x;
  const std::vector<std::string> lines = testing_files::Lines(opt);
  size_t k = 0;
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].find("[optcartcoord]") != std::string::npos) k = i + 1;
  for (size_t i = k; k > 0 && i < lines.size() && i < k + nat; ++i) {
    std::istringstream in(lines[i]);
    std::string label;
    double v[3];
    if (in >> label >> v[0] >> v[1] >> v[2]) x.insert(x.end(), v, v + 3);
  }
  return x;
}

// The last " Optimized Gnorm  =" of the report.
double LastGnorm(const std::string& opt) {
  const auto at = opt.rfind(" Optimized Gnorm  =");
  return at == std::string::npos ? -1.0 : testing_files::ParseD(opt.substr(at + 19, 20));
}

double EnergyAt(const Atoms& m, const std::vector<double>& xyz) {
  LoadCho();
  SetMolecule(m.Z, xyz);
  return Energy().Esystem;
}

TEST(ReaxOptimisation, TenMoleculesConvergeAndEndAtLammpsMinimum) {
  TORVAN_NEED_CHO();
  const bool lammps = !testing_lammps::LammpsReaxff().empty();
  for (const OptCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Atoms m = Parse(c.atoms);
    const testing_files::JobDir dir;
    ASSERT_EQ(dir.Run("job", "#GEOOPT\n*REAX " + kChoFile + "\n\n@" + c.name + " FOPT\n" + c.atoms + "\n"), 0)
        << dir.Read("console.txt");
    const std::string opt = dir.Read(std::string(c.name) + ".opt");
    EXPECT_EQ(opt.find("LINE SEARCH FAILED"), std::string::npos) << opt.substr(opt.size() - 3000);
    EXPECT_NE(opt.find(" THE MINIMIZATION TERMINATED WITHOUT DETECTING ERRORS."), std::string::npos);
    const std::vector<double> x = OptimisedXyz(opt, m.Z.size());
    ASSERT_EQ(x.size(), m.xyz.size()) << opt;
    // The gradient test of the method: Gnorm / max(1, |X|) <= 1e-6.
    double xx = 0.0;
    for (double v : x) xx += v * v;
    const double gnorm = LastGnorm(opt);
    EXPECT_GE(gnorm, 0.0);
    EXPECT_LE(gnorm, 1e-6 * std::max(1.0, std::sqrt(xx)));
    if (!lammps) continue;

    // Both energies are the program's, so the differences by design drop
    // out but for the shift of the minimum they cause.
    const testing_lammps::LammpsMin l = testing_lammps::MinimizeLammpsReax(m.Z, m.xyz);
    ASSERT_EQ(l.xyz.size(), m.xyz.size());
    const double Emin = EnergyAt(m, x), EatLammps = EnergyAt(m, l.xyz);
    EXPECT_GT(EatLammps - Emin, -1e-5) << "LAMMPS " << l.pe;
    EXPECT_LT(EatLammps - Emin, 1e-3) << "LAMMPS " << l.pe;
  }
  if (!lammps) GTEST_SKIP() << "LAMMPS with REAXFF not found: the comparison with its minimize was not made";
}

}  // namespace
}  // namespace torvan
