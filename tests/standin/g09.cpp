// Stand-in for the g09 command in tests: reads a Gaussian job file, computes
// a Morse pair energy in hartree of the molecule centred at its centroid,
// takes steepest-descent steps when the route asks for an optimisation, and
// writes the output lines the program reads ("Standard orientation:",
// "SCF Done:", "EUMP2 =", "Maximum Force", "Normal termination") in
// Gaussian's columns beside the job file, with ".log".
//
// Failures on demand: a file "g09.standin" in the working directory holds
// "MODE [FROM]": from call FROM on (default 1; calls are counted in
// "g09.calls") the run does MODE: exit (exit status 1 after "Error
// termination"), noterm (no "Normal termination"), noenergy, extrarow (one
// geometry row more than the job has atoms), nolog (no output at all).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Atom {
  int z;
  double x[3];
};

int ElementOf(const std::string& label) {
  static const char* const kSym[] = {"H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne",
                                     "Na", "Mg", "Al", "Si", "P",  "S",  "Cl", "Ar", "K",  "Ca",
                                     "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn"};
  std::string s;
  for (char c : label)
    if (std::isalpha(static_cast<unsigned char>(c)))
      s += c;
    else
      break;
  if (s.empty()) return 0;
  for (size_t i = 0; i < s.size(); ++i) s[i] = i == 0 ? std::toupper(s[i]) : std::tolower(s[i]);
  for (int z = 1; z <= 30; ++z)
    if (s == kSym[z - 1]) return z;
  if (s.size() > 1)
    for (int z = 1; z <= 30; ++z)
      if (s.substr(0, 1) == kSym[z - 1]) return z;
  return 0;
}

double Radius(int z) {
  switch (z) {
    case 1:
      return 0.32;
    case 6:
      return 0.75;
    case 7:
      return 0.71;
    case 8:
      return 0.63;
    default:
      return 1.2;
  }
}

// Morse pairs: D = 0.1 hartree, a = 1.8 / A, r0 = sum of the radii.
double Energy(const std::vector<Atom>& a, std::vector<double>& g) {
  const double D = 0.1, alpha = 1.8;
  g.assign(3 * a.size(), 0.0);
  double E = 0.0;
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < i; ++j) {
      double d[3], r2 = 0.0;
      for (int k = 0; k < 3; ++k) {
        d[k] = a[i].x[k] - a[j].x[k];
        r2 += d[k] * d[k];
      }
      const double r = std::sqrt(r2);
      const double ex = std::exp(-alpha * (r - Radius(a[i].z) - Radius(a[j].z)));
      E += D * ((1.0 - ex) * (1.0 - ex) - 1.0);
      const double dEdr = 2.0 * D * alpha * ex * (1.0 - ex);
      for (int k = 0; k < 3; ++k) {
        g[3 * i + k] += dEdr * d[k] / r;
        g[3 * j + k] -= dEdr * d[k] / r;
      }
    }
  return E;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string DForm(double v) {
  // 0.dddddddddd mantissa with a D exponent, as Gaussian prints EUMP2.
  int e = v == 0.0 ? 0 : static_cast<int>(std::floor(std::log10(std::fabs(v)))) + 1;
  double m = v / std::pow(10.0, e);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.10fD%+03d", m, e);
  return buf;
}

void Orientation(std::ostream& o, const std::vector<Atom>& a, bool extraRow) {
  o << "                         Standard orientation:                         \n"
       " ---------------------------------------------------------------------\n"
       " Center     Atomic      Atomic             Coordinates (Angstroms)\n"
       " Number     Number       Type             X           Y           Z\n"
       " ---------------------------------------------------------------------\n";
  char buf[128];
  const size_t n = a.size() + (extraRow ? 1 : 0);
  for (size_t i = 0; i < n; ++i) {
    const Atom& t = a[i % a.size()];
    std::snprintf(buf, sizeof buf, " %6zu%11d%12d    %12.6f%12.6f%12.6f\n", i + 1, t.z, 0, t.x[0], t.x[1], t.x[2]);
    o << buf;
  }
  o << " ---------------------------------------------------------------------\n";
}

