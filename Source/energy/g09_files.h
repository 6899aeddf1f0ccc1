// The exchange files of a Gaussian 09 run: the default job template, the job
// file made from it, and the scan of Gaussian's output. No run state is read
// here; the caller hands in what a file needs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "energy/extproc.h"

namespace torvan {

inline constexpr const char* kG09Template = "geo_opt_g09.gj0";
inline constexpr const char* kG09LockStem = "geo_opt_g09";

// True when the structure name may stand in the g09 command line: letters,
// digits and _ . + - only.
bool G09NameIsSafe(std::string_view name);
// "geo_opt_g09_" NAME ".gjf", and the output Gaussian 09 writes for it (".log").
std::string G09JobFileName(std::string_view name);
std::string G09OutputName(std::string_view name);

// The files that a Gaussian 09 run writes in the job's folder by itself: the
// output of each job file (geo_opt_g09_NAME.log, removed before each run, for
// the structure names given), the punch file fort.7 and the formatted
// checkpoint file Test.FChk when a route line of the template asks for them
// (Punch, FormCheck), and the files that its link 0 lines %Chk, %RWF, %Int and
// %D2E name (every file of a list of files and sizes).
void G09OwnOutputs(const std::vector<std::string>& templ, const std::vector<std::string>& names,
                   std::vector<ProgramOutput>& out);

// Default template: charge 0 and the multiplicity of the neutral structure.
std::string G09DefaultTemplate(int nat, const int* iZ);
// Job file text: every template line whose upper-cased copy holds "%GEO%"
// becomes the atoms, then a blank line.
void G09JobText(const std::vector<std::string>& templ, int nat, const int* iZ, const double* xyz, std::string& out);

// What the output tells, up to the first "Normal termination".
struct G09Scan {
  double energy = 0.0, maxForce = 0.0;
  bool haveEnergy = false;
  bool normal = false;      // "Normal termination" found
  int nGeom = 0;            // "Standard orientation:" blocks
  std::vector<int> z;       // the last block: atomic numbers (dummy atoms 99)
  std::vector<double> xyz;  // and coordinates, 3 per row
  std::string cause;        // an unreadable number, empty when none
};
// report, when given, receives the structure report lines of the geometry
// blocks and of new energies.
void ScanG09Output(std::string_view text, G09Scan& r, std::string* report);

// A Fortran fixed field of the line: columns skip+1 .. skip+w read as a real
// with d implied decimals (blanks ignored, a blank field is 0, a point or an
// exponent with E or D reads as written). False when it is no number.
bool ReadFixedReal(std::string_view line, size_t skip, size_t w, int d, double& x);
bool ReadFixedInt(std::string_view line, size_t skip, size_t w, int& v);

}  // namespace torvan
