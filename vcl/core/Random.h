#pragma once
// The runtime's pseudo-random generator: a 32-bit linear congruential state per thread,
// seeded with 1 at start. It is separate from the C library's rand, which it leaves alone.
#include <cstdint>

namespace vcl {
constexpr int RAND_MAX_VALUE = 0x7FFF;

// Advances the state (state * 22695477 + 1, modulo 2^32) and returns its bits 16..30.
int rand();
// Sets the state to `seed` and advances it once, as the start-up seeding does.
void srand(std::uint32_t seed);
}  // namespace vcl
