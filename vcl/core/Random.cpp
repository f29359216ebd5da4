#include "vcl/core/Random.h"

namespace vcl {
namespace {
constexpr std::uint32_t Step(std::uint32_t state) { return state * 22695477u + 1u; }

// The state right after the start-up seeding with 1.
thread_local std::uint32_t state = Step(1);
}  // namespace

int rand() {
    state = Step(state);
    return static_cast<int>((state >> 16) & 0x7FFFu);
}

void srand(std::uint32_t seed) { state = Step(seed); }
}  // namespace vcl
