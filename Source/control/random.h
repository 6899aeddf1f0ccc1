// The process-wide uniform random generator on [0,1).
//
// A 64-bit Mersenne Twister (std::mt19937_64); a number is the top 53 bits of
// one draw times 2^-53, so the sequence is reproducible from the seeds.
#pragma once

#include <functional>
#include <random>

namespace torvan {

double Random01();
// Seeds from two integers (iSeed2 < 0 takes iSeed1). Every seeding, and a
// change of the source, drops the cached partner of GaussianDeviate.
void SeedRandom(int iSeed1, int iSeed2);
// Default seeding: from the clock and the platform's entropy source, so that
// every call starts a different sequence.
void SeedRandomDefault();
// Test hook: replaces the generator by a scripted source until reset with {}.
void SetRandomSource(std::function<double()> source);

// Standard normal deviate by the polar method from two draws of Random01; the
// second deviate of each pair is kept for the next call.
double GaussianDeviate();
void ClearGaussianDeviate();

// Keeps the generator's state (with the partner deviate of GaussianDeviate)
// and, when active, restores it at scope exit: the draws after the scope go
// on as if none had been drawn within it. A scripted source is left alone.
class RandomStreamGuard {
 public:
  explicit RandomStreamGuard(bool active);
  ~RandomStreamGuard();
  RandomStreamGuard(const RandomStreamGuard&) = delete;
  RandomStreamGuard& operator=(const RandomStreamGuard&) = delete;

 private:
  bool active_;
  std::mt19937_64 gen_;
  bool gaussValid_ = false;
  double gauss_ = 0.0;
};

}  // namespace torvan
