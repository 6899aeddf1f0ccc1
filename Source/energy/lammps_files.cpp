/*
 * Turns atom data and template lines into the text LAMMPS reads, and turns the text it prints back
 * into energy, gradient and coordinates. Atom keys first become type numbers; the data file uses
 * these, and the job file lists element symbols in the same type order, so both must come from one
 * typing. The job text also writes the dump commands whose column layout and row order the force
 * reader relies on. The log and dump readers report failure as a cause text, left empty on
 * success.
 */
#include "energy/lammps_files.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "control/fortformat.h"
#include "control/text.h"
#include "energy/elements.h"
#include "energy/extproc.h"

namespace torvan {
namespace {

// Shortest text that reads back as the same double.
void AppendReal(std::string& out, double x) {
  // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308, so
  // the conversion fits. to_chars writes no terminator, hence the append by range.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  out.append(buf, r.ptr);
}

void AppendPadded(std::string& out, double x, size_t w) {
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  const size_t len = static_cast<size_t>(r.ptr - buf);
  // A number longer than w is kept whole, since cutting it would change the value; 5.5 in 24
  // columns gets 21 blanks in front.
  if (len < w) out.append(w - len, ' ');
  out.append(buf, len);
}

// Right-adjusted in w columns (asterisks when too wide); w 0: as long as needed.
void AppendInt(std::string& out, long long v, int w) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  const int len = static_cast<int>(r.ptr - buf);
  if (w == 0) {
    out.append(buf, r.ptr);
    return;
  }
  if (len > w) {
    out.append(static_cast<size_t>(w), '*');
    return;
  }
  out.append(static_cast<size_t>(w - len), ' ');
  out.append(buf, r.ptr);
}

// The result is a view into the caller's text and must not outlive it. A carriage return is
// dropped at the end only.
std::string_view TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlankChar(s[b])) ++b;
  while (e > b && (IsBlankChar(s[e - 1]) || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

bool Has(std::string_view s, std::string_view p) { return s.find(p) != std::string_view::npos; }

// The atom count of a dump frame; -1 unless the word is a whole number of
// atoms (a count of 1e300 is no integer to cast).
long long DumpAtomCount(std::string_view word) {
  double c = -1.0;
  // The range test comes before the cast and is negated as a whole so that a NaN would fail it
  // too. "1e2" passes as 100, "2.5" does not.
  if (!ParseFinite(word, c) || !(c >= 0.0 && c <= 1e9) || c != std::floor(c)) return -1;
  return static_cast<long long>(c);
}

// The words of a LAMMPS command line: the text before a "#" that stands
// outside quotes, split at blanks; a quoted text is one word, its quotes
// removed.
std::vector<std::string> LammpsWords(std::string_view line) {
  std::vector<std::string> w;
  std::string word;
  // Kept apart from word.empty() so that a quoted empty text still counts as a word and the
  // positions of later words do not shift.
  bool inWord = false;
  char quote = 0;
  for (const char c : line) {
    if (quote != 0) {
      // Only the quote character that opened the text closes it; the other kind is kept as an
      // ordinary character.
      if (c == quote)
        quote = 0;
      else
        word += c;
      continue;
    }
    if (c == '#') break;
    if (IsBlankChar(c) || c == '\r') {
      if (inWord) w.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // collected.
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '"' || c == '\'')
      quote = c;
    else
      word += c;
  }
  if (inWord) w.push_back(std::move(word));
  return w;
}

}  // namespace

// keys and typeZ grow together, so a key's position plus one is its type. Keys 8, 1, 1, 8 give
// types 1, 2, 2, 1 and two typeZ entries.
void TypeAtoms(int nat, const int* key, const int* iZ, LmpTyping& t) {
  t.type.assign(static_cast<size_t>(std::max(nat, 0)), 0);
  t.typeZ.clear();
  std::vector<int> keys;
  for (int i = 0; i < nat; ++i) {
    const auto it = std::find(keys.begin(), keys.end(), key[i]);
    if (it == keys.end()) {
      keys.push_back(key[i]);
      t.typeZ.push_back(iZ[i]);
      t.type[i] = static_cast<int>(keys.size());
    } else {
      t.type[i] = static_cast<int>(it - keys.begin()) + 1;
    }
  }
}

void LammpsDataText(const LmpStructure& s, const LmpTyping& t, std::string& out) {
  const int nat = s.nat;
  double lo[3], hi[3];
  bool note = false;
  for (int k = 0; k < 3; ++k) {
    // With no atoms both extents stay 0, and an axis without a box then runs from -5 to 5.
    double amin = 0.0, amax = 0.0;
    for (int i = 0; i < nat; ++i) {
      const double x = s.xyz[3 * i + k];
      if (i == 0 || x < amin) amin = x;
      if (i == 0 || x > amax) amax = x;
    }
    lo[k] = s.boxMin[k];
    hi[k] = s.boxMax[k];
    // A width of zero or less means that no box was given for this axis, periodic or not. Atoms
    // from 0 to 3 then get a box from -5 to 8.
    if (hi[k] - lo[k] < 1e-8) {
      lo[k] = amin - 5.0;
      hi[k] = amax + 5.0;
    } else if (!s.pbc[k] && (lo[k] >= amin || amax >= hi[k])) {
      // An atom on or beyond a wall of a non-periodic axis replaces both walls, not just the one
      // it crosses. Periodic axes keep their box, because its length is the repeat distance and
      // LAMMPS wraps the atoms into it.
      lo[k] = amin - 5.0;
      hi[k] = amax + 5.0;
      note = true;
    }
  }

  out.clear();
  out.reserve(200 + 110 * static_cast<size_t>(nat));
  out += "# LAMMPS data file\n";
  AppendInt(out, nat, 5);
  out += " atoms\n";
  AppendInt(out, static_cast<long long>(t.typeZ.size()), 5);
  out += " atom types\n";
  if (note) out += "\n# Note: box boundaries were adjusted to fit the structure size in non-periodic calculations\n";
  static const char* const kAxis[3] = {" xlo xhi\n", " ylo yhi\n", " zlo zhi\n"};
  for (int k = 0; k < 3; ++k) {
    AppendPadded(out, lo[k], 24);
    out += ' ';
    AppendPadded(out, hi[k], 24);
    out += kAxis[k];
  }
  out += "\n\nMasses\n\n";
  for (size_t j = 0; j < t.typeZ.size(); ++j) {
    AppendInt(out, static_cast<long long>(j + 1), 3);
    out += FmtF(AtomMass(t.typeZ[j]), 10, 5);
    out += "  #  ";
    // Blanks at the end of the symbol are stripped by the loop below, which stops at the "#" at
    // the latest.
    out += AtomSym(t.typeZ[j]);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += '\n';
  }
  out += "\n\nAtoms\n\n";
  for (int i = 0; i < nat; ++i) {
    // atom_style charge: id, type, charge, x, y, z.
    AppendInt(out, i + 1, 0);
    out += ' ';
    AppendInt(out, t.type[i], 0);
    out += ' ';
    AppendReal(out, s.q ? s.q[i] : 0.0);
    for (int k = 0; k < 3; ++k) {
      out += ' ';
      AppendReal(out, s.xyz[3 * i + k]);
    }
    out += "  # ";
    out += AtomLabel(s.iZ[i], i + 1);
    out += '\n';
  }
  out += '\n';
}

// The lines are shaped for LammpsJobText: pair_coeff lacks its symbols, minimize ends after its
// two tolerances, and the dump line has the file name as its sixth word. The file names repeat
// kLmpDataFile and kLmpTrajDump as literals and must change with them.
std::string LammpsDefaultTemplate(int extKind) {
  std::string t =
      "# LAMMPS job parameters autogenerated by VEXA -- check whether the parameters correct\n"
      "\n"
      "dimension   3\n"
      "boundary    f f f\n"
      "units\t\treal\n"
      "\n"
      "atom_style\tcharge\n"
      "read_data\tgeo_opt_lammps.dat\n"
      "\n";
  if (extKind == 4)
    t += "pair_style reax/c NULL\n"
         "pair_coeff * *\n"
         "fix 1 all qeq/reax 1 0.0 10.0 1.0e-6 reax/c\n"
         "\n";
  else if (extKind == 6)
    t += "pair_style eam/fs\n"
         "### ATTENTION! Correct filename (*.eam ) if needed!\n"
         "pair_coeff * * Pt.lammps.eam\n"
         "###\n";
  t += "dump 2 all xyz 1 geo_opt_lammps.xyz\n"
       "#min_style sd\n"
       "min_style cg\n"
       "minimize 1.0e-8 1.0e-9 \n"
       "\n";
  return t;
}

// Each template line takes the first branch whose keyword occurs anywhere in it, so a
// commented-out line is matched as well. Lines without a keyword are copied, less their trailing
// blanks.
void LammpsJobText(const std::vector<std::string>& templ, const LmpJobSettings& js, std::string& out, bool& metal) {
  out.clear();
  metal = false;
  bool forceDumpDone = false;
  std::vector<std::string_view> w;
  for (const std::string& raw : templ) {
    std::string_view line = raw;
    while (!line.empty() && (IsBlankChar(line.back()) || line.back() == '\r')) line.remove_suffix(1);
    LineWords(line, w);
    if (Has(line, "pair_coeff")) {
      bool symbols = true;
      if (js.extKind == 4) {
        const std::string_view name = TrimBlanks(js.reaxName);
        // In format 2 LAMMPS reads the named file itself; otherwise the job points to the
        // converted copy, kLmpReaxFile, and the given name survives only in the comment.
        if (js.reaxFormat == 2) {
          out.append("# Parameter file is ").append(name).append("\n");
          out.append(line).append(" ").append(name);
        } else {
          out.append("# Parameter file is converted from ").append(name).append("\n");
          out.append(line).append(" ").append(kLmpReaxFile);
        }
      } else {
        // EAM: element symbols complete only the "pair_coeff * * file" form
        // (eam/alloy, eam/fs); type-pair lines name their own file.
        out.append(line);
        // With types Pt and Cu, "pair_coeff * * a.eam" becomes "pair_coeff * * a.eam Pt Cu", while
        // "pair_coeff 1 1 a.eam" stays as it is.
        symbols = w.size() >= 4 && w[0] == "pair_coeff" && w[1] == "*" && w[2] == "*";
      }
      if (symbols)
        for (const std::string& sym : js.symbols) out.append(" ").append(sym);
      out += '\n';
    } else if (Has(line, "minimize")) {
      // The template gives the energy and force tolerances; the iteration limit and ten times as
      // many force evaluations follow. A maxIter of 500 adds 500 and 5000, and 0 adds two zeros.
      out.append(line).append(" ");
      AppendInt(out, js.maxIter, 10);
      AppendInt(out, 10 * js.maxIter, 10);
      out += '\n';
    } else if (Has(line, "boundary ")) {
      static const char* const kBoundary[4] = {"boundary f f f\n", "boundary p f f\n", "boundary p p f\n",
                                               "boundary p p p\n"};
      if (js.pbc >= 0 && js.pbc <= 3) out += kBoundary[js.pbc];
    } else {
      out.append(line).append("\n");
      // LAMMPS units hold for the whole job; if several lines set them, the last one decides the
      // flag.
      if (w.size() >= 2 && w[0] == "units") metal = w[1] == "metal";
      // The trajectory dump gets every digit of the coordinates.
      if (w.size() >= 6 && w[0] == "dump" && w[3] == "xyz" && w[5] == kLmpTrajDump)
        out.append("dump_modify ").append(w[1]).append(" format line \"%s %20.15g %20.15g %20.15g\"\n");
      // Written once: a second dump with the same ID stops LAMMPS. The rows
      // come in atom-id order, not in LAMMPS's spatial order.
      if (js.forces && !forceDumpDone && Has(line, "dump ")) {
        // ReadForceDump takes the forces from the words after the type and row i as atom i, so the
        // columns and the sort must stay. The template must leave dump ID 3 free.
        out += "dump 3 all custom 1 geo_opt_lammps.grd type fx fy fz\n";
        out += "dump_modify 3 sort id format float %20.15g\n";
        forceDumpDone = true;
      }
    }
  }
}

void LammpsOwnOutputs(const std::vector<std::string>& templ, std::vector<ProgramOutput>& out) {
  out.clear();
  for (const LmpRunOutput& o : kLmpEveryRunOutputs) out.push_back({o.name, o.what});
  int lineNo = 0;
  // lineNo is captured by reference and so follows the loop below. A position past the last word
  // is ignored, which spares the callers a length check; names already listed, the fixed ones
  // included, are not repeated.
  auto add = [&out, &lineNo](const std::vector<std::string>& w, size_t k) {
    if (k >= w.size() || w[k].empty() || w[k] == "none" || w[k].find_first_of("$*%") != std::string::npos) return;
    for (const ProgramOutput& o : out)
      if (o.name == w[k]) return;
    out.push_back({w[k], "", lineNo});
  };
  // The words after a "file" or "append" keyword, from word k on.
  auto addKeyed = [&add](const std::vector<std::string>& w, size_t k) {
    for (; k + 1 < w.size(); ++k)
      if (w[k] == "file" || w[k] == "append") add(w, k + 1);
  };
  for (size_t i = 0; i < templ.size(); ++i) {
    // Taken before continuation lines advance i, so a joined command is reported at its first
    // line.
    lineNo = static_cast<int>(i) + 1;
    // A line that ends in "&" goes on in the next.
    std::string cmd(TrimBlanks(templ[i]));
    while (!cmd.empty() && cmd.back() == '&' && i + 1 < templ.size()) {
      cmd.pop_back();
      cmd.append(" ").append(TrimBlanks(templ[++i]));
    }
    const std::vector<std::string> w = LammpsWords(cmd);
    if (w.empty()) continue;
    const std::string& c = w[0];
    if (c == "log" || c == "write_data" || c == "write_restart" || c == "write_coeff") {
      add(w, 1);
    } else if (c == "dump") {
      // Positions count from the command word: "dump 2 all xyz 1 a.xyz" has its file at 5, whereas
      // write_dump has neither ID nor interval and has it at 3.
      add(w, 5);
    } else if (c == "write_dump") {
      add(w, 3);
    } else if (c == "restart") {
      // One name is a root that the step number completes; two are written
      // in turn.
      if (w.size() >= 4 && w[3] != "fileper" && w[3] != "nfile") {
        add(w, 2);
        add(w, 3);
      }
    } else if (c == "print") {
      addKeyed(w, 2);
    } else if (c == "fix" && w.size() > 3) {
      // A fix reads "fix ID group style ...", so its arguments start at word 4. Species has three
      // step numbers before its file (word 7), bonds has one (word 5).
      const std::string& style = w[3];
      const bool reax = BeginsWith(style, "reaxff/") || BeginsWith(style, "reax/c/") || BeginsWith(style, "reaxc/");
      if (style == "print" || BeginsWith(style, "ave/"))
        addKeyed(w, 4);
      else if (reax && Has(style, "/species"))
        add(w, 7);
      else if (reax && Has(style, "/bonds"))
        add(w, 5);
    }
  }
}

// Later energy and norm lines overwrite earlier ones, so after several minimisations the last
// values stand. An unreadable line is remembered, however, and fails the scan even if a later one
// reads well.
void ScanLammpsLog(std::string_view text, LmpLogScan& r) {
  r = LmpLogScan{};
  bool haveE = false, haveG = false;
  std::string error, bad;
  std::vector<std::string_view> w;
  size_t pos = 0;
  std::string_view line;
  while (NextLine(text, pos, line)) {
    if (BeginsWith(line, "ERROR")) {
      if (error.empty()) error = std::string(TrimBlanks(line));
      continue;
    }
    if (Has(line, "Energy initial, next-to-last, final =")) {
      // The three energies stand on the line below the heading, and the third is the final one:
      // "-10.1 -10.5 -10.6" gives -10.6.
      if (!NextLine(text, pos, line)) break;
      LineWords(line, w);
      haveE = true;
      if (w.size() < 3 || !ParseFinite(w[2], r.E)) {
        if (bad.empty()) bad = "energy line \"" + std::string(TrimBlanks(line)) + "\"";
        haveE = false;
      }
    }
    if (const size_t at = line.find("Stopping criterion ="); at != std::string_view::npos)
      r.stop = std::string(TrimBlanks(line.substr(at + 20)));
    if (Has(line, "Force two-norm initial, final =")) {
      LineWords(line, w);
      haveG = true;
      // The heading itself makes five words, "=" included, so the initial norm is w[5] and the
      // final one w[6].
      if (w.size() < 7 || !ParseFinite(w[6], r.Gnorm)) {
        if (bad.empty()) bad = "force-norm line \"" + std::string(TrimBlanks(line)) + "\"";
        haveG = false;
      }
    }
  }
  // The most telling cause wins: LAMMPS' own first error, then an unreadable value, then a missing
  // line, which is often just a result of the error.
  if (!error.empty())
    r.cause = "LAMMPS stopped: \"" + error + "\"";
  else if (!bad.empty())
    r.cause = "non-finite or unreadable " + bad;
  else if (!haveE)
    r.cause = "no energy line (\"Energy initial, next-to-last, final =\")";
  else if (!haveG)
    r.cause = "no force-norm line (\"Force two-norm initial, final =\")";
}

std::string ReadForceDump(std::string_view text, int nat, double scale, double* grad) {
  // The last frame: the final geometry of a minimisation.
  size_t pos = text.rfind("\nITEM: TIMESTEP");
  // The search includes the newline, so the match is moved on by one; a frame that opens the text
  // has no newline before it and is found at 0.
  pos = pos == std::string_view::npos ? 0 : pos + 1;
  if (!BeginsWith(text.substr(pos), "ITEM: TIMESTEP")) return "no frame in the force dump " + std::string(kLmpGradDump);
  std::string_view line;
  std::vector<std::string_view> w;
  long long count = -1;
  for (int h = 0; h < 9; ++h) {
    if (!NextLine(text, pos, line)) return "a short frame in the force dump " + std::string(kLmpGradDump);
    if (h == 3) {
      LineWords(line, w);
      if (w.size() == 1) count = DumpAtomCount(w[0]);
    }
  }
  if (count != nat)
    return "the force dump " + std::string(kLmpGradDump) + " holds " + std::to_string(count) + " atoms, not " +
           std::to_string(nat);
  for (int i = 0; i < nat; ++i) {
    if (!NextLine(text, pos, line)) return "a short frame in the force dump " + std::string(kLmpGradDump);
    LineWords(line, w);
    double f[3];
    if (w.size() < 4 || !ParseFinite(w[1], f[0]) || !ParseFinite(w[2], f[1]) || !ParseFinite(w[3], f[2]))
      return "non-finite or unreadable force of atom " + std::to_string(i + 1) + " \"" + std::string(TrimBlanks(line)) +
             "\"";
    // The gradient is the negative force: with scale 2, a force of 0.5 gives -1. Rows before a
    // broken one are already stored when the function fails.
    for (int k = 0; k < 3; ++k) grad[3 * i + k] = -scale * f[k];
  }
  return {};
}

// Reading runs on a local position, and pos_ moves only after a whole frame or at the end of the
// text. After a broken frame a further call therefore meets the same frame and fails again, and
// xyz may hold part of it.
bool XyzFrames::Next(double* xyz) {
  cause_.clear();
  std::string_view line;
  // Blank lines between frames are skipped; the end of the text ends cleanly.
  size_t p = pos_;
  do {
    if (!NextLine(text_, p, line)) {
      pos_ = p;
      return false;
    }
  } while (TrimBlanks(line).empty());
  if (DumpAtomCount(TrimBlanks(line)) != nat_) {
    cause_ = "a frame of the trajectory dump " + std::string(kLmpTrajDump) + " for \"" + std::string(TrimBlanks(line)) +
             "\" atoms, not " + std::to_string(nat_);
    return false;
  }
  // The second line of an XYZ frame is a free comment; it has to be there but is not looked at.
  if (!NextLine(text_, p, line)) {
    cause_ = "a short frame in the trajectory dump " + std::string(kLmpTrajDump);
    return false;
  }
  std::vector<std::string_view> w;
  for (int i = 0; i < nat_; ++i) {
    if (!NextLine(text_, p, line)) {
      cause_ = "a short frame in the trajectory dump " + std::string(kLmpTrajDump);
      return false;
    }
    LineWords(line, w);
    if (w.size() < 4 || !ParseFinite(w[1], xyz[3 * i]) || !ParseFinite(w[2], xyz[3 * i + 1]) ||
        !ParseFinite(w[3], xyz[3 * i + 2])) {
      cause_ = "non-finite or unreadable coordinates of atom " + std::to_string(i + 1) + " in the trajectory dump";
      return false;
    }
  }
  pos_ = p;
  return true;
}

}  // namespace torvan
