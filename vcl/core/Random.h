#pragma once
// The runtime's pseudo-random generator: a 32-bit linear congruential state, each draw
// state = state * 22695477 + 1 (modulo 2^32) returning bits 16..30 of the new state. The runtime
// keeps one per thread, seeded with 1 at start; it is separate from the C library's rand, which
// it leaves alone.
//
// The step is an affine map of the state, so n steps are one affine map too: Jump composes it
// by squaring in O(log n), which lets any thread start a stream at any row.
#include <cstdint>

namespace vcl {
constexpr int RAND_MAX_VALUE = 0x7FFF;

class RandomGenerator {
public:
    static constexpr std::uint32_t kMultiplier = 22695477u;
    static constexpr std::uint32_t kIncrement = 1u;

    // As the runtime leaves it at start: seeded with 1.
    constexpr RandomGenerator() : RandomGenerator(1) {}
    constexpr explicit RandomGenerator(std::uint32_t seed) { Seed(seed); }

    // Sets the state to `seed` and advances it once, as the start-up seeding does.
    constexpr void Seed(std::uint32_t seed) { state_ = Step(seed); }
    // Advances the state and returns its bits 16..30 (0 .. RAND_MAX_VALUE).
    constexpr int Draw() {
        state_ = Step(state_);
        return static_cast<int>((state_ >> 16) & 0x7FFFu);
    }
    // Advances the state by `draws` draws at once, as that many calls of Draw would.
    constexpr void Jump(std::uint64_t draws) {
        // (multiplier, increment) of the map applied so far, and of the current power of the step.
        std::uint32_t multiplier = 1, increment = 0;
        std::uint32_t powerMultiplier = kMultiplier, powerIncrement = kIncrement;
        for (; draws != 0; draws >>= 1) {
            if ((draws & 1u) != 0) {
                multiplier *= powerMultiplier;
                increment = increment * powerMultiplier + powerIncrement;
            }
            powerIncrement = (powerMultiplier + 1u) * powerIncrement;
            powerMultiplier *= powerMultiplier;
        }
        state_ = multiplier * state_ + increment;
    }
    constexpr std::uint32_t State() const { return state_; }

private:
    static constexpr std::uint32_t Step(std::uint32_t state) {
        return state * kMultiplier + kIncrement;
    }
    std::uint32_t state_ = 0;
};

// The generator of the calling thread, which rand and srand use.
RandomGenerator& ThreadRandomGenerator();

// The runtime's calls on the calling thread's generator.
inline int rand() { return ThreadRandomGenerator().Draw(); }
inline void srand(std::uint32_t seed) { ThreadRandomGenerator().Seed(seed); }
}  // namespace vcl
