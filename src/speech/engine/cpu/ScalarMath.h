#pragma once

// Scalar helpers shared by the loops of every instruction set (the tails
// of the vector loops and the plain loops).

#include <cmath>

namespace engine::cpu {

// GELU of one value: 0.5·x·(1 + erf(x/√2)).
inline float geluOne(float x) { return 0.5f * x * (1.0f + std::erf(x * 0.70710678118654752f)); }

} // namespace engine::cpu
