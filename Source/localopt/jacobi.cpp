#include "localopt/jacobi.h"

#include <cmath>
#include <vector>

#include "control/stopsignal.h"
#include "control/units.h"

namespace torvan {

namespace {

// The sweep threshold factor is a single-precision constant widened to double.
constexpr double kTreshFactor = static_cast<double>(0.2f);
// Order from which the sweeps look for a stop signal.
constexpr int kStopCheckOrder = 64;

inline void Rotate(double& x, double& y, double sn, double tau) {
  const double g = x;
  const double h = y;
  x = g - sn * (h + g * tau);
  y = h + sn * (g - h * tau);
}

// Heapsort of D[0..n) carrying the index, then one permutation of the n
// columns (ld rows each) of V.
void SortEigenLd(int n, int ld, double* D, double* V, int* IDX) {
  if (n < 2) return;
  for (int i = 0; i < n; ++i) IDX[i] = i + 1;
  // 1-based heap positions: D[k-1], IDX[k-1].
  int l = n / 2 + 1;
  int ir = n;
  for (;;) {
    double value;
    int index;
    if (l > 1) {
      l = l - 1;
      value = D[l - 1];
      index = IDX[l - 1];
    } else {
      value = D[ir - 1];
      index = IDX[ir - 1];
      D[ir - 1] = D[0];
      IDX[ir - 1] = IDX[0];
      ir = ir - 1;
      if (ir == 1) {
        D[0] = value;
        IDX[0] = index;
        break;
      }
    }
    int i = l;
    int j = l + l;
    while (j <= ir) {
      if (j < ir && D[j - 1] < D[j]) j = j + 1;
      if (value < D[j - 1]) {
        D[i - 1] = D[j - 1];
        IDX[i - 1] = IDX[j - 1];
        i = j;
        j = j + j;
      } else {
        break;
      }
    }
    D[i - 1] = value;
    IDX[i - 1] = index;
  }
  for (int i = 0; i < n; ++i) IDX[i] -= 1;

  // Scratch for the permutation: on the stack for small matrices, else taken
  // for this call only.
  const size_t need = static_cast<size_t>(ld) * static_cast<size_t>(n);
  double small[64];
  std::vector<double> big;
  double* vs = small;
  if (need > 64) {
    big.resize(need);
    vs = big.data();
  }
  for (int j = 0; j < n; ++j) {
    const double* src = V + static_cast<size_t>(IDX[j]) * ld;
    double* dst = vs + static_cast<size_t>(j) * ld;
    for (int r = 0; r < ld; ++r) dst[r] = src[r];
  }
  for (size_t k = 0; k < need; ++k) V[k] = vs[k];
}

// NF > 0: the order and leading dimension are the constant NF (small
// matrices, work vectors on the stack, loops unrolled); NF = 0: any order.
// Unrolling changes no operation or its order. clang unrolls these loops by
// its own measure (it cannot honour the pragma on every one of them).
#if defined(__clang__)
#define TORVAN_UNROLL
#else
#define TORVAN_UNROLL _Pragma("GCC unroll 8")
#endif
template <int NF>
void JacobiSweepsT(double* A, int Nin, int NPin, double* D, double* V, int& NROT, JacobiWork& w) {
  const int N = NF > 0 ? NF : Nin;
  const int NP = NF > 0 ? NF : NPin;
  auto a = [=](int i, int j) -> double& { return A[i + static_cast<size_t>(j) * NP]; };
  auto v = [=](int i, int j) -> double& { return V[i + static_cast<size_t>(j) * NP]; };

  double bs[NF > 0 ? NF : 1], zs[NF > 0 ? NF : 1];
  double* b = bs;
  double* z = zs;
  if constexpr (NF == 0) {
    if (w.b.size() < static_cast<size_t>(N)) {
      w.b.resize(N);
      w.z.resize(N);
    }
    b = w.b.data();
    z = w.z.data();
  }

  TORVAN_UNROLL
  for (int ip = 0; ip < N; ++ip) {
    TORVAN_UNROLL
    for (int iq = 0; iq < N; ++iq) v(ip, iq) = 0.0;
    v(ip, ip) = 1.0;
  }
  TORVAN_UNROLL
  for (int ip = 0; ip < N; ++ip) {
    b[ip] = a(ip, ip);
    D[ip] = b[ip];
    z[ip] = 0.0;
  }
  NROT = 0;

  for (int i = 1; i <= 50; ++i) {
    double sm = 0.0;
    TORVAN_UNROLL
    for (int ip = 0; ip < N - 1; ++ip) TORVAN_UNROLL
    for (int iq = ip + 1; iq < N; ++iq) sm += std::fabs(a(ip, iq));
    if (sm == 0.0) return;
    const double tresh = i < 4 ? kTreshFactor * sm / static_cast<double>(N * N) : 0.0;
    TORVAN_UNROLL
    for (int ip = 0; ip < N - 1; ++ip) {
      // A row of rotations of a large matrix (a Hessian of many atoms) takes
      // a fraction of a second, a sweep minutes: a stop is honoured per row.
      if constexpr (NF == 0)
        if (N >= kStopCheckOrder) CheckStopSignal();
      TORVAN_UNROLL
      for (int iq = ip + 1; iq < N; ++iq) {
        const double g = 100.0 * std::fabs(a(ip, iq));
        if (i > 4 && std::fabs(D[ip]) + g == std::fabs(D[ip]) && std::fabs(D[iq]) + g == std::fabs(D[iq])) {
          a(ip, iq) = 0.0;
        } else if (std::fabs(a(ip, iq)) > tresh) {
          double h = D[iq] - D[ip];
          double t;
          if (std::fabs(h) + g == std::fabs(h)) {
            t = a(ip, iq) / h;
          } else {
            const double theta = 0.5 * h / a(ip, iq);
            t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
            if (theta < 0.0) t = -t;
          }
          const double cs = 1.0 / std::sqrt(1.0 + t * t);
          const double sn = t * cs;
          const double tau = sn / (1.0 + cs);
          h = t * a(ip, iq);
          z[ip] -= h;
          z[iq] += h;
          D[ip] -= h;
          D[iq] += h;
          a(ip, iq) = 0.0;
          TORVAN_UNROLL
          for (int j = 0; j < ip; ++j) Rotate(a(j, ip), a(j, iq), sn, tau);
          TORVAN_UNROLL
          for (int j = ip + 1; j < iq; ++j) Rotate(a(ip, j), a(j, iq), sn, tau);
          TORVAN_UNROLL
          for (int j = iq + 1; j < N; ++j) Rotate(a(ip, j), a(iq, j), sn, tau);
          TORVAN_UNROLL
          for (int j = 0; j < N; ++j) Rotate(v(j, ip), v(j, iq), sn, tau);
          ++NROT;
        }
      }
    }
    TORVAN_UNROLL
    for (int ip = 0; ip < N; ++ip) {
      b[ip] += z[ip];
      D[ip] = b[ip];
      z[ip] = 0.0;
    }
  }
  Console() << " too many iterations in jacobi\n";
}

void JacobiSweeps(double* A, int N, int NP, double* D, double* V, int& NROT, JacobiWork& w) {
  if (N == 4 && NP == 4)
    JacobiSweepsT<4>(A, N, NP, D, V, NROT, w);
  else
    JacobiSweepsT<0>(A, N, NP, D, V, NROT, w);
}

}  // namespace

void SortEigen(int NP, double* D, double* V, int* IDX) { SortEigenLd(NP, NP, D, V, IDX); }

void JacobiUnsorted(double* A, int N, int NP, double* D, double* V, int& NROT) {
  NROT = 0;
  if (N <= 0) return;
  JacobiWork w;
  JacobiSweeps(A, N, NP, D, V, NROT, w);
}

void jacobi(double* A, int N, int NP, double* D, double* V, int& NROT, int ISORT) {
  JacobiWork w;
  jacobi(A, N, NP, D, V, NROT, ISORT, w);
}

void jacobi(double* A, int N, int NP, double* D, double* V, int& NROT, int ISORT, JacobiWork& w) {
  NROT = 0;
  if (N <= 0) return;
  JacobiSweeps(A, N, NP, D, V, NROT, w);
  if (ISORT == 0) return;
  std::vector<int>& idx = w.idx;
  if (idx.size() < static_cast<size_t>(N)) idx.resize(N);
  if (ISORT > 0) {
    SortEigenLd(N, NP, D, V, idx.data());
  } else {
    for (int i = 0; i < N; ++i) D[i] = -D[i];
    SortEigenLd(N, NP, D, V, idx.data());
    for (int i = 0; i < N; ++i) D[i] = -D[i];
  }
}

}  // namespace torvan
