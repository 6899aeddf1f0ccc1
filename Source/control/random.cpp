#include "control/random.h"

#include <chrono>
#include <cstdint>
#include <random>
#include <utility>

namespace torvan {
namespace {

struct RandomState {
  std::mt19937_64 gen{5489u};
  std::function<double()> scripted;
};

RandomState& Rng() {
  static RandomState s;
  return s;
}

}  // namespace

double Random01() {
  auto& s = Rng();
  if (s.scripted) return s.scripted();
  return static_cast<double>(s.gen() >> 11) * 0x1.0p-53;
}

void SeedRandom(int iSeed1, int iSeed2) {
  if (iSeed2 < 0) iSeed2 = iSeed1;
  std::seed_seq seq{static_cast<uint32_t>(iSeed1), static_cast<uint32_t>(iSeed2)};
  Rng().gen.seed(seq);
}

void SeedRandomDefault() {
  const auto now = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  const auto tick = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  uint32_t e1 = 0, e2 = 0;
  try {
    std::random_device rd;
    e1 = rd();
    e2 = rd();
  } catch (...) {
    // No entropy source: the clock alone seeds.
  }
  std::seed_seq seq{static_cast<uint32_t>(now), static_cast<uint32_t>(now >> 32), static_cast<uint32_t>(tick), e1,
                    e2};
  Rng().gen.seed(seq);
}

void SetRandomSource(std::function<double()> source) { Rng().scripted = std::move(source); }

}  // namespace torvan
