// Two-wide double vectors (SSE2 registers through the compiler's vector
// extension) for the pair loops of the common one-potential clusters.
#pragma once

#include <cmath>
#include <cstring>

namespace torvan {

typedef double v2d __attribute__((vector_size(16)));
typedef long long v2l __attribute__((vector_size(16)));

inline v2d Load2(const double* p) {
  v2d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void Store2(double* p, v2d v) { std::memcpy(p, &v, sizeof v); }
inline v2d Splat2(double a) { return v2d{a, a}; }
inline v2d Mask2(v2d a, v2l m) { return (v2d)((v2l)a & m); }

// exp of both lanes: reduction by k*ln2 (nearest k), Taylor polynomial of
// degree 13 on |r| <= ln2/2, scaling by 2^k; within 2 ulp of std::exp. Lanes
// outside [-700, 700] (or NaN) take std::exp.
inline v2d Exp2(v2d x) {
  const v2d lo = Splat2(-700.0), hi = Splat2(700.0);
  const v2l ok = (x >= lo) & (x <= hi);
  if (!(ok[0] & ok[1])) return v2d{std::exp(x[0]), std::exp(x[1])};
  const v2d magic = Splat2(6755399441055744.0);  // 1.5*2^52: adding it rounds to an integer
  const v2d t = x * Splat2(1.4426950408889634) + magic;
  const v2d k = t - magic;
  const v2l ki = (v2l)t - (v2l)magic;
  const v2d r = (x - k * Splat2(6.93147180369123816490e-01)) - k * Splat2(1.90821492927058770002e-10);
  v2d p = Splat2(1.0 / 6227020800.0);  // 1/13!
  p = p * r + Splat2(1.0 / 479001600.0);
  p = p * r + Splat2(1.0 / 39916800.0);
  p = p * r + Splat2(1.0 / 3628800.0);
  p = p * r + Splat2(1.0 / 362880.0);
  p = p * r + Splat2(1.0 / 40320.0);
  p = p * r + Splat2(1.0 / 5040.0);
  p = p * r + Splat2(1.0 / 720.0);
  p = p * r + Splat2(1.0 / 120.0);
  p = p * r + Splat2(1.0 / 24.0);
  p = p * r + Splat2(1.0 / 6.0);
  p = p * r + Splat2(0.5);
  p = p * r + Splat2(1.0);
  p = p * r + Splat2(1.0);
  const v2d scale = (v2d)((ki + v2l{1023, 1023}) << 52);
  return p * scale;
}

}  // namespace torvan

// Four-wide vectors of the pair loops. The generic vector types compile on
// any target; the AVX2 variants (chosen at run time, HaveAvx2) take the same
// operations in the same order, so every variant gives the same bits.
namespace torvan {
typedef double v4d __attribute__((vector_size(32)));
typedef long long v4l __attribute__((vector_size(32)));
}  // namespace torvan

#if defined(__GNUC__) && defined(__x86_64__)
#define TORVAN_AVX2_PATH 1
#define TORVAN_AVX2 __attribute__((target("avx2")))

namespace torvan {

inline bool HaveAvx2() {
  static const bool ok = __builtin_cpu_supports("avx2");
  return ok;
}

}  // namespace torvan
#endif
