// wispel-engine-probe: runs one window of a model folder through our network
// and writes what it computed, so that bench/engine/engine_probe.py can put it
// beside CTranslate2's numbers for the same folder and input.
//
//   wispel-engine-probe --model DIR (--mel FILE | --wav FILE) [options]
//     --mel FILE         raw float32 log-mel input [mels][3000] (row-major)
//     --wav FILE         or a WAV file, framed as a transcription frames it
//     --write-mel FILE   writes the [mels][3000] input used
//     --mel-bins N       with --wav and --write-mel and no --model: only
//                        frames the WAV with N mel bins and writes it
//     --encoder-out FILE writes the encoder output [1500][d] as float32
//     --prompt IDS       comma-separated prompt tokens (default: start of
//                        transcript, <|en|> when multilingual, transcribe,
//                        no timestamps)
//     --tokens IDS       tokens fed one by one after the prompt
//     --logits-out FILE  writes float32 logits [1 + tokens][vocabulary]: after
//                        the prompt, then after each of --tokens
//     --time-tokens N    also times a greedy run of N tokens after the prompt
//                        with <|endoftext|> suppressed, so all N run
//     --repeat N         encoder runs (best and median printed; default 1)
//     --threads N        (default 2)
//     --compute-type T   "default" (weights as stored, float32 arithmetic)
//                        or a compute type the engine offers
//
// Prints tab-separated lines:
//   #model   mels  vocabulary  d_model  heads
//   #load    seconds
//   #prompt  the prompt's token ids, comma-separated
//   #encode  best_seconds  median_seconds
//   #argmax  our arg-max token of each logits row, comma-separated
//   #decode  first_token_seconds  per_token_seconds  tokens
//            (first = cross-attention keys/values + prompt + first token)
//   #peak_rss_kb  kilobytes (the whole process: load, encoder, decoder)

#include "ComputeType.h"
#include "cpu/ComputeChoice.h"
#include "cpu/ParallelFor.h"
#include "LogMel.h"
#include "Model.h"
#include "WhisperEngine.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::vector<int> parseIds(const std::string &text)
{
    std::vector<int> ids;
    std::size_t at = 0;
    while (at < text.size()) {
        const auto comma = text.find(',', at);
        const auto part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (!part.empty()) {
            std::size_t used = 0;
            const int id = std::stoi(part, &used);
            if (used != part.size())
                throw std::invalid_argument("not a token id: " + part);
            ids.push_back(id);
        }
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    return ids;
}

std::vector<float> readFloats(const std::string &path, std::size_t count)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error(path + ": cannot open file");
    std::vector<float> v(count);
    in.read(reinterpret_cast<char *>(v.data()), std::streamsize(count * sizeof(float)));
    if (std::size_t(in.gcount()) != count * sizeof(float) || in.peek() != std::char_traits<char>::eof())
        throw std::runtime_error(path + ": expected exactly " + std::to_string(count) + " float32 values");
    return v;
}

void writeFloats(const std::string &path, const std::vector<float> &v)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(v.data()), std::streamsize(v.size() * sizeof(float)));
    if (!out)
        throw std::runtime_error(path + ": cannot write file");
}

int argmax(const float *x, int n, int skip = -1)
{
    int best = skip == 0 ? 1 : 0;
    for (int i = 0; i < n; ++i)
        if (i != skip && x[i] > x[best])
            best = i;
    return best;
}

// The model as the engine would load it for `computeType`.
std::unique_ptr<engine::Model> loadModel(const std::string &folder, const std::string &computeType)
{
    if (computeType == "default")
        return engine::Model::load(folder);
    const std::optional<engine::ComputeType> type = engine::parseComputeType(computeType);
    if (!type)
        throw std::invalid_argument("unknown compute type " + computeType);
    return engine::Model::load(folder, engine::cpu::resolveComputeType(*type));
}

} // namespace

