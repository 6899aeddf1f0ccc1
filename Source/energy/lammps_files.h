// The exchange files of a LAMMPS run: the data file, the default job
// template, the job file made from the template, and the reading of the
// screen output, the force dump and the trajectory dump. No run state is
// read here; the caller hands in what a file needs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "energy/extproc.h"

namespace torvan {

inline constexpr const char* kLmpLockStem = "geo_opt_lammps";
inline constexpr const char* kLmpDataFile = "geo_opt_lammps.dat";
inline constexpr const char* kLmpJobTemplate = "geo_opt_lammps.in0";
inline constexpr const char* kLmpJobFile = "geo_opt_lammps.in";
inline constexpr const char* kLmpLog = "geo_opt_lammps.out";
inline constexpr const char* kLmpGradDump = "geo_opt_lammps.grd";
inline constexpr const char* kLmpTrajDump = "geo_opt_lammps.xyz";
inline constexpr const char* kLmpReaxFile = "geo_opt_lammps.rpm";
inline constexpr const char* kLmpCommand = "lmp_serial.exe -in geo_opt_lammps.in >geo_opt_lammps.out";
// LAMMPS' own log, which it opens in the folder it runs in before it reads
// its input, and the citation file that LAMMPS versions before 2020 wrote
// there.
inline constexpr const char* kLmpOwnLog = "log.lammps";
inline constexpr const char* kLmpCiteFile = "log.cite";

// LAMMPS atom types: the distinct keys of the atoms (element or ReaxFF
// type) numbered 1, 2, ... in order of first appearance.
struct LmpTyping {
  std::vector<int> type;   // per atom, 1-based
  std::vector<int> typeZ;  // per type: atomic number of its first atom
};
void TypeAtoms(int nat, const int* key, const int* iZ, LmpTyping& t);

// What the data file needs of the structure.
struct LmpStructure {
  int nat = 0;
  const int* iZ = nullptr;
  const double* xyz = nullptr;  // 3*nat
  const double* q = nullptr;    // nat charges, or nullptr for zeros
  bool pbc[3] = {false, false, false};
  double boxMin[3] = {0, 0, 0}, boxMax[3] = {0, 0, 0};
};

// Data file text (atom_style charge). Box, coordinates and charges keep
// every digit (shortest round-trip form).
void LammpsDataText(const LmpStructure& s, const LmpTyping& t, std::string& out);

// Default job template for the external potential kind (4 REAX, 6 EAM).
std::string LammpsDefaultTemplate(int extKind);

struct LmpJobSettings {
  int extKind = 0;                   // 4 REAX, 6 EAM
  int reaxFormat = 0;                // REAX: 1 the input gave an ".rps" file, 2 an ".rpm" file
  std::string reaxName;              // REAX: the parameter file named in the input
  std::vector<std::string> symbols;  // per LAMMPS type, trimmed
  int pbc = 0;                       // PBC option; outside 0..3 drops the boundary line
  long long maxIter = 0;             // 0: single point
  bool forces = false;               // ask for the force dump
};

// Job file text from the template lines; metal is true when the job runs
// with "units metal" (energies in eV).
void LammpsJobText(const std::vector<std::string>& templ, const LmpJobSettings& js, std::string& out, bool& metal);

// The files that a LAMMPS run writes in the job's folder by itself: those of
// every run (its log, its citation file, the screen output of the command
// line, the force dump the job file asks for and the trajectory dump), which
// are removed before each run, then those that the template lines name (log,
// dump, write_data, write_restart, write_dump, write_coeff, restart, the file
// and append keywords of print and of the print and ave/ fixes, the files of
// the ReaxFF species and bonds fixes), by their literal names: a name made
// from a variable or holding the wildcards * and % is not known.
void LammpsOwnOutputs(const std::vector<std::string>& templ, std::vector<ProgramOutput>& out);
// The names of every run, removed before each, and what each is for the
// messages.
struct LmpRunOutput {
  const char* name;
  const char* what;
};
inline constexpr LmpRunOutput kLmpEveryRunOutputs[] = {{kLmpOwnLog, "its log"},
                                                       {kLmpCiteFile, "its citation file"},
                                                       {kLmpLog, "its screen output"},
                                                       {kLmpGradDump, "its force dump"},
                                                       {kLmpTrajDump, "its trajectory dump"}};

// What the screen output tells of a run. cause is empty when the energy and
// the force norm were read and are finite.
struct LmpLogScan {
  double E = 0.0, Gnorm = 0.0;
  std::string cause;
  std::string stop;  // the minimisation's "Stopping criterion", empty when the log names none
};
void ScanLammpsLog(std::string_view text, LmpLogScan& r);

// Gradient (minus the forces, times scale) of the last frame of the force
// dump into grad (3*nat). Returns the cause of a failure, empty when read.
std::string ReadForceDump(std::string_view text, int nat, double scale, double* grad);

// Frames of the trajectory dump, one after the other.
class XyzFrames {
 public:
  XyzFrames(std::string_view text, int nat) : text_(text), nat_(nat) {}
  // Next frame into xyz (3*nat); false at the end or at a broken frame.
  bool Next(double* xyz);
  // Why the last Next failed; empty at a clean end of the text.
  const std::string& cause() const { return cause_; }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int nat_;
  std::string cause_;
};

}  // namespace torvan
