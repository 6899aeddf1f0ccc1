/*
 * Turns a job template and a structure into Gaussian 09 input, names the files that a run leaves,
 * and reads the results back from its log. G09JobText puts the atoms in place of the marker line.
 * ScanG09Output walks the log once, line by line, and takes numbers mostly from fixed columns
 * through ReadFixedInt and ReadFixedReal. Later geometries, energies and forces replace earlier
 * ones, so the scan ends with the last of each. A number that can't be read doesn't stop the scan
 * but is kept as the cause of failure for the caller.
 */
#include "energy/g09_files.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "control/fortformat.h"
#include "control/text.h"
#include "energy/extproc.h"

namespace torvan {
namespace {

bool Has(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

// Columns skip+1 .. skip+w without blanks.
std::string Field(std::string_view line, size_t skip, size_t w) {
  std::string f;
  // The loop also ends with the line, so a short line gives a shorter or empty field, which the
  // callers read as 0.
  for (size_t i = skip; i < skip + w && i < line.size(); ++i)
    if (!IsBlankChar(line[i])) f += line[i];
  return f;
}

std::string Label10(int iZ, int i) {
  std::string s = AtomLabel(iZ, i);
  // Only shorter labels are padded; an unconditional resize would cut a longer one.
  if (s.size() < 10) s.resize(10, ' ');
  return s;
}

}  // namespace

bool ReadFixedReal(std::string_view line, size_t skip, size_t w, int d, double& x) {
  std::string f = Field(line, skip, w);
  x = 0.0;
  if (f.empty()) return true;
  // Fortran may write a double's exponent with D, so both letters become E before the number is
  // split.
  for (char& c : f)
    if (c == 'D' || c == 'd') c = 'E';
  // Mantissa and exponent; without a point the mantissa has d implied decimals.
  size_t e = f.find_first_of("Ee");
  if (e == std::string::npos) {
    // Fortran drops the exponent letter when it needs the room: "1.5+3" becomes "1.5E+3", or 1500.
    // The search starts at 1 so that the sign of the number itself isn't taken for an exponent.
    const size_t s = f.find_first_of("+-", 1);
    if (s != std::string::npos) {
      f.insert(s, 1, 'E');
      e = s;
    }
  }
  std::string mant = f.substr(0, e == std::string::npos ? f.size() : e);
  const std::string expo = e == std::string::npos ? std::string() : f.substr(e);
  if (mant.find('.') == std::string::npos && d > 0) {
    const size_t sign = (!mant.empty() && (mant[0] == '+' || mant[0] == '-')) ? 1 : 0;
    std::string digits = mant.substr(sign);
    // Zeros are added until one digit is left before the point. With d = 6, "-12345" gives the
    // digits "0012345", then "0.012345", and the result is -0.012345.
    if (digits.size() < static_cast<size_t>(d) + 1) digits.insert(0, static_cast<size_t>(d) + 1 - digits.size(), '0');
    digits.insert(digits.size() - static_cast<size_t>(d), 1, '.');
    mant = mant.substr(0, sign) + digits;
  }
  return ParseFinite(mant + expo, x);
}

bool ReadFixedInt(std::string_view line, size_t skip, size_t w, int& v) {
  const std::string f = Field(line, skip, w);
  v = 0;
  if (f.empty()) return true;
  char* end = nullptr;
  const long r = std::strtol(f.c_str(), &end, 10);
  // The whole field must be used up: "12a" or a field of asterisks is refused, while a blank field
  // has already returned 0.
  if (end != f.c_str() + f.size()) return false;
  v = static_cast<int>(r);
  return true;
}

bool G09NameIsSafe(std::string_view name) {
  if (name.empty()) return false;
  // A blank, a slash or a character special to the command interpreter is refused, so the name
  // stays one word and one file name. The cast matters because isalnum is undefined for negative
  // char values.
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '+' || c == '-')) return false;
  return true;
}

std::string G09JobFileName(std::string_view name) { return "geo_opt_g09_" + std::string(name) + ".gjf"; }
std::string G09OutputName(std::string_view name) { return "geo_opt_g09_" + std::string(name) + ".log"; }

