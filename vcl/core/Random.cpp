#include "vcl/core/Random.h"

namespace vcl {
namespace {
// Constant-initialised: every thread starts as the start-up seeding leaves the state.
constinit thread_local RandomGenerator threadGenerator;
}  // namespace

RandomGenerator& ThreadRandomGenerator() { return threadGenerator; }
}  // namespace vcl
