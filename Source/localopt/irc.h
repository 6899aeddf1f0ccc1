// Reaction-path (IRC) following from a saddle point, the older path routines
// with other line searches, and one-dimensional searches along a direction.
// IrcFollow itself is declared in localopt/localopt.h.
#pragma once

#include <string>

namespace torvan {

// The paths stop when the gradient norm falls below kIrcStopGnorm; a step
// shorter than kIrcZeroStep counts as none.
inline constexpr double kIrcStopGnorm = 0.01;
inline constexpr double kIrcZeroStep = 1.0e-6;

// What ended a path: its stop rule (a point with Gnorm below kIrcStopGnorm),
// a zero step, or its point limit IrcMaxCyc.
enum class IrcEnd { StopRule, ZeroStep, PointLimit };

// D = -G / |G|, the unit steepest-descent direction (N values).
void DownhillDirection(int N, const double* G, double* D);

// One path from X (N values) along the unit direction D: a first step of
// IrcStep, then line steps along D and moves to the steepest-descent
// direction until the gradient norm is below 0.01, a later step vanishes or
// IrcMaxCyc points are made; ends with HessianFreq at the last point. isign
// 1 forward (file StrFwd), -1 reverse (StrRev). E and Gnorm: the last point;
// returns what ended the path.
IrcEnd IrcPath(int isign, int N, const double* X, const double* D, double& E, double& Gnorm);

// Path from X itself by Brent minimisations along D (tolerance 0.01) over
// the line state of localopt/cg.h; frees the line vectors on return.
void IrcPathDbrent(int isign, int N, const double* X, const double* D, double& E, double& Gnorm);
// Path from X itself by the sampled cubic step search StepSearchGrad.
void IrcPathGrad(int isign, int N, const double* X, const double* D, double& E, double& Gnorm);

// Step along D from P (energy E, gradient G) by the cubic through the
// energies and slopes (G.D h) at P and P + h D, sampled at s = k h/100,
// k = 0..99, the first lowest sample winning. Pnew, Enew and Gnew receive the
// point taken: P + h D when the step is within 1e-6 of h, a fresh evaluation
// at P + x D when |x| >= 1e-6, else P itself (x = 0). No argument may alias
// another.
void StepSearchGrad(int N, const double* P, double E, const double* G, const double* D, double h, double& x,
                    double* Pnew, double& Enew, double* Gnew);

// Energy-only minimisation of E(X + (s - a) D) over s in [a, b], X being the
// point of abscissa a with energy E0: the parabola through a, (a + b)/2 and b
// picks b, a, or a golden-section search. t the abscissa taken, E its energy.
void LineMinParabola(int N, double a, double b, double E0, const double* X, const double* D, double& t, double& E);
// Golden-section search of E(X + (s - a) D) over [a, b] (bracket below 1e-5
// or 100 iterations); t the final lower interior point.
void LineMinGolden(int N, double a, double b, const double* X, const double* D, double& t);

// Rotation matrix R (3 x 3, column-major) of the unit quaternion q, q[0] the
// scalar part.
void QuatToRotMat(const double q[4], double R[9]);

// Local optimisation of the structure displaced from X by 5 isign IrcStep
// along the normal mode IrcMode of the last frequency calculation: steepest
// descent in steps of IrcStep until the gradient norm is below 0.01,
// IrcMaxCyc points are made or the gradient turns back (the previous point is
// kept), then the local optimisation driver and HessianFreq at the end point.
// X is not changed; the current structure ends at the optimised point.
void LocalOptAlongMode(int isign, int N, const double* X, double& F, double& Gnorm);

// Column IrcMode of the normal modes of the last frequency calculation (N
// values); stops with an error when the mode is not one of the N modes of
// the structure's variables.
const double* IrcModeColumn(int N);

// Trajectory file, report lines and final table shared by the path routines.
class IrcTrace {
 public:
  // Opens StrFwd (isign >= 1) or StrRev when the structure asks for PRINT.
  explicit IrcTrace(int isign);
  ~IrcTrace();
  IrcTrace(const IrcTrace&) = delete;
  IrcTrace& operator=(const IrcTrace&) = delete;
  // Point line (number as I5, or as I3 for the Brent path) and, with PRINT,
  // the trajectory entry and the coordinate tables of the current atoms.
  void Point(int i, double E, double Gnorm, bool narrow = false);
  // Closes the trajectory file and writes the final coordinates.
  void Finish();

 private:
  int isign_;
  bool print_;
  bool report_;
  bool open_ = false;
  std::string title_;
};

}  // namespace torvan
