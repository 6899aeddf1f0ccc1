// Lennard-Jones vector kernel: the coordinates of the selected atoms are
// copied into compact x, y, z arrays and the row of atom i runs over them four
// pairs at a time.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "energy/simd.h"
#include "energy/state.h"
#include "energy/vector_kernels.h"

// The wide vectors of the AVX2 loops never cross a function boundary outside
// those functions.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace torvan {
namespace {

// The compact loop W pairs at a time (V a vector of W doubles, M its mask
// type), inlined into the variants below. The row ends run in
// the vector loop too: lanes past the row end read padding, take r^2 = 1 and
// are masked out of every sum, so they add exact zeros.
template <class V, class M, int W, bool Grad, bool Diam, bool Cut>
__attribute__((always_inline)) inline LJSums LennardJonesWide(PotEval& ev, const PairSel& s, double sig2, double c,
                                                              double rCut) {
  EnergyWork& w = *ev.w;
  const int nA = s.nA, nB = s.same ? 0 : s.nB, nc = CompactCount(s);
  const size_t room = static_cast<size_t>(nc) + W;
  if (w.sx.size() < room) w.sx.resize(room), w.sy.resize(room), w.sz.resize(room);
  double *X = w.sx.data(), *Y = w.sy.data(), *Z = w.sz.data();
  GatherCompact(ev, s, X, Y, Z);
  for (int a = nc; a < nc + W; ++a) X[a] = Y[a] = Z[a] = 0.0;
  if (Grad) {
    if (w.sgx.size() < room) w.sgx.resize(room), w.sgy.resize(room), w.sgz.resize(room);
    std::fill_n(w.sgx.data(), room, 0.0), std::fill_n(w.sgy.data(), room, 0.0), std::fill_n(w.sgz.data(), room, 0.0);
  }
  double *GX = w.sgx.data(), *GY = w.sgy.data(), *GZ = w.sgz.data();
  auto load = [](const double* p) __attribute__((always_inline)) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
  };
  auto store = [](double* p, V v) __attribute__((always_inline)) { std::memcpy(p, &v, sizeof v); };
  auto mask = [](V v, M m) __attribute__((always_inline)) { return (V)((M)v & m); };
  // Pairwise sum of the lanes: halves added until one lane is left.
  static_assert(W == 4, "the lane sum takes four lanes");
  auto sum = [](V v) __attribute__((always_inline)) {
    typedef double h2 __attribute__((vector_size(16)));
    const h2 t2 = __builtin_shufflevector(v, v, 0, 1) + __builtin_shufflevector(v, v, 2, 3);
    return t2[0] + t2[1];
  };
  const pairloop_detail::CutTest cut(rCut);
  const V zero = {};
  const V vlo = zero + cut.lo, vhi = zero + cut.hi;
  const V one = zero + 1.0, two = zero + 2.0, vs = zero + sig2, vc = zero + c;
  M lane = {};
  for (int k = 0; k < W; ++k) lane[k] = k;
  const M all = (M)(lane == lane);
  V s12 = zero, s6 = zero, dmax = zero;
  M cnt = {};
  // One chunk of the row of atom a from b; Full: every lane inside the row.
  auto chunk = [&](auto full, int b, int b1, const V& xi, const V& yi, const V& zi, V& ax, V& ay, V& az)
      __attribute__((always_inline)) {
    constexpr bool Full = decltype(full)::value;
    const M valid = Full ? all : (M)(lane < (M{} + (b1 - b)));
    const V dx = xi - load(X + b), dy = yi - load(Y + b), dz = zi - load(Z + b);
    const V r2raw = dx * dx + dy * dy + dz * dz;
    if (Diam) {
      const V r2v = Full ? r2raw : mask(r2raw, valid);
      dmax = r2v > dmax ? r2v : dmax;
    }
    M in = valid;
    if (Cut) {
      in = (M)(r2raw <= vlo) & valid;
      const M border = (M)((r2raw > vlo) & (r2raw <= vhi)) & valid;
      bool any = false;
      for (int k = 0; k < W; ++k) any = any || border[k];
      if (any)
        for (int k = 0; k < W; ++k)
          if (border[k] && std::sqrt(r2raw[k]) <= cut.rc) in[k] = -1;
      cnt -= in;
    }
    const V r2 = (Full && !Cut) ? r2raw : (V)(((M)r2raw & in) | ((M)one & ~in));
    const V ir2 = one / r2, sr = vs * ir2, q1 = sr * sr * sr;
    const V q = (Full && !Cut) ? q1 : mask(q1, in), q2 = q * q;
    s12 += q2;
    s6 += q;
    if (Grad) {
      const V f = vc * (two * q2 - q) * ir2;
      const V fx = f * dx, fy = f * dy, fz = f * dz;
      ax += fx, ay += fy, az += fz;
      store(GX + b, load(GX + b) - fx);
      store(GY + b, load(GY + b) - fy);
      store(GZ + b, load(GZ + b) - fz);
    }
  };
  for (int a = s.same ? 1 : 0; a < nA; ++a) {
    const int b0 = s.same ? 0 : nA, b1 = s.same ? a : nc;
    const V xi = zero + X[a], yi = zero + Y[a], zi = zero + Z[a];
    V ax = zero, ay = zero, az = zero;
    int b = b0;
    for (; b + W <= b1; b += W) chunk(std::true_type{}, b, b1, xi, yi, zi, ax, ay, az);
    if (b < b1) chunk(std::false_type{}, b, b1, xi, yi, zi, ax, ay, az);
    if (Grad) {
      GX[a] += sum(ax);
      GY[a] += sum(ay);
      GZ[a] += sum(az);
    }
  }
  LJSums out;
  out.s12 = sum(s12);
  out.s6 = sum(s6);
  for (int k = 0; k < W; ++k) out.d2max = dmax[k] > out.d2max ? dmax[k] : out.d2max;
  if (Cut) {
    long long t = 0;
    for (int k = 0; k < W; ++k) t += cnt[k];
    out.np = static_cast<int>(t);
  } else {
    out.np = s.same ? nA * (nA - 1) / 2 : nA * nB;
  }
  if (Grad) ScatterCompactGrad(ev, s, GX, GY, GZ);
  return out;
}

