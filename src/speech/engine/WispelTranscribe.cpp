// wispel-transcribe --model DIR [--language CODE|auto] [--translate] [--threads N] [--compute-type NAME] FILE.wav
// Development and benchmark tool: prints the transcript of FILE on one line.

#include "WhisperEngine.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv)
{
    std::string model, language = "auto", file;
    bool translate = false, timestamps = false;
    int threads = 0;
    engine::ComputeType compute = engine::ComputeType::automatic;
    auto usage = [&] {
        std::fprintf(stderr,
                     "usage: %s --model DIR [--language CODE|auto] [--translate] [--threads N] "
                     "[--compute-type auto|float32|float16|int8|bfloat16|int8_decoder] [--segments] FILE.wav\n",
                     argv[0]);
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> const char * { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--model") {
            const char *v = next();
            if (!v) return usage();
            model = v;
        } else if (a == "--language") {
            const char *v = next();
            if (!v) return usage();
            language = v;
        } else if (a == "--threads") {
            const char *v = next();
            if (!v) return usage();
            threads = std::atoi(v);
        } else if (a == "--compute-type") {
            const char *v = next();
            const auto type = v ? engine::parseComputeType(v) : std::nullopt;
            if (!type) return usage();
            compute = *type;
        } else if (a == "--translate") {
            translate = true;
        } else if (a == "--segments") {
            timestamps = true;
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else {
            file = a;
        }
    }
    if (model.empty() || file.empty())
        return usage();
    try {
        const auto samples = engine::readWav(file);
        const auto eng = engine::WhisperEngine::load(model, threads, compute);
        engine::DecodingOptions options;
        if (language != "auto")
            options.language = language;
        options.translate = translate;
        const auto result = eng->transcribe(samples, options);
        if (timestamps)
            for (const auto &s : result.segments)
                std::fprintf(stderr, "[%.2f -> %.2f] %s\n", s.start, s.end, s.text.c_str());
        std::printf("%s\n", result.text().c_str());
    } catch (const engine::EngineError &e) {
        std::fprintf(stderr, "error (%s): %s\n", engine::EngineError::kindName(e.kind), e.what());
        return 1;
    }
    return 0;
}
