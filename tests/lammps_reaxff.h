// Runs LAMMPS' REAXFF (the serial build of tools/build-lammps-reaxff.sh) on a
// structure with ffield.reax.cho, for term-by-term comparisons. The program
// is $TORVAN_LMP_REAXFF, else bin/lmp under $TORVAN_LAMMPS_PREFIX (the
// script's prefix, /opt/lammps-reaxff by default); tests that need it skip
// with a message when it is not there.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "reax_setup.h"
#include "test_files.h"

namespace torvan::testing_lammps {

inline std::string LammpsReaxff() {
  const char* env = std::getenv("TORVAN_LMP_REAXFF");
  const char* prefix = std::getenv("TORVAN_LAMMPS_PREFIX");
  const std::string p =
      env && *env ? std::string(env) : std::string(prefix && *prefix ? prefix : "/opt/lammps-reaxff") + "/bin/lmp";
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec) ? p : std::string();
}

#define TORVAN_NEED_LAMMPS_REAXFF()                                                            \
  do {                                                                                         \
    if (::torvan::testing_lammps::LammpsReaxff().empty())                                      \
      GTEST_SKIP() << "LAMMPS with REAXFF not found (run tools/build-lammps-reaxff.sh or set " \
                      "TORVAN_LMP_REAXFF)";                                                    \
    TORVAN_NEED_CHO();                                                                         \
  } while (0)

// Terms in the order of LAMMPS' compute pair reaxff.
enum Term { Eb, Ea, Elp, Emol, Ev, Epen, Ecoa, Ehb, Et, Eco, Ew, Ep, Efi, Eqeq, NTerms };
const char* const kTermName[NTerms] = {
    "eb (Ebond+Etrip)", "ea (Eover+Eunder)", "elp (Elp+Ec2)", "emol",       "ev (Eval)", "epen",       "ecoa", "ehb",
    "et (Etors)",       "eco (Econj)",       "ew (Evdw)",     "ep (Ecoul)", "efi",       "eqeq (Epol)"};

// Our terms grouped as LAMMPS reports them; Epol converted to its 23.02
// kcal/mol per eV (ours: 23.060549).
inline std::array<double, NTerms> AsLammps(const ReaxTerms& T) {
  std::array<double, NTerms> v{};
  v[Eb] = T.Ebond + T.Etrip;
  v[Ea] = T.Eover + T.Eunder;
  v[Elp] = T.Elp + T.Ec2;
  v[Ev] = T.Eval;
  v[Epen] = T.Epen;
  v[Ecoa] = T.Ecoa;
  v[Ehb] = T.Ehbond;
  v[Et] = T.Etors;
  v[Eco] = T.Econj;
  v[Ew] = T.Evdw;
  v[Ep] = T.Ecoul;
  v[Eqeq] = T.Epol * 23.02 / 23.060549;
  return v;
}

// The energy terms of "compute pair reaxff" (kcal/mol) in its order: eb, ea,
// elp, emol, ev, epen, ecoa, ehb, et, eco, ew, ep, efi, eqeq; the potential
// energy, the charges and the forces (kcal/mol/A) in atom order.
struct LammpsReax {
  double pe = 0.0;
  std::array<double, 14> term{};
  std::vector<double> q, f;
};

