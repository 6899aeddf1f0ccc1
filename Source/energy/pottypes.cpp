// The table of potential types: code, name, input word, description and the
// function of each type in one row.
#include <string_view>

#include "energy/potfamily.h"
#include "reaxff/potential.h"

namespace torvan {
namespace {

// Past the end reads as a blank, so a word that closes the line passes the tests for a following
// blank.
char At(std::string_view s, size_t i) { return i < s.size() ? s[i] : ' '; }
// substr clamps to the length of s, so a shorter line compares unequal instead of throwing. Case
// counts, and leading blanks are not skipped.
bool Begins(std::string_view s, std::string_view w) { return s.substr(0, w.size()) == w; }

// GPWP also starts with GP, so a line with GPWP anywhere in it is left for IsGPWP.
bool IsGP(std::string_view s) {
  return (Begins(s, "GP") && s.find("GPWP") == std::string_view::npos) || Begins(s, "GUPTA");
}
// The blank after SC keeps longer words out: "SC" and "SC 1 2" match, "SCM" does not.
bool IsSC(std::string_view s) { return (Begins(s, "SC") && At(s, 2) == ' ') || Begins(s, "SUTTON"); }
bool IsLJ(std::string_view s) { return Begins(s, "LJ"); }
bool IsREAX(std::string_view s) { return Begins(s, "REAX"); }
bool IsEAM(std::string_view s) { return Begins(s, "EAM"); }
bool IsMSC(std::string_view s) { return Begins(s, "MSC"); }
bool IsGA(std::string_view s) { return Begins(s, "GA"); }
bool IsPAP5(std::string_view s) { return Begins(s, "PAP5"); }
// Only the second and third characters are tested, so "3G " matches while "PGP" passes on to
// IsPGP.
bool IsNG(std::string_view s) { return At(s, 1) == 'G' && At(s, 2) == ' '; }
bool IsPGP(std::string_view s) { return Begins(s, "PG"); }
bool IsGNPP(std::string_view s) { return Begins(s, "GNPP"); }
bool IsGPWP(std::string_view s) { return Begins(s, "GPWP"); }
bool IsTORS(std::string_view s) { return Begins(s, "TORS"); }

}  // namespace

// The tests, not the names, decide what input is accepted: type 6 is named MEAM but its word is
// EAM. Rows of kind Nothing and Unknown have a null eval, so kind must be looked at before the
// call.
const PotTypeInfo kPotTypes[] = {
    {1, "GP  ", IsGP, 5, " Gupta potential", nullptr, PotKind::Builtin, EvalGupta},
    {2, "SC  ", IsSC, 5, " Sutton-Chen potential", nullptr, PotKind::Builtin, EvalSuttonChen},
    {3, "LJ  ", IsLJ, 2, " Lennard Jonnes potential", nullptr, PotKind::Builtin, EvalLennardJones},
    {4, "RX  ", IsREAX, -1, " REAX force field", nullptr, PotKind::Reax, EvalReax},
    {6, "MEAM", IsEAM, -1, " EAM potential", nullptr, PotKind::Eam, EvalEam},
    {8, "SCM ", IsMSC, 15, " Modified Sutton-Chen potential", nullptr, PotKind::NumericGrad, EvalModSuttonChen},
    {12, "GA  ", IsGA, 3, " Gaussian angular potential with", " AngleGF functions", PotKind::Builtin, EvalGaussAngular},
    {13, "PAP5", IsPAP5, 4, " Polynomial angular potential interpolated by 5-th order spline", nullptr,
     PotKind::Builtin, EvalPolyAngular5},
    {10, "nG  ", IsNG, -1, " Gaussian potential with", " Gauss functions", PotKind::Builtin, EvalGaussians},
    {14, "PGP ", IsPGP, 3,
     " Polynomial/gaussian angular potential Exp(-alp*(rij+rik))*Poly2(cos(i,j,k)). Parameters: alp(>0), ya, yb",
     nullptr, PotKind::Builtin, EvalPolyGaussAngular},
    {15, "GNPP", IsGNPP, 3, " Generalized non-pairwise potential (GNPP)", nullptr, PotKind::Builtin, EvalGNPP},
    {16, "GPWP", IsGPWP, 3, " Generalized pair-wise potential (GPWP)", nullptr, PotKind::Builtin, EvalGPWP},
    {17, "TORS", IsTORS, 18,
     " Torsion angle potential (TORS): V(phi)=(1/2)*Sum[i=1:NumPar/2, V0*(1-Cos(i*phi-phi0))]. Parameters: "
     "V0(i),phi0(i), i=1,NumPar/2",
     nullptr, PotKind::Builtin, EvalTorsion},
    // Types without an input word.
    {5, "TERS", nullptr, 0, "", nullptr, PotKind::Nothing, nullptr},
    {7, "GPM ", nullptr, 0, "", nullptr, PotKind::Nothing, nullptr},
    {9, "GPG ", nullptr, 0, "", nullptr, PotKind::Unknown, nullptr},
    {11, "GPGA", nullptr, 0, "", nullptr, PotKind::Unknown, nullptr},
};
// Taken from the array, so an added row is counted without further change.
const int kNumPotTypes = static_cast<int>(sizeof(kPotTypes) / sizeof(kPotTypes[0]));

// Rows stand in test order, so a code is no index: code 10 sits at index 8. Hence the search,
// which needs each code to occur once.
const PotTypeInfo* FindPotType(int iPotType) {
  for (int k = 0; k < kNumPotTypes; ++k)
    if (kPotTypes[k].iPotType == iPotType) return &kPotTypes[k];
  return nullptr;
}

}  // namespace torvan
