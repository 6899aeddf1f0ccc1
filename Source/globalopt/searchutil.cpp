/*
 * Collects what the global searches share: seeding, the formulas for new candidates, checks of the
 * input and the names of the LM files. The candidate functions write n values to an array of the
 * caller, and OnlookerCandidate draws five members of the population, which is why CheckAbcSizes
 * insists on that many. StructureLmFileName chooses the label by search method and task, and
 * CheckLmFileNames runs it over the stored structures to find two that would share a file.
 */
#include "globalopt/searchutil.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>

#include "control/fortformat.h"
#include "control/random.h"
#include "control/startup.h"
#include "control/state.h"
#include "control/text.h"
#include "control/units.h"
#include "globalopt/clusters.h"
#include "globalopt/globalopt.h"

namespace torvan {

// A first seed of 0 or more is used as given, and a negative second one takes its value: 12 and -1
// become 12 and 12, also in the run settings. A negative first seed is left as it is, so a later
// call draws a fresh pair.
std::array<int, 2> SeedSearchRandom() {
  RunControl& run = gCtl.run;
  if (run.iSeed1 >= 0) {
    if (run.iSeed2 < 0) run.iSeed2 = run.iSeed1;
    SeedRandom(run.iSeed1, run.iSeed2);
    return {run.iSeed1, run.iSeed2};
  }
  // Default seeding: a fresh pair from the clock and the entropy source, put
  // like a given pair so that the printed seeds reproduce the run.
  uint64_t mix = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  // The multiplication spreads the bits of the second clock, so that two similar readings do not
  // cancel in the XOR.
  mix ^= static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) * 0x9E3779B97F4A7C15ull;
  try {
    std::random_device rd;
    mix ^= (static_cast<uint64_t>(rd()) << 32) ^ rd();
  } catch (...) {
    // No entropy source: the clock alone.
  }
  // Shifts and a multiplication mix high and low bits, since the two seeds are cut from different
  // halves of the word.
  mix ^= mix >> 31;
  mix *= 0xBF58476D1CE4E5B9ull;
  mix ^= mix >> 29;
  // The masks keep 31 bits, so neither seed is negative and the printed pair can be given back as
  // input.
  const int s1 = static_cast<int>(mix & 0x7FFFFFFFu);
  const int s2 = static_cast<int>((mix >> 32) & 0x7FFFFFFFu);
  SeedRandom(s1, s2);
  return {s1, s2};
}

void WriteRandomSeed(const std::array<int, 2>& seed) {
  FWrite(Unit(kJobReport), "(' Random Seed (',I2,' val): ',2(I10,1X))", {2, seed[0], seed[1]});
}

// The origin of the steady clock is arbitrary, so only differences of two calls mean something;
// they are not disturbed when the system time is set.
double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void EmployedBeeCandidate(int n, const double* Xa, const double* Xb, const double* Xd, double Fa, double Fb, double Fd,
                          double* X) {
  const double ea = std::fabs(Fa), eb = std::fabs(Fb), ed = std::fabs(Fd);
  const double S = ea + eb + ed;
  double pa = 1.0 / 3.0, pb = 1.0 / 3.0, pd = 1.0 / 3.0;  // all three at 0: the plain centroid
  // Avoids dividing by zero; a NaN sum fails the test too and leaves equal shares.
  if (S > 0.0) {
    pa = ea / S;
    pb = eb / S;
    pd = ed / S;
  }
  for (int k = 0; k < n; ++k)
    X[k] = (Xa[k] + Xb[k] + Xd[k]) / 3.0 + (Xa[k] - Xb[k]) * (pb - pa) + (Xb[k] - Xd[k]) * (pd - pb) +
           (Xd[k] - Xa[k]) * (pa - pd);
}

void OnlookerCandidate(int SN, const double* F, int Imin, int n, const double* pop, double* X) {
  int w = 0, q1 = 0, q2 = 0, q3 = 0, q4 = 0;
  TournamentSelect5(SN, F, w, q1, q2, q3, q4);
  const double u1 = Random01();
  const double u2 = Random01();
  auto src = [&](int i) { return pop + static_cast<size_t>(i) * n; };
  // The base is the tournament's w or, in about half of the calls, the best source Imin; a
  // negative Imin means there is none. With base 1, sources 2, 3, 1, 2 and u2 = 0.5 the new value
  // is 1 + 0.5 * 2 = 2.
  const double *B = src((u1 < 0.5 || Imin < 0) ? w : Imin), *Q1 = src(q1), *Q2 = src(q2), *Q3 = src(q3), *Q4 = src(q4);
  for (int k = 0; k < n; ++k) X[k] = B[k] + u2 * (Q1[k] + Q2[k] - Q3[k] - Q4[k]);
}

