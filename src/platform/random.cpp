// SPDX-License-Identifier: MIT
// The random source: a 64-bit Mersenne Twister. Its output is fixed by the C++ standard
// for every seed, so a seed gives the same sequence on every machine and compiler.
#include <cstdint>
#include <cstring>
#include <random>

#include "platform/platform_internal.h"
#include "platform/services.h"

namespace nimbo {

namespace {

// Until the game seeds it, the source runs from a fixed seed, as a freshly started
// machine does.
constexpr double kStartSeed = 0.0;

std::mt19937_64& Generator() {
  static std::mt19937_64 generator;
  return generator;
}

}  // namespace

namespace platform {

void ResetRandom() { SeedRandom(kStartSeed); }

}  // namespace platform

// Every distinct real gives its own sequence: the seed's bits are the generator's seed.
// The two zeros are one seed.
void SeedRandom(double seed) {
  const double value = seed == 0.0 ? 0.0 : seed;
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  Generator().seed(bits);
}

// The top 53 bits make a double in [0, 1), every value equally likely.
double Random() {
  constexpr double kTwoToMinus53 = 1.0 / 9007199254740992.0;
  return static_cast<double>(Generator()() >> 11) * kTwoToMinus53;
}

}  // namespace nimbo
