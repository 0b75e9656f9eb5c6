#pragma once

// What the engine's linear products are checked against: seeded random
// inputs and the product computed plainly in double precision.

#include <cstddef>
#include <random>
#include <vector>

namespace engine::test {

// n values drawn evenly from [-scale, scale], the same for the same seed.
inline std::vector<float> randomValues(std::size_t n, float scale, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-scale, scale);
    std::vector<float> v(n);
    for (float &x : v)
        x = dist(rng);
    return v;
}

// y[rows][out] = x · wᵀ + b in double precision (b may be empty).
inline std::vector<double> linearReference(const std::vector<float> &x, int rows, int in, const std::vector<float> &w,
                                           const std::vector<float> &b, int out)
{
    std::vector<double> y(std::size_t(rows) * std::size_t(out));
    for (int r = 0; r < rows; ++r)
        for (int o = 0; o < out; ++o) {
            double s = b.empty() ? 0.0 : b[std::size_t(o)];
            for (int i = 0; i < in; ++i)
                s += double(x[std::size_t(r) * std::size_t(in) + std::size_t(i)]) * w[std::size_t(o) * std::size_t(in) + std::size_t(i)];
            y[std::size_t(r) * std::size_t(out) + std::size_t(o)] = s;
        }
    return y;
}

} // namespace engine::test
