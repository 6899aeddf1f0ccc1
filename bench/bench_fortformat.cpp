// Records per second of the report formatter: the lines that fill the
// structure reports (coordinate table rows, optimiser log lines, summary
// lines), a mixed line, layouts that alternate from line to line, and one
// field alone. Each line goes to a stream, as FWrite writes the reports.
#include "control/fortformat.h"

#include <benchmark/benchmark.h>

#include <streambuf>

namespace {

// A stream that drops what it is given, so that the formatter alone is timed.
class NullBuf : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// A row of the coordinate tables of the local optimiser ([cartcoord]).
void BM_CoordinateRow(benchmark::State& state) {
  NullBuf buf;
  std::ostream os(&buf);
  double x = 0.41782703400000, y = -3.30120640840000, z = 0.28048628100000;
  for (auto _ : state) {
    torvan::FWrite(os, "(A7,1X,3F22.14,5X,I5,5X,3I5,5X,F12.6)", {"Ar12      ", x, y, z, 0, 1, 1, 1, 0.0});
    x += 1e-9;
    y -= 1e-9;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CoordinateRow);

// The optimisation summary lines (G20.8) and an L-BFGS log line (1PD).
void BM_SummaryAndLogLines(benchmark::State& state) {
  NullBuf buf;
  std::ostream os(&buf);
  double e = -6664.65214, g = 2.3e-5;
  for (auto _ : state) {
    torvan::FWrite(os, "(' Optimized Energy =',G20.8)", {e});
    torvan::FWrite(os, "(' Optimized Gnorm  =',G20.8)", {g});
    torvan::FWrite(os, "(2(I4,1X),3X,3(1PD10.3,2X))", {17, 23, e, g, 1.0});
    e += 1e-9;
    g *= 1.0000001;
  }
  state.SetItemsProcessed(3 * state.iterations());
}
BENCHMARK(BM_SummaryAndLogLines);

// A line of every kind of field.
void BM_ReportLine(benchmark::State& state) {
  double e = -12.3456789;
  for (auto _ : state) {
    std::string s =
        torvan::FFormat("(1X,I5,2X,A10,3F15.5,1PD15.6,G15.6)", {42, "Ar13", e, 0.5 * e, 1e-3 * e, e, 1e7 * e});
    benchmark::DoNotOptimize(s);
    e += 1e-9;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReportLine);

// Eight layouts in turn, as a report section writes them.
void BM_AlternatingLayouts(benchmark::State& state) {
  NullBuf buf;
  std::ostream os(&buf);
  double v = 1.5;
  for (auto _ : state) {
    torvan::FWrite(os, "(' OptCycle: ',I10)", {17});
    torvan::FWrite(os, "(' Atom pairs and angles of ',I3,' potential(s) within rCut:')", {1});
    torvan::FWrite(os, "(' Npairs  = ',I10)", {499500});
    torvan::FWrite(os, "(' Nangles = ',I10)", {0});
    torvan::FWrite(os, "(' Structure diameter:',F12.5,' A')", {v});
    torvan::FWrite(os, "(A,I10)", {" Nvals :", 703});
    torvan::FWrite(os, "(A,F10.4)", {" Xmin  :", v});
    torvan::FWrite(os, "(I5,3F10.5,I8,I4,3X,A)", {3, v, v + 5.0, v + 2.5, 12, 4, "*****"});
    v += 1e-9;
  }
  state.SetItemsProcessed(8 * state.iterations());
}
BENCHMARK(BM_AlternatingLayouts);

void BM_SingleField(benchmark::State& state) {
  double v = 0.123456;
  for (auto _ : state) {
    std::string s = torvan::FmtF(v, 12, 5);
    benchmark::DoNotOptimize(s);
    v += 1e-9;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SingleField);

}  // namespace
