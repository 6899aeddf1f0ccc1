// The process-wide uniform random generator on [0,1).
#pragma once

#include <functional>

namespace torvan {

double Random01();
// Seeds from two integers (iSeed2 < 0 takes iSeed1).
void SeedRandom(int iSeed1, int iSeed2);
// Default seeding (a fixed, reproducible state).
void SeedRandomDefault();
// Test hook: replaces the generator by a scripted source until reset with {}.
void SetRandomSource(std::function<double()> source);

}  // namespace torvan
