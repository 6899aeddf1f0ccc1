// The degree/radian factors and the users that depend on their exact values.
//
// The two degree-to-radian factors are one unit in the last place apart and
// reports and goldens depend on which one a user takes; these tests fail when
// a user is given the other factor.
#include <gtest/gtest.h>

#include <cmath>

#include "control/constants.h"
#include "control/runstate.h"
#include "control/state.h"
#include "control/zmatrix.h"
#include "energy/geometry.h"

using namespace torvan;

namespace {

TEST(Constants, DegreeToRadianFactorsAreOneUnitApart) {
  EXPECT_EQ(kDegToRad, kPi / 180.0);
  EXPECT_EQ(kDegToRad15, std::nextafter(kDegToRad, 1.0));
  EXPECT_EQ(kRadToDeg, 180.0 / kPi);
  EXPECT_EQ(kAngToBohr, 1.8897261254578281);
  EXPECT_EQ(PhysConst{}.Pi, kPi);
}

// Valence angles in radians: the geometry helpers take the 15-digit factor.
TEST(Constants, ValenceAnglesInRadiansTakeTheShortFactor) {
  // A bent triatomic, apex atom 1, about 104.5 degrees.
  const double X[9] = {0.9572, 0.0, 0.0, 0.0, 0.0, 0.0, -0.2397, 0.9267, 0.0};
  const double deg = ValenceAngle(0, 1, 2, 0, X);
  ASSERT_NEAR(deg, 104.5, 0.1);
  ASSERT_NE(deg * kDegToRad15, deg * kDegToRad);  // the case tells the factors apart
  EXPECT_EQ(ValenceAngle(0, 1, 2, 1, X), deg * kDegToRad15);
  double cosa = 0.0, rad = 0.0;
  ValenceAnglePoints(&X[0], &X[3], &X[6], 1, cosa, rad);
  EXPECT_EQ(rad, deg * kDegToRad15);
}

// Rotations by an angle in degrees take the nearest factor: the degree path
// is the radian path at deg * kDegToRad.
TEST(Constants, RotationsInDegreesTakeTheNearestFactor) {
  const double axis[3] = {0.3, -0.5, 0.8}, v[3] = {1.0, 0.2, -0.7};
  const double deg = 104.5;
  ASSERT_NE(deg * kDegToRad15, deg * kDegToRad);
  double byDeg[3], byNearest[3], byShort[3];
  RotateVector(axis, deg, 0, v, byDeg);
  RotateVector(axis, deg * kDegToRad, 1, v, byNearest);
  RotateVector(axis, deg * kDegToRad15, 1, v, byShort);
  ASSERT_FALSE(byShort[0] == byNearest[0] && byShort[1] == byNearest[1] && byShort[2] == byNearest[2]);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(byDeg[k], byNearest[k]) << k;
}

// Z-matrix placement takes the nearest factor: the third atom of a water
// Z-matrix lies at r (cos t, sin t) from the first.
TEST(Constants, ZMatrixAnglesTakeTheNearestFactor) {
  ResetRunState();
  ZMatrix& z = gCtl.zmat;
  z.natoms = 3;
  z.ResizeRows(3);
  z.ZmRef1[1] = 0;
  z.ZmRef1[2] = 0;
  z.ZmRef2[2] = 1;
  z.ZmVal[3] = 0.9572;
  const double r = 0.9572, t = 104.5;
  z.ZmVal[6] = r;
  z.ZmVal[7] = t;
  ASSERT_NE(r * std::cos(t * kDegToRad), r * std::cos(t * kDegToRad15));
  ZMatrixToCartesian();
  EXPECT_EQ(z.ZmXyz[6], r * std::cos(t * kDegToRad));
  EXPECT_EQ(z.ZmXyz[7], r * std::sin(t * kDegToRad));
  ResetRunState();
}

}  // namespace