// A fresh folder for one LAMMPS run under the system's temporary directory.
inline std::filesystem::path LammpsRunDir() {
  namespace fs = std::filesystem;
  static int runs = 0;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path dir = fs::temp_directory_path() /
                       ("torvan_lmp_" + std::to_string(::getpid()) + "_" + info->name() + "_" + std::to_string(++runs));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// s.data of the structure in dir (box > 0: the periodic cube [0, box];
// otherwise a periodic cube of 200 A, where it meets no image) and the
// input lines that read it with ffield; qeq: charges by QEq to 1e-10.
inline std::string LammpsReaxSetup(const std::filesystem::path& dir, const std::vector<int>& Z,
                                   const std::vector<double>& xyz, double box, bool qeq, const std::string& ffield) {
  std::vector<int> types;  // distinct atomic numbers in order of appearance
  for (int z : Z)
    if (std::find(types.begin(), types.end(), z) == types.end()) types.push_back(z);
  const std::map<int, std::pair<const char*, double>> elem = {
      {1, {"H", 1.008}}, {6, {"C", 12.0}}, {7, {"N", 14.007}}, {8, {"O", 15.999}}};
  const double lo = box > 0.0 ? 0.0 : -100.0, hi = box > 0.0 ? box : 100.0;
  std::ostringstream d;
  d.precision(15);
  d << "torvan\n\n" << Z.size() << " atoms\n" << types.size() << " atom types\n\n";
  for (const char* ax : {"x", "y", "z"}) d << lo << ' ' << hi << ' ' << ax << "lo " << ax << "hi\n";
  d << "\nMasses\n\n";
  for (size_t t = 0; t < types.size(); ++t) d << t + 1 << ' ' << elem.at(types[t]).second << '\n';
  d << "\nAtoms\n\n";
  for (size_t i = 0; i < Z.size(); ++i)
    d << i + 1 << ' ' << (std::find(types.begin(), types.end(), Z[i]) - types.begin()) + 1 << " 0.0 " << xyz[3 * i]
      << ' ' << xyz[3 * i + 1] << ' ' << xyz[3 * i + 2] << '\n';
  testing_files::WriteFile(dir / "s.data", d.str());
  std::ostringstream in;
  in << "units real\natom_style charge\nboundary p p p\nread_data s.data\npair_style reaxff NULL"
     << (qeq ? "" : " checkqeq no") << "\npair_coeff * * " << ffield;
  for (int z : types) in << ' ' << elem.at(z).first;
  in << '\n';
  if (qeq) in << "fix q all qeq/reaxff 1 0.0 10.0 1.0e-10 reaxff\n";
  return in.str();
}

// Runs LAMMPS on in.lmp of dir (log in log.lmp).
inline void RunLammpsIn(const std::filesystem::path& dir, const std::string& input) {
  testing_files::WriteFile(dir / "in.lmp", input);
  const std::string cmd =
      "cd '" + dir.string() + "' && '" + LammpsReaxff() + "' -in in.lmp -log log.lmp -screen none > lmp.out 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// The atoms section of a LAMMPS dump (sorted by id): ncol values per atom
// after its id.
inline std::vector<double> DumpColumns(const std::filesystem::path& file, size_t nat, int ncol) {
  const std::vector<std::string> dump = testing_files::Lines(testing_files::ReadFile(file));
  std::vector<double> v(nat * ncol, 0.0);
  for (size_t k = 0; k < dump.size(); ++k)
    if (dump[k].rfind("ITEM: ATOMS", 0) == 0) {
      for (size_t i = 0; i < nat && k + 1 + i < dump.size(); ++i) {
        std::istringstream in(dump[k + 1 + i]);
        int id;
        in >> id;
        if (id < 1 || static_cast<size_t>(id) > nat) continue;
        for (int c = 0; c < ncol; ++c) in >> v[(id - 1) * ncol + c];
      }
      break;
    }
  return v;
}

// One run in a fresh folder: the energy terms, charges and forces of the
// structure (see LammpsReaxSetup for box and qeq). ffield: the parameter
// file (absolute path).
inline LammpsReax RunLammpsReax(const std::vector<int>& Z, const std::vector<double>& xyz, double box, bool qeq,
                                const std::string& ffield = testing_reax::kChoFile) {
  namespace fs = std::filesystem;
  const fs::path dir = LammpsRunDir();
  std::ostringstream in;
  in << LammpsReaxSetup(dir, Z, xyz, box, qeq, ffield);
  in << "compute r all pair reaxff\nthermo_style custom step pe";
  for (int k = 1; k <= 14; ++k) in << " c_r[" << k << "]";
  in << "\nthermo_modify format float %.12f\ndump d all custom 1 f.dump id q fx fy fz\n"
     << "dump_modify d sort id format float %.12f\nrun 0\n";
  RunLammpsIn(dir, in.str());

  LammpsReax r;
  const std::vector<std::string> log = testing_files::Lines(testing_files::ReadFile(dir / "log.lmp"));
  for (size_t k = 0; k + 1 < log.size(); ++k)
    if (log[k].rfind("Step", 0) == 0) {
      std::istringstream v(log[k + 1]);
      int step;
      v >> step >> r.pe;
      for (double& t : r.term) v >> t;
      break;
    }
  const std::vector<double> qf = DumpColumns(dir / "f.dump", Z.size(), 4);
  r.q.assign(Z.size(), 0.0);
  r.f.assign(3 * Z.size(), 0.0);
  for (size_t i = 0; i < Z.size(); ++i) {
    r.q[i] = qf[4 * i];
    for (int k = 0; k < 3; ++k) r.f[3 * i + k] = qf[4 * i + 1 + k];
  }
  fs::remove_all(dir);
  return r;
}

// LAMMPS' minimize of the structure in the 200 A cube with QEq charges, by
// FIRE (force-based: the energy with re-solved charges does not match the
// forces at fixed charges, which stops the line searches of cg early) with
// the force field ffield, the time step (fs), to the force norm ftol
// (kcal/mol/A) or maxIter steps: the final energy, force norm, geometry and
// iterations.
struct LammpsMin {
  double pe = 0.0, fnorm = 0.0;
  int iterations = 0;
  std::vector<double> xyz;
};
inline LammpsMin MinimizeLammpsReax(const std::vector<int>& Z, const std::vector<double>& xyz,
                                    const std::string& ffield = testing_reax::kChoFile, double timestep = 0.5,
                                    double ftol = 1e-6, int maxIter = 100000) {
  namespace fs = std::filesystem;
  const fs::path dir = LammpsRunDir();
  std::ostringstream run;
  run << "thermo_style custom step pe fnorm\nthermo_modify format float %.12f\ntimestep " << timestep
      << "\nmin_style fire\nminimize 0.0 " << ftol << ' ' << maxIter << " 1000000\n"
      << "write_dump all custom final.dump id x y z modify sort id format float %.12f\n";
  RunLammpsIn(dir, LammpsReaxSetup(dir, Z, xyz, 0.0, true, ffield) + run.str());
  LammpsMin m;
  m.xyz = DumpColumns(dir / "final.dump", Z.size(), 3);
  const std::vector<std::string> log = testing_files::Lines(testing_files::ReadFile(dir / "log.lmp"));
  for (size_t k = 0; k + 1 < log.size(); ++k) {
    if (log[k].find("Energy initial, next-to-last, final") != std::string::npos) {
      std::istringstream v(log[k + 1]);
      double first, next;
      v >> first >> next >> m.pe;
    }
    if (log[k].find("Force two-norm initial, final") != std::string::npos) {
      std::istringstream v(log[k].substr(log[k].find('=') + 1));
      double first;
      v >> first >> m.fnorm;
    }
    const auto at = log[k].find("Iterations, force evaluations =");
    if (at != std::string::npos) std::istringstream(log[k].substr(at + 31)) >> m.iterations;
  }
  fs::remove_all(dir);
  return m;
}

}  // namespace torvan::testing_lammps
