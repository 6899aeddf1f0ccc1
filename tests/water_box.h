// Water molecules on an n x n x n grid in a periodic cube, each in a random
// orientation drawn from a seed (the same numbers on every platform), for the
// ReaxFF tests and benchmarks; water375 is n = 5 in a cube of 15.52 A.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace torvan::testing_water {

struct WaterBox {
  std::vector<int> Z;       // O, H, H per molecule
  std::vector<double> Xyz;  // x y z per atom, inside [0, L)
  double L = 0.0;
};

inline WaterBox MakeWaterBox(int n, double L, uint32_t seed = 1) {
  std::mt19937 gen(seed);
  auto uniform = [&gen]() { return (static_cast<double>(gen()) + 0.5) / 4294967296.0; };
  const double rOH = 0.9572, half = 0.5 * 104.52 * M_PI / 180.0;
  const double mol[3][3] = {{0.0, 0.0, 0.0},
                            {rOH * std::sin(half), 0.0, rOH * std::cos(half)},
                            {-rOH * std::sin(half), 0.0, rOH * std::cos(half)}};
  WaterBox b;
  b.L = L;
  const double a = L / n;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < n; ++k) {
        // Uniform random rotation from a unit quaternion.
        const double u1 = uniform(), u2 = uniform(), u3 = uniform();
        const double qw = std::sqrt(1 - u1) * std::sin(2 * M_PI * u2), qx = std::sqrt(1 - u1) * std::cos(2 * M_PI * u2);
        const double qy = std::sqrt(u1) * std::sin(2 * M_PI * u3), qz = std::sqrt(u1) * std::cos(2 * M_PI * u3);
        const double R[3][3] = {{1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy - qz * qw), 2 * (qx * qz + qy * qw)},
                                {2 * (qx * qy + qz * qw), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz - qx * qw)},
                                {2 * (qx * qz - qy * qw), 2 * (qy * qz + qx * qw), 1 - 2 * (qx * qx + qy * qy)}};
        const double c[3] = {(i + 0.5) * a, (j + 0.5) * a, (k + 0.5) * a};
        for (int m = 0; m < 3; ++m) {
          b.Z.push_back(m == 0 ? 8 : 1);
          for (int r = 0; r < 3; ++r) {
            double x = c[r];
            for (int s = 0; s < 3; ++s) x += R[r][s] * mol[m][s];
            x -= L * std::floor(x / L);
            b.Xyz.push_back(x);
          }
        }
      }
  return b;
}

}  // namespace torvan::testing_water
