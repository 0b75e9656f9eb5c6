// Stand-in driver for compilers without libFuzzer: runs the target on each
// file given, or with --mutate SEED N on N random mutations of SEED (bit
// flips, byte overwrites with boundary values, truncation, insertion).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

static std::vector<std::uint8_t> readAll(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "--mutate") {
        const auto seed = readAll(argv[2]);
        const long iterations = std::atol(argv[3]);
        std::mt19937 rng(12345);
        for (long i = 0; i < iterations; ++i) {
            auto d = seed;
            const int edits = 1 + int(rng() % 8);
            for (int e = 0; e < edits && !d.empty(); ++e) {
                const std::size_t at = rng() % d.size();
                switch (rng() % 5) {
                case 0: d[at] ^= std::uint8_t(1u << (rng() % 8)); break;
                case 1: d[at] = std::uint8_t((const std::uint8_t[]){0, 1, 0x7f, 0x80, 0xff}[rng() % 5]); break;
                case 2: d.resize(at); break;
                case 3: d.insert(d.begin() + std::ptrdiff_t(at), std::uint8_t(rng())); break;
                default: d[at] = std::uint8_t(rng()); break;
                }
            }
            LLVMFuzzerTestOneInput(d.data(), d.size());
        }
        std::printf("%ld mutations survived\n", iterations);
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        const auto d = readAll(argv[i]);
        LLVMFuzzerTestOneInput(d.data(), d.size());
    }
    return 0;
}
