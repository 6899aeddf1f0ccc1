/*
 * Supplies the run's random numbers from one shared state. GaussianDeviate draws through Random01,
 * so a scripted source steers both. Seeding or changing the source drops the kept Gaussian
 * partner, which belongs to the old stream. RandomStreamGuard copies the generator and the partner
 * and puts them back when its scope ends.
 */
#include "control/random.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <utility>

namespace torvan {
namespace {

struct RandomState {
  std::mt19937_64 gen{5489u};
  std::function<double()> scripted;
  // Partner deviate of the last pair drawn by the polar method.
  bool gaussValid = false;
  double gauss = 0.0;
};

RandomState& Rng() {
  static RandomState s;
  return s;
}

}  // namespace

double Random01() {
  auto& s = Rng();
  if (s.scripted) return s.scripted();
  // The top 53 bits, as many as a double's significand holds, scaled by 2^-53: the result can be 0
  // but never reaches 1.
  return static_cast<double>(s.gen() >> 11) * 0x1.0p-53;
}

void SeedRandom(int iSeed1, int iSeed2) {
  // A negative second seed repeats the first: (7, -1) gives the same stream as (7, 7).
  if (iSeed2 < 0) iSeed2 = iSeed1;
  std::seed_seq seq{static_cast<uint32_t>(iSeed1), static_cast<uint32_t>(iSeed2)};
  Rng().gen.seed(seq);
  ClearGaussianDeviate();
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
  std::seed_seq seq{static_cast<uint32_t>(now), static_cast<uint32_t>(now >> 32), static_cast<uint32_t>(tick), e1, e2};
  Rng().gen.seed(seq);
  ClearGaussianDeviate();
}

void SetRandomSource(std::function<double()> source) {
  Rng().scripted = std::move(source);
  ClearGaussianDeviate();
}

double GaussianDeviate() {
  RandomState& s = Rng();
  if (s.gaussValid) {
    s.gaussValid = false;
    return s.gauss;
  }
  double a, b, r;
  // Points outside the unit circle are redrawn, and so is r = 0, where the logarithm and the
  // division below would break down. The number of uniform draws per pair therefore varies.
  do {
    a = 2.0 * Random01() - 1.0;
    b = 2.0 * Random01() - 1.0;
    r = a * a + b * b;
  } while (!(r > 0.0 && r < 1.0));
  const double f = std::sqrt(-2.0 * std::log(r) / r);
  s.gauss = b * f;
  s.gaussValid = true;
  return a * f;
}

void ClearGaussianDeviate() { Rng().gaussValid = false; }

RandomStreamGuard::RandomStreamGuard(bool active) : active_(active) {
  if (!active_) return;
  // The scripted source is not part of the copy, so a guard does not rewind it.
  const RandomState& s = Rng();
  gen_ = s.gen;
  gaussValid_ = s.gaussValid;
  gauss_ = s.gauss;
}

RandomStreamGuard::~RandomStreamGuard() {
  if (!active_) return;
  RandomState& s = Rng();
  s.gen = gen_;
  s.gaussValid = gaussValid_;
  s.gauss = gauss_;
}

}  // namespace torvan