// One vector width (four lanes) on every machine, so the sums run in the same
// order and a job gives the same numbers on any x86-64 processor: AVX2 where
// the processor has it, otherwise the same four-lane code on SSE2 registers.
template <bool Grad, bool Diam, bool Cut>
LJSums LennardJonesBase(PotEval& ev, const PairSel& s, double sig2, double c, double rCut) {
  return LennardJonesWide<v4d, v4l, 4, Grad, Diam, Cut>(ev, s, sig2, c, rCut);
}
#ifdef TORVAN_AVX2_PATH
template <bool Grad, bool Diam, bool Cut>
TORVAN_AVX2 LJSums LennardJonesAvx2(PotEval& ev, const PairSel& s, double sig2, double c, double rCut) {
  return LennardJonesWide<v4d, v4l, 4, Grad, Diam, Cut>(ev, s, sig2, c, rCut);
}
#endif

template <bool Grad, bool Diam>
LJSums LennardJonesCompact(PotEval& ev, const PairSel& s, double sig2, double c, double rCut) {
#ifdef TORVAN_AVX2_PATH
  if (HaveAvx2())
    return rCut > 0.0 ? LennardJonesAvx2<Grad, Diam, true>(ev, s, sig2, c, rCut)
                      : LennardJonesAvx2<Grad, Diam, false>(ev, s, sig2, c, rCut);
#endif
  return rCut > 0.0 ? LennardJonesBase<Grad, Diam, true>(ev, s, sig2, c, rCut)
                    : LennardJonesBase<Grad, Diam, false>(ev, s, sig2, c, rCut);
}

}  // namespace

LJSums LennardJonesVector(PotEval& ev, const PairSel& s, double sig2, double c, double rCut, bool grad, bool diam) {
  if (grad)
    return diam ? LennardJonesCompact<true, true>(ev, s, sig2, c, rCut)
                : LennardJonesCompact<true, false>(ev, s, sig2, c, rCut);
  return diam ? LennardJonesCompact<false, true>(ev, s, sig2, c, rCut)
              : LennardJonesCompact<false, false>(ev, s, sig2, c, rCut);
}

}  // namespace torvan
