// Numeric constants of the physics and the unit conversions, set here once.
//
// Reports and goldens depend on these values to the last bit. Some
// conversions exist twice on purpose, one unit in the last place apart, and
// each user keeps its own: do not merge them (tests/test_constants.cpp pins
// every user to its factor).
#pragma once

namespace torvan {

// The double nearest to pi.
inline constexpr double kPi = 3.141592653589793;

// Degrees to radians, the double nearest to pi/180 (equal to kPi / 180.0):
// Z-matrix coordinates (control/zmatrix.cpp), rotations by an angle in
// degrees, the start clusters and the torsion phases.
inline constexpr double kDegToRad = 0.017453292519943295;
// Degrees to radians with 15 significant digits, one unit in the last place
// above kDegToRad: the valence angles in radians of energy/geometry.cpp.
inline constexpr double kDegToRad15 = 0.0174532925199433;
// Radians to degrees, the double nearest to 180/pi: the angles in degrees of
// energy/geometry.cpp.
inline constexpr double kRadToDeg = 57.29577951308232;
// 180/3.14159 (pi to five decimals): the angles of the torsion debug line.
inline constexpr double kRadToDegPi5 = 57.295827908797776;

// The expression evaluator's PI and its LN10 for LOG: 15 significant digits,
// not the nearest doubles.
inline constexpr double kPi15 = 3.14159265358979;
inline constexpr double kLn10_15 = 2.30258509299405;

// Physical constants and conversions.
inline constexpr double kBohrRadius = 0.52917721067;     // Angstrom
inline constexpr double kAngToBohr = 1.0 / kBohrRadius;  // 1.8897261254578281
inline constexpr double kEvToKcal = 23.060549;           // kcal/mol per eV
inline constexpr double kCoulomb = 332.06371;            // e^2/(4 pi eps0) in kcal/mol Angstrom
inline constexpr double kFreqFactor = 108.516;           // sqrt(kcal/mol / (amu Angstrom^2)) -> cm-1

}  // namespace torvan
