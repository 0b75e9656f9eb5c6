// wispel-engine-bench --model DIR [--threads N] [--repeat N] [--compute-type NAME] FILE.wav...
// Loads the model once, transcribes each file `repeat` times (greedy,
// temperature 0, timestamps on) and prints one tab-separated line per file:
// file, best seconds, median seconds, audio seconds, text. The last line gives
// the load time, the process's peak resident memory, the compute type in use
// and the instruction-set tier (WISPEL_CPU_ISA caps it).

#include "WhisperEngine.h"
#include "cpu/CpuIsa.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    std::string model;
    int threads = 2, repeat = 3;
    std::vector<std::string> files;
    engine::ComputeType compute = engine::ComputeType::automatic;
    bool badType = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--model" && i + 1 < argc)
            model = argv[++i];
        else if (a == "--threads" && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (a == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (a == "--compute-type" && i + 1 < argc) {
            const auto type = engine::parseComputeType(argv[++i]);
            badType = badType || !type;
            compute = type.value_or(compute);
        }
        else
            files.push_back(a);
    }
    if (model.empty() || files.empty() || badType) {
        std::fprintf(stderr,
                     "usage: %s --model DIR [--threads N] [--repeat N] [--compute-type auto|float32|float16|int8|"
                     "bfloat16|int8_decoder] FILE.wav...\n",
                     argv[0]);
        return 2;
    }
    using clock = std::chrono::steady_clock;
    try {
        const auto t0 = clock::now();
        const auto eng = engine::WhisperEngine::load(model, threads, compute);
        const double load = std::chrono::duration<double>(clock::now() - t0).count();
        engine::DecodingOptions options;
        options.maxFallbacks = 0;
        for (const auto &f : files) {
            const auto samples = engine::readWav(f);
            std::vector<double> times;
            std::string text;
            for (int r = 0; r < repeat; ++r) {
                const auto s = clock::now();
                text = eng->transcribe(samples, options).text();
                times.push_back(std::chrono::duration<double>(clock::now() - s).count());
            }
            std::sort(times.begin(), times.end());
            std::printf("%s\t%.4f\t%.4f\t%.2f\t%s\n", f.c_str(), times.front(), times[times.size() / 2],
                        double(samples.size()) / 16000.0, text.c_str());
        }
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        std::printf("#load\t%.3f\tpeak_rss_kb\t%ld\tcompute_type\t%s\tisa\t%s\n", load, ru.ru_maxrss,
                    engine::computeTypeName(eng->computeType()), engine::cpu::isaTierName(engine::cpu::isaTier()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