void CheckAbcSizes(const char* search, int nBee, int MaxLM) {
  if (nBee < 5)
    FatalError(std::string(" ERROR! ") + search + ": BEE=" + std::to_string(nBee) +
               " food sources are too few; the onlookers need at least 5.");
  if (MaxLM < 1)
    FatalError(std::string(" ERROR! ") + search + ": MAXLM=" + std::to_string(MaxLM) +
               "; at least 1 best solution must be kept.");
}

void CheckCartesianSearch(int n, const char* method) {
  const CurStructure& cs = gCtl.cur;
  const int nAt = cs.NAt;
  bool ok = nAt >= 1 && cs.iOptCoord == Coord::Cartesian && n == 3 * nAt;
  // Ends at the first fixed coordinate; a Fix array shorter than 3*nAt counts as free for the
  // rest.
  for (int k = 0; ok && k < 3 * nAt && k < static_cast<int>(cs.Fix.size()); ++k) ok = cs.Fix[k] == 0;
  if (ok) return;
  const auto& store = gCtl.store;
  const std::string name = store.HasCurrent() ? store.s[store.istr].StrName : "";
  FatalError(std::string(" ERROR! The ") + method + " global geometry search of structure " + name +
             " needs all atoms free in Cartesian optimisation coordinates (" + std::to_string(3 * nAt) +
             " variables); it has " + std::to_string(n) +
             " variables (frozen atoms, Z-matrix or fractional coordinates are not searched).");
}

// Trailing blanks of the label are dropped, and an empty label gives the plain .lm name without a
// dash.
std::string LmFileName(const std::string& label) {
  std::string name = ChangeExtension(gCtl.files.InName, ".lm");
  const std::string_view l = TrimRight(label);
  if (!l.empty()) name += "-" + std::string(l);
  return name;
}

std::string StructureLmLabel(int istr) {
  const std::string& name = gCtl.store.s[istr].StrName;
  // Cuts "cluster-001" and "cluster-002" both to "cluster-00", the kind of clash CheckLmFileNames
  // looks for.
  return name.substr(0, std::min<size_t>(10, name.size()));
}

std::string GrowthMemberLabel(int istr) {
  const StoredStructure& st = gCtl.store.s[istr];
  // Uses the atom label with the atom count in place of an atom's number; without atoms the
  // element number passed is 0.
  return AtomLabel(st.StrNAt > 0 && !st.StrZ.empty() ? st.StrZ[0] : 0, st.StrNAt);
}

// A single structure outside growth and parameter runs needs no label, as no other search competes
// for the file.
std::string AbcLmLabel(int istr) {
  const RunControl& run = gCtl.run;
  if (run.iTask == RunTask::Growth) return GrowthMemberLabel(istr);
  if (gCtl.store.nstr > 1 || run.iTask == RunTask::ParOpt) return StructureLmLabel(istr);
  return "";
}

std::string StructureLmFileName(int istr) {
  // Must agree with the labels the searches set themselves; the MMC-SA search uses the structure
  // name in every task.
  return LmFileName(gCtl.run.iGeoOptMethod == GeoOptMethod::MMC ? StructureLmLabel(istr) : AbcLmLabel(istr));
}

void CheckLmFileNames() {
  const StructureStore& store = gCtl.store;
  if (gCtl.run.iGeoOptMethod == GeoOptMethod::Local) return;
  const int nstr = std::min<int>(store.nstr, static_cast<int>(store.s.size()));
  std::map<std::string, int> owner;
  for (int i = 0; i < nstr; ++i) {
    const std::string name = StructureLmFileName(i);
    // emplace leaves an existing entry alone, so on a clash it points to the earlier structure,
    // which the message names first.
    const auto [it, fresh] = owner.emplace(name, i);
    if (fresh) continue;
    const int j = it->second;
    FatalError(" ERROR! Structures " + std::to_string(j + 1) + " (" + std::string(TrimRight(store.s[j].StrName)) +
               ") and " + std::to_string(i + 1) + " (" + std::string(TrimRight(store.s[i].StrName)) +
               ") would keep their minima in one LM file, " + name +
               ", the second search replacing the first's list: " +
               (gCtl.run.iTask == RunTask::Growth
                    ? std::string("a growth member's file is named after the element of its atom 1 and its atom count.")
                    : std::string("the file is named after the first 10 characters of a structure name; give the "
                                  "structures names that differ there.")));
  }
}

}  // namespace torvan
