// Frequencies from LAMMPS forces (Debian's lmp with Cu_u3.eam of
// lammps-data): one LAMMPS run per displaced coordinate, so this program has
// a longer time limit than the others.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "external_setup.h"
#include "lj_cluster.h"

namespace torvan {
namespace {

using testing_external::ScratchDir;

// The Cu13 icosahedron minimised by LAMMPS, then its frequencies from LAMMPS
// forces: the six rigid motions exactly zero, no imaginary mode, and the
// five-fold degenerate modes of the icosahedron together.
TEST(LammpsFrequencies, Cu13Icosahedron) {
  ScratchDir dir;
  dir.Write("geo_opt_lammps.in0",
            "units metal\nboundary f f f\natom_style charge\nread_data geo_opt_lammps.dat\npair_style eam\n"
            "pair_coeff 1 1 Cu_u3.eam\ndump 2 all xyz 1 geo_opt_lammps.xyz\nmin_style cg\n"
            "minimize 1.0e-10 1.0e-10\n");
  std::string job = "#GEOOPT SERVER=(PROG=LAMMPS)\n*EAM\n\n@CU13 FOPT FREQ\n";
  const std::vector<double> x = testing_lj::Icosahedron13(2.5);
  char line[96];
  for (size_t i = 0; i < x.size(); i += 3) {
    std::snprintf(line, sizeof line, "Cu %.6f %.6f %.6f\n", x[i], x[i + 1], x[i + 2]);
    job += line;
  }
  dir.Write("cu13.inp", job + "\n");
  ASSERT_EQ(dir.RunJob("cu13"), 0) << dir.Read("console.txt");
  const std::string opt = dir.Read("CU13.opt");
  EXPECT_NE(opt.find(" Optimized Energy =      -792.91117"), std::string::npos) << opt;
  EXPECT_EQ(opt.find(" Number of imaginary frequencies:"), std::string::npos) << opt;
  const std::vector<double> freq = testing_external::ReportedFrequencies(opt);
  ASSERT_EQ(freq.size(), 39u);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(freq[k], 0.0) << k;
  EXPECT_GT(freq[6], 80.0);
  // Sorted: the lowest five, the next five and the five at 194 cm-1.
  for (int first : {6, 11, 30}) EXPECT_LT(freq[first + 4] - freq[first], 0.5) << first;
  EXPECT_GT(freq[16] - freq[15], 0.1);
  EXPECT_GT(freq[30] - freq[29], 10.0);
}

}  // namespace
}  // namespace torvan