void G09OwnOutputs(const std::vector<std::string>& templ, const std::vector<std::string>& names,
                   std::vector<ProgramOutput>& out) {
  out.clear();
  for (const std::string& name : names) out.push_back({G09OutputName(name), "its output", 0});
  bool punch = false, formCheck = false;
  for (size_t i = 0; i < templ.size(); ++i) {
    const std::string line(TrimRight(LeftAdjust(templ[i])));
    const std::string upper = ToUpperLine(line);
    // Route lines start with "#" and are searched for the two keywords only; they name no file,
    // and the "=" signs in their options must not reach the code below.
    if (BeginsWith(upper, "#")) {
      punch = punch || Has(upper, "PUNCH");
      formCheck = formCheck || Has(upper, "FORMCHECK");
      continue;
    }
    const size_t eq = upper.find('=');
    if (eq == std::string::npos) continue;
    static const std::pair<const char*, const char*> kLink0[] = {{"%CHK", "its checkpoint file"},
                                                                 {"%RWF", "its read-write file"},
                                                                 {"%INT", "its integral file"},
                                                                 {"%D2E", "its integral derivative file"}};
    // The key is compared in upper case, but the file names below are cut from the unchanged line,
    // since case can matter in them.
    const std::string key(TrimRight(std::string_view(upper).substr(0, eq)));
    const auto kind = std::find_if(std::begin(kLink0), std::end(kLink0), [&](const auto& k) { return key == k.first; });
    if (kind == std::end(kLink0)) continue;
    // A list "loc1,size1,loc2,size2,...": the files at the odd places.
    std::string_view rest = std::string_view(line).substr(eq + 1);
    // Even k are files and odd k are sizes: "%RWF=a.rwf,2GB,b.rwf,3GB" yields a.rwf at k = 0 and
    // b.rwf at k = 2. %CHK holds a single name and stops after its first item.
    for (int k = 0;; ++k) {
      const size_t comma = rest.find(',');
      const std::string item(TrimRight(LeftAdjust(rest.substr(0, comma))));
      if (k % 2 == 0 && !item.empty()) out.push_back({item, kind->second, static_cast<int>(i) + 1});
      if (comma == std::string_view::npos || key == "%CHK") break;
      rest = rest.substr(comma + 1);
    }
  }
  if (punch) out.push_back({"fort.7", "its punch file", 0});
  if (formCheck) out.push_back({"Test.FChk", "its formatted checkpoint file", 0});
}

std::string G09DefaultTemplate(int nat, const int* iZ) {
  long long sum = 0;
  for (int i = 0; i < nat; ++i) sum += iZ[i];
  // A neutral structure has as many electrons as the sum of its atomic numbers. An even sum gives
  // a singlet, an odd one a doublet: H2O has 8 + 1 + 1 = 10 and gets 1, OH has 9 and gets 2. With
  // nat = 0 iZ isn't read and may be null.
  const int mult = static_cast<int>(sum % 2) + 1;
  return "%Nproc=4\n"
         "%Mem=6000MB\n"
         "%chk=geo_opt_g09.chk\n"
         "# b3lyp/6-31G(d,p) FOpt GFprint GFinput SCF=(xqc,MaxCycle=300)\n"
         "\n"
         "Automatically generated gjf-pattern file\n"
         "\n"
         "0" +
         FmtI(mult, 2) +
         "\n"
         "%GEO%\n"
         "\n";
}

void G09JobText(const std::vector<std::string>& templ, int nat, const int* iZ, const double* xyz, std::string& out) {
  out.clear();
  for (const std::string& raw : templ) {
    // The marker replaces its whole line, so other text on that line is lost. The blank line after
    // the atoms ends the molecule specification for Gaussian.
    if (ToUpperLine(raw).find("%GEO%") != std::string::npos) {
      for (int i = 0; i < nat; ++i)
        out += FFormat("(A10,3F20.6)", {Label10(iZ[i], i + 1), xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]});
      out += '\n';
      continue;
    }
    out.append(TrimRight(raw)).append("\n");
  }
}