void Scf(std::ostream& o, const std::string& route, double E) {
  char buf[160];
  if (route.find("UHF") != std::string::npos)
    std::snprintf(buf, sizeof buf, " SCF Done:  E(UHF) = %15.9f     A.U. after    9 cycles\n", E);
  else if (route.find("HF/") != std::string::npos || route.find("MP2") != std::string::npos)
    std::snprintf(buf, sizeof buf, " SCF Done:  E(RHF) = %16.10f     A.U. after    9 cycles\n", E);
  else
    std::snprintf(buf, sizeof buf, " SCF Done:  E(RB3LYP) =  %.10f     A.U. after    9 cycles\n", E);
  o << buf;
  if (route.find("MP2") != std::string::npos) {
    // The MP2 energy lies 0.01 hartree below the SCF one.
    o << " E2 =" << std::string(5, ' ') << DForm(-0.01) << " EUMP2 =" << std::string(4, ' ') << DForm(E - 0.01) << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string job = argv[1];
  std::string base = job.size() > 4 && job.substr(job.size() - 4) == ".gjf" ? job.substr(0, job.size() - 4) : job;

  int call = 1;
  {
    std::ifstream c("g09.calls");
    std::string l;
    while (std::getline(c, l)) ++call;
    std::ofstream("g09.calls", std::ios::app) << job << "\n";
  }
  std::string mode;
  {
    std::ifstream f("g09.standin");
    int from = 1;
    if (f >> mode) {
      if (!(f >> from)) from = 1;
      if (call < from) mode.clear();
    }
  }
  if (mode == "nolog") return 0;

  std::ifstream in(job);
  if (!in) return 2;
  std::string line, route;
  std::vector<Atom> atoms;
  int section = 0;  // 0 link 0 and route, 1 title, 2 charge line, 3 atoms
  while (std::getline(in, line)) {
    const bool blank = line.find_first_not_of(" \t\r") == std::string::npos;
    if (section == 0) {
      if (!line.empty() && line[0] == '%') continue;
      if (blank) {
        if (!route.empty()) section = 1;
        continue;
      }
      route += " " + Upper(line);
    } else if (section == 1) {
      if (blank) section = 2;
    } else if (section == 2) {
      section = 3;
    } else {
      if (blank) break;
      std::istringstream ls(line);
      std::string label;
      Atom a{};
      ls >> label >> a.x[0] >> a.x[1] >> a.x[2];
      a.z = ElementOf(label);
      atoms.push_back(a);
    }
  }
  const bool opt = route.find("OPT") != std::string::npos;

  std::ofstream o(base + ".log");
  o << " Entering Gaussian System (stand-in)\n";
  o << " #" << route << "\n";
  if (atoms.empty()) {
    o << " Error termination via Lnk1e: no atoms.\n";
    return 1;
  }
  // Centred at the centroid.
  double c[3] = {0, 0, 0};
  for (const Atom& a : atoms)
    for (int k = 0; k < 3; ++k) c[k] += a.x[k] / atoms.size();
  for (Atom& a : atoms)
    for (int k = 0; k < 3; ++k) a.x[k] -= c[k];

  std::vector<double> g;
  double E = Energy(atoms, g);
  double step = 0.5;
  for (int cycle = 0;; ++cycle) {
    Orientation(o, atoms, mode == "extrarow");
    if (mode != "noenergy") Scf(o, route, E);
    if (!opt) break;
    double fmax = 0.0;
    for (double v : g) fmax = std::max(fmax, std::fabs(v) * 0.52917721067);  // hartree/bohr
    char buf[128];
    std::snprintf(buf, sizeof buf, " Maximum Force        %13.6f     0.000450     %s\n", fmax,
                  fmax < 4.5e-4 ? "YES" : "NO");
    o << "         Item               Value     Threshold  Converged?\n" << buf;
    if (fmax < 4.5e-4 || cycle >= 200) break;
    // A steepest-descent step, halved until the energy falls.
    std::vector<Atom> t = atoms;
    std::vector<double> gt;
    for (;;) {
      for (size_t i = 0; i < atoms.size(); ++i)
        for (int k = 0; k < 3; ++k) t[i].x[k] = atoms[i].x[k] - step * g[3 * i + k];
      const double Et = Energy(t, gt);
      if (Et < E || step < 1e-8) {
        atoms = t;
        E = Et;
        g = gt;
        step *= 1.2;
        break;
      }
      step *= 0.5;
    }
  }
  if (mode == "exit") {
    o << " Error termination via Lnk1e in /g09/l9999.exe at Tue Dec 15 12:00:00 2026.\n";
    return 1;
  }
  if (mode != "noterm") o << " Normal termination of Gaussian 09 at Tue Dec 15 12:00:00 2026.\n";
  return 0;
}