int main(int argc, char **argv)
{
    std::string model, melPath, wavPath, writeMel, encoderOut, logitsOut, prompt, tokens, computeType = "default";
    int threads = 2, repeat = 1, timeTokens = 0, melBins = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "error: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--model") model = value();
        else if (a == "--mel") melPath = value();
        else if (a == "--wav") wavPath = value();
        else if (a == "--write-mel") writeMel = value();
        else if (a == "--encoder-out") encoderOut = value();
        else if (a == "--logits-out") logitsOut = value();
        else if (a == "--prompt") prompt = value();
        else if (a == "--tokens") tokens = value();
        else if (a == "--threads") threads = std::max(1, std::atoi(value().c_str()));
        else if (a == "--repeat") repeat = std::max(1, std::atoi(value().c_str()));
        else if (a == "--time-tokens") timeTokens = std::max(0, std::atoi(value().c_str()));
        else if (a == "--compute-type") computeType = value();
        else if (a == "--mel-bins") melBins = std::atoi(value().c_str());
        else {
            std::fprintf(stderr, "error: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    const bool melOnly = model.empty() && melBins > 0 && !wavPath.empty() && !writeMel.empty();
    if ((model.empty() && !melOnly) || melPath.empty() == wavPath.empty()) {
        std::fprintf(stderr,
                     "usage: %s --model DIR (--mel FILE | --wav FILE) [--write-mel FILE] [--encoder-out FILE]\n"
                     "       [--prompt IDS] [--tokens IDS] [--logits-out FILE] [--time-tokens N] [--repeat N]\n"
                     "       [--threads N] [--compute-type default|auto|float32|float16|int8|bfloat16|int8_decoder]\n"
                     "       %s --mel-bins N --wav FILE --write-mel FILE\n",
                     argv[0], argv[0]);
        return 2;
    }
    try {
        constexpr int kFrames = engine::LogMel::kWindowFrames;
        const auto frame = [&](const engine::LogMel &logMel) {
            const auto samples = engine::readWav(wavPath);
            const int content = int(samples.size() / engine::LogMel::kHop);
            return logMel.window(samples, 0, samples.size(), 0, std::min(content, kFrames), kFrames);
        };
        if (melOnly) {
            if (melBins != 80 && melBins != 128)
                throw std::invalid_argument("--mel-bins must be 80 or 128");
            writeFloats(writeMel, frame(engine::LogMel(melBins)));
            return 0;
        }
        engine::WhisperEngine::prepareProcess();
        engine::cpu::setThreads(threads);
        auto t0 = Clock::now();
        const auto m = loadModel(model, computeType);
        std::printf("#model\t%d\t%d\t%d\t%d\n#load\t%.3f\n", m->mels, m->vocab, m->dModel, m->heads, since(t0));
        std::fflush(stdout);

        const std::vector<float> mel =
            melPath.empty() ? frame(m->logMel) : readFloats(melPath, std::size_t(m->mels) * kFrames);
        if (!writeMel.empty())
            writeFloats(writeMel, mel);

        std::vector<double> times;
        std::vector<float> encoded;
        for (int r = 0; r < repeat; ++r) {
            t0 = Clock::now();
            encoded = m->encode(mel.data(), nullptr);
            times.push_back(since(t0));
        }
        std::sort(times.begin(), times.end());
        std::printf("#encode\t%.4f\t%.4f\n", times.front(), times[times.size() / 2]);
        std::fflush(stdout);
        if (!encoderOut.empty())
            writeFloats(encoderOut, encoded);

        const auto &tok = m->tokenizer;
        std::vector<int> promptIds = parseIds(prompt);
        if (promptIds.empty()) {
            promptIds.push_back(tok.sot);
            if (const auto en = tok.languageId("en"); en && tok.isMultilingual())
                promptIds.push_back(*en);
            promptIds.push_back(tok.transcribe);
            promptIds.push_back(tok.noTimestamps);
        }
        {
            std::string line = "#prompt\t";
            for (std::size_t i = 0; i < promptIds.size(); ++i) {
                if (i > 0)
                    line += ',';
                line += std::to_string(promptIds[i]);
            }
            std::printf("%s\n", line.c_str());
        }
        const int vocab = m->vocab;
        {
            const std::vector<int> fed = parseIds(tokens);
            engine::DecoderState state;
            m->beginWindow(encoded, state);
            std::vector<float> logits(std::size_t(1 + fed.size()) * std::size_t(vocab));
            auto hidden = m->decode(promptIds, state, nullptr);
            m->logits(hidden.data() + hidden.size() - std::size_t(m->dModel), logits.data());
            for (std::size_t i = 0; i < fed.size(); ++i) {
                const int one[] = {fed[i]};
                hidden = m->decode(one, state, nullptr);
                m->logits(hidden.data(), logits.data() + (i + 1) * std::size_t(vocab));
            }
            std::string line = "#argmax\t";
            for (std::size_t i = 0; i <= fed.size(); ++i) {
                if (i > 0)
                    line += ',';
                line += std::to_string(argmax(logits.data() + i * std::size_t(vocab), vocab));
            }
            std::printf("%s\n", line.c_str());
            if (!logitsOut.empty())
                writeFloats(logitsOut, logits);
        }

        if (timeTokens > 0) {
            // Greedy, as a transcription decodes, with the end of text
            // suppressed so that every step runs.
            std::vector<float> logits(std::size_t(vocab), 0.0f);
            engine::DecoderState state;
            t0 = Clock::now();
            m->beginWindow(encoded, state);
            auto hidden = m->decode(promptIds, state, nullptr);
            m->logits(hidden.data() + hidden.size() - std::size_t(m->dModel), logits.data());
            int next = argmax(logits.data(), vocab, tok.eot);
            const double first = since(t0);
            const int steps = std::min(timeTokens, engine::Model::kMaxContext - int(promptIds.size()));
            t0 = Clock::now();
            for (int i = 0; i < steps; ++i) {
                const int one[] = {next};
                hidden = m->decode(one, state, nullptr);
                m->logits(hidden.data(), logits.data());
                next = argmax(logits.data(), vocab, tok.eot);
            }
            std::printf("#decode\t%.4f\t%.5f\t%d\n", first, steps ? since(t0) / steps : 0.0, steps);
        }
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        std::printf("#peak_rss_kb\t%ld\n", ru.ru_maxrss);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
