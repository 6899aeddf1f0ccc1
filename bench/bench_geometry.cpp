// Minimum-image distances over all pairs and the unpacking of the
// optimisation vector, the two geometry steps of every energy evaluation.
#include <benchmark/benchmark.h>

#include <vector>

#include "control/optvec.h"
#include "control/state.h"
#include "control/zmatrix.h"
#include "energy/geometry.h"

namespace torvan {
namespace {

// Each benchmark first rebuilds the shared gCtl state, as a random cluster in a 10-wide box or as
// a chain Z-matrix, and then times calls that work on it. The unpacking benchmarks pack the vector
// once before the loop, so the state must be complete by then. The generator starts from a fixed
// value, so a given n yields the same coordinates in every run.
void SetCluster(int n, bool periodic) {
  ResetControlState();
  CurStructure& c = gCtl.cur;
  c.Resize(n);
  unsigned s = 777;
  for (int i = 0; i < 3 * n; ++i) {
    s = s * 1103515245u + 12345u;
    // The remainder is 0 to 9999, so coordinates run from 0 to 9.999 and stay inside the box set
    // below.
    c.Xyz[i] = 10.0 * ((s >> 16) % 10000 / 10000.0);
  }
  gCtl.box.Set({{{0.0, 10.0}, {0.0, 10.0}, {0.0, 10.0}}});
  gCtl.box.lPbc = {periodic, periodic, periodic};
  c.iOptCoord = Coord::Cartesian;
}

void BM_PairDistances(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  SetCluster(n, state.range(1) != 0);
  const double* X = gCtl.cur.Xyz.data();
  for (auto _ : state) {
    double sum = 0.0;
    // With j below i each pair is visited once: 100 atoms give 4950 distances, the count reported
    // as items.
    for (int i = 1; i < n; ++i)
      for (int j = 0; j < i; ++j) sum += AtomDistanceMinImage(i, j, X);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(n) * (n - 1) / 2);
}
BENCHMARK(BM_PairDistances)->Args({100, 0})->Args({100, 1})->Args({1000, 1});

void BM_VarsToGeometryCartesian(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  SetCluster(n, true);
  std::vector<double> X(3 * n + 3);
  int nv = 0;
  GeometryToVars(nv, X.data());
  for (auto _ : state) {
    VarsToGeometry(nv, X.data());
    benchmark::DoNotOptimize(gCtl.cur.Xyz.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VarsToGeometryCartesian)->Arg(100)->Arg(1500);

// A chain Z-matrix of n rows with one distance, angle and dihedral variable each.
void BM_VarsToGeometryZMatrix(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  ResetControlState();
  ZMatrix& z = gCtl.zmat;
  z.natoms = n;
  z.ResizeRows(n);
  z.nvars = 3 * n;
  z.ResizeVars(z.nvars);
  for (int i = 0; i < n; ++i) {
    z.ZmZ[i] = 6;
    // The first three rows get negative references, as no earlier atom exists: row 2 has 1, 0 and
    // -1.
    z.ZmRef1[i] = i - 1;
    z.ZmRef2[i] = i - 2;
    z.ZmRef3[i] = i - 3;
    for (int k = 0; k < 3; ++k) {
      // Every row owns three consecutive variables, row 2 those at 6, 7 and 8, so none is shared
      // and nvars is 3n.
      z.ZmVarIdx[3 * i + k] = 3 * i + k;
      z.VarKind[3 * i + k] = VarKindVariable;
    }
    z.VarVal[3 * i] = 1.54;
    z.VarVal[3 * i + 1] = 109.5;
    // The dihedral grows by one per row and passes 360 in the long chain: row 499 has 559.
    z.VarVal[3 * i + 2] = 60.0 + i;
  }
  gCtl.cur.iOptCoord = Coord::ZMatrix;
  std::vector<double> X(3 * n);
  int nv = 0;
  GeometryToVars(nv, X.data());
  for (auto _ : state) {
    VarsToGeometry(nv, X.data());
    benchmark::DoNotOptimize(gCtl.cur.Xyz.data());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VarsToGeometryZMatrix)->Arg(50)->Arg(500);

}  // namespace
}  // namespace torvan