void ScanG09Output(std::string_view text, G09Scan& r, std::string* report) {
  r = G09Scan{};
  size_t pos = 0;
  std::string_view line;
  bool fresh = false;  // an energy that the report has not shown yet
  // Only the first unreadable number is kept, as later ones are often a consequence of it.
  auto unreadable = [&](std::string_view what, std::string_view l) {
    if (r.cause.empty()) r.cause = "unreadable " + std::string(what) + " \"" + std::string(TrimRight(l)) + "\"";
  };
  while (NextLine(text, pos, line)) {
    bool blockEnded = false;
    if (Has(line, "Standard orientation:")) {
      ++r.nGeom;
      // The four heading lines must be skipped first: they include dashed rules, and the row loop
      // below ends at a dashed line.
      for (int h = 0; h < 4 && NextLine(text, pos, line); ++h) {
      }
      // An optimisation prints one block per step; clearing here leaves just the rows of the last
      // one.
      r.z.clear();
      r.xyz.clear();
      bool more = false;
      while ((more = NextLine(text, pos, line))) {
        if (Has(line, "-----") || Has(line, ".....") || IsBlankText(line.substr(0, std::min<size_t>(15, line.size()))))
          break;
        int z = 0;
        double c[3] = {0, 0, 0};
        if (!ReadFixedInt(line, 16, 2, z) || !ReadFixedReal(line, 34, 12, 6, c[0]) ||
            !ReadFixedReal(line, 46, 12, 6, c[1]) || !ReadFixedReal(line, 58, 12, 6, c[2]))
          unreadable("geometry row", line);
        // A row is stored even when a number in it was unreadable, so z and xyz keep matching
        // lengths; the cause set above marks the result as failed.
        r.z.push_back(z == -1 ? 99 : z);
        r.xyz.insert(r.xyz.end(), c, c + 3);
      }
      // At the end of the text the line is emptied, so that the tests below don't act on a row
      // already handled.
      if (!more) line = {};
      blockEnded = true;
    }
    if (Has(line, "SCF Done:")) {
      double e = 0.0;
      bool fixed = false, ok = true;
      if (Has(line, "SCF Done:  E(RHF) =")) {
        ok = ReadFixedReal(line, 21, 17, 8, e);
        fixed = true;
      } else if (Has(line, "SCF Done:  E(UHF) =")) {
        ok = ReadFixedReal(line, 20, 16, 9, e);
        fixed = true;
      } else if (Has(line, "SCF Done:  E(RB+HF-LYP)")) {
        ok = ReadFixedReal(line, 27, 17, 8, e);
        fixed = true;
      }
      if (fixed) {
        if (ok) {
          r.energy = e;
          r.haveEnergy = fresh = true;
        } else {
          unreadable("energy line", line);
        }
      }
      // The value between "=" (or ")") and "A.U." holds for every method.
      size_t a = line.find('=');
      if (a == std::string_view::npos) a = line.find(')');
      const size_t b = line.find("A.U.");
      // With "A.U." ahead of the sign, the length b - a - 1 would wrap around as an unsigned
      // number.
      if (a != std::string_view::npos && b != std::string_view::npos && b > a) {
        std::vector<std::string_view> w;
        LineWords(line.substr(a + 1, b - a - 1), w);
        if (!w.empty() && ParseFinite(w[0], e)) {
          r.energy = e;
          r.haveEnergy = true;
        } else {
          unreadable("energy line", line);
        }
      }
    }
    if (Has(line, "EUMP2 =")) {
      double e = 0.0;
      // The MP2 energy is printed after the SCF energy of the same step and replaces it.
      if (ReadFixedReal(line, 35, 30, 10, e)) {
        r.energy = e;
        r.haveEnergy = fresh = true;
      } else {
        unreadable("energy line", line);
      }
    }
    if (Has(line, "Maximum Force")) {
      double f = 0.0;
      if (Has(line, "********") || Has(line, "NaN"))
        r.maxForce = 0.0;
      else if (ReadFixedReal(line, 21, 13, 6, f))
        r.maxForce = f;
      else
        unreadable("force line", line);
    }
    if (blockEnded && report) {
      *report += FFormat("(/,' [optcartcoord]    Cycle:',I5)", {r.nGeom});
      for (size_t j = 0; j < r.z.size(); ++j)
        *report += FFormat("(A10,3F15.6)", {Label10(r.z[j], static_cast<int>(j) + 1), r.xyz[3 * j], r.xyz[3 * j + 1],
                                            r.xyz[3 * j + 2]});
    }
    if (fresh) {
      // Clearing fresh after the output gives one report line per newly marked energy, not one for
      // each line that follows.
      if (report) *report += FFormat("(/,' Energy: ',F15.6)", {r.energy});
      fresh = false;
    }
    // Stopping here leaves the text of any further job step unread. Without this line normal stays
    // false, and Exchange treats the run as failed.
    if (Has(line, "Normal termination")) {
      r.normal = true;
      break;
    }
  }
}

}  // namespace torvan
