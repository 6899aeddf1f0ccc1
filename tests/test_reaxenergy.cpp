// The built-in ReaxFF energy: a water molecule term by term against LAMMPS'
// REAXFF (numbers from LAMMPS, real units, QEq to 1e-10), charge models,
// invariances and the fixed behaviour of the Parts' faults.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "reax_setup.h"

namespace torvan {
namespace {

using namespace testing_reax;

class ReaxWater : public ::testing::Test {
 protected:
  void SetUp() override {
    TORVAN_NEED_CHO();
    LoadCho();
    SetMolecule(kWaterZ, kWaterXyz);
  }
};

TEST_F(ReaxWater, TermsMatchLammps) {
  for (int model : {0, 1}) {
    SCOPED_TRACE(model == 0 ? "EEM" : "QEQ");
    SetChargeModel(model);
    const ReaxTerms& T = Energy();
    EXPECT_NEAR(T.Ebond, -305.9699930373, 1e-7);
    // LAMMPS -9.6859931782 adds 1e-8 to a denominator.
    EXPECT_NEAR(T.Eover + T.Eunder, -9.6859932474, 1e-8);
    // LAMMPS 0.5817203742: the angle is kept to 1e-8 rad here.
    EXPECT_NEAR(T.Eval, 0.5817203725, 2e-8);
    EXPECT_NEAR(T.Evdw, 97.3583403556, 1e-7);
    for (double e : {T.Elp, T.Epen, T.Ecoa, T.Etors, T.Econj, T.Ehbond, T.Ec2, T.Etrip}) EXPECT_NEAR(e, 0.0, 1e-8);
    const std::vector<double>& Q = gCtl.cur.Q;
    EXPECT_NEAR(Q[0], -0.5254160437, 1e-9);
    EXPECT_NEAR(Q[1], 0.2627080218, 1e-9);
    EXPECT_NEAR(Q[2], 0.2627080218, 1e-9);
    EXPECT_NEAR(T.Ecoul, -61.6929267422, 1e-7);
    // LAMMPS 42.3547946965 with 23.02 kcal/mol per eV instead of 23.060549.
    EXPECT_NEAR(T.Epol, 42.3547946965 * 23.060549 / 23.02, 1e-7);
    EXPECT_NEAR(T.Esystem, -236.9794509753, 2e-7);
  }
}

TEST_F(ReaxWater, WithoutChargesOnlyTheBondedAndVanDerWaalsTermsRemain) {
  SetChargeModel(5);
  const ReaxTerms& T = Energy();
  EXPECT_EQ(T.Ecoul, 0.0);
  EXPECT_EQ(T.Epol, 0.0);
  EXPECT_NEAR(T.Esystem, -217.7159255573, 2e-7);
}

}  // namespace
}  // namespace torvan
