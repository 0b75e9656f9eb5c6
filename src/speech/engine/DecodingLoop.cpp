#include "DecodingLoop.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

namespace engine {

namespace {

constexpr float kNegInf = -std::numeric_limits<float>::infinity();
constexpr double kSecondsPerFrame = double(LogMel::kHop) / LogMel::kSampleRate; // 0.01
constexpr double kSecondsPerTimestamp = 0.02;
constexpr int kFramesPerTimestamp = 2;
// Copies of a phrase that make a loop: an attempt stops at the third.
constexpr int kLoopCopies = 3;

struct WindowResult {
    std::vector<int> tokens; // sampled, without end-of-text
    float sumLogProb = 0;
    float avgLogProb = 0;
    // Of the first text token; 0 when the attempt holds none. The timestamp
    // that opens a window is not counted: after a silent lead-in the model is
    // unsure where the speech begins (<|0.00|> and the true start share the
    // probability), not what is said, and that doubt says nothing about the
    // text.
    float firstTokenLogProb = 0;
    bool hasText = false;
    float compressionRatio = 0;
    float temperature = 0;
    std::string text;
};

void logSoftmax(const std::vector<float> &logits, std::vector<float> &out)
{
    float mx = kNegInf;
    for (float v : logits)
        mx = std::max(mx, v);
    double sum = 0;
    for (float v : logits)
        sum += std::exp(double(v - mx));
    const float lse = mx + float(std::log(sum));
    out.resize(logits.size());
    for (std::size_t i = 0; i < logits.size(); ++i)
        out[i] = logits[i] - lse;
}

class WindowDecoder {
public:
    WindowDecoder(const Model &model, const DecodingOptions &options, const std::atomic<bool> *cancel)
        : m(model), tok(model.tokenizer), opt(options), cancel(cancel), rng(options.seed)
    {
        if (opt.suppressTokens)
            suppress = *opt.suppressTokens;
        else
            suppress = model.config.suppressIds;
        for (int t : {tok.transcribe, tok.translate, tok.sot, tok.sotPrev, tok.sotLm, tok.noSpeech})
            suppress.push_back(t);
        if (!opt.withoutTimestamps)
            suppress.push_back(tok.noTimestamps);
        suppress.erase(std::remove_if(suppress.begin(), suppress.end(),
                                      [&](int t) { return t < 0 || t >= model.vocab; }),
                       suppress.end());
        if (opt.suppressBlank) {
            suppressBegin = model.config.suppressIdsBegin;
            if (suppressBegin.empty()) {
                if (auto space = tok.id("\xC4\xA0")) // "Ġ", the lone space
                    suppressBegin.push_back(*space);
                suppressBegin.push_back(tok.eot);
            }
        }
    }

    // Runs the prompt; returns the no-speech probability.
    float prefill(const std::vector<int> &prompt, DecoderState &state)
    {
        state.length = 0;
        auto hidden = m.decode(prompt, state, cancel);
        std::vector<float> logits(std::size_t(m.vocab));
        m.logits(hidden.data(), logits.data());
        std::vector<float> lp;
        logSoftmax(logits, lp);
        const float noSpeech = std::exp(lp[std::size_t(tok.noSpeech)]);
        firstLogits.resize(std::size_t(m.vocab));
        m.logits(hidden.data() + (prompt.size() - 1) * std::size_t(m.dModel), firstLogits.data());
        promptLength = int(prompt.size());
        return noSpeech;
    }

    WindowResult sample(DecoderState &state, float temperature)
    {
        WindowResult r;
        r.temperature = temperature;
        std::vector<int> text;          // the text tokens sampled, for the repetition check
        std::vector<std::size_t> textAt; // where each of them stands in r.tokens
        std::vector<float> tokenLogProbs; // of each token in r.tokens
        // A live preview shows only the first attempt: a fallback follows an
        // attempt that failed, and samples more freely.
        const bool showProgress = opt.progress && (!opt.stopAtRepetition || temperature == opt.temperature);
        float windowRatio = 0; // of the last tokens, when the check window stopped the attempt
        state.length = promptLength; // cache of the prompt is kept across attempts
        std::vector<float> logits = firstLogits, lp;
        const int limit = std::min(opt.sampleLength, Model::kMaxContext - promptLength);
        for (int step = 0; step < limit; ++step) {
            checkCancel(cancel);
            applyRules(logits, r.tokens);
            logSoftmax(logits, lp);
            const int next = temperature > 0 ? sampleTopK(logits, temperature) : argmax(logits);
            r.sumLogProb += lp[std::size_t(next)];
            if (next == tok.eot)
                break;
            if (next < tok.timestampBegin && !r.hasText) {
                r.hasText = true;
                r.firstTokenLogProb = lp[std::size_t(next)];
            }
            r.tokens.push_back(next);
            tokenLogProbs.push_back(lp[std::size_t(next)]);
            if (next < tok.timestampBegin && opt.stopAtRepetition) {
                // Timestamps between the copies of a loop differ: the
                // repetition is looked for among the text tokens alone.
                textAt.push_back(r.tokens.size() - 1);
                text.push_back(next);
                const std::size_t kept = lengthWithoutRepeats(text, kLoopCopies);
                if (kept < text.size()) {
                    cutText(r, textAt, kept, tokenLogProbs);
                    break;
                }
                if (showProgress) {
                    const std::size_t shown = shownLength(text);
                    opt.progress(tok.decode(std::span<const int>(
                        r.tokens.data(), shown < text.size() ? textAt[shown] : r.tokens.size())));
                }
            } else if (showProgress && next < tok.timestampBegin) {
                opt.progress(tok.decode(r.tokens));
            }
            if (repeatsItself(r.tokens, windowRatio))
                break;
            if (step + 1 == limit) {
                // An attempt that runs out of tokens before its audio ends
                // is the start of a loop more often than not: a pass that
                // stops at loops ends where its live text stood, without
                // the phrase said a second time or begun again.
                if (opt.stopAtRepetition && shownLength(text) < text.size())
                    cutText(r, textAt, shownLength(text), tokenLogProbs);
                break;
            }
            const int one[1] = {next};
            auto hidden = m.decode(one, state, cancel);
            m.logits(hidden.data(), logits.data());
        }
        r.avgLogProb = r.sumLogProb / float(r.tokens.size() + 1);
        r.text = tok.decode(r.tokens);
        r.compressionRatio = std::max(compressionRatio(r.text), windowRatio);
        return r;
    }

private:
    // How many of the text tokens a live preview shows: a phrase said twice
    // back to back, or text that begins again what was said, is shown once.
    static std::size_t shownLength(std::span<const int> text)
    {
        return std::min(lengthWithoutRepeats(text, 2), lengthWithoutEcho(text));
    }

    // Keeps r's tokens up to its kept-th text token (textAt: where each text
    // token stands in r.tokens).
    static void cutText(WindowResult &r, const std::vector<std::size_t> &textAt, std::size_t kept,
                        const std::vector<float> &tokenLogProbs)
    {
        r.tokens.resize(textAt[kept]);
        r.sumLogProb =
            std::accumulate(tokenLogProbs.begin(), tokenLogProbs.begin() + std::ptrdiff_t(r.tokens.size()), 0.0f);
    }

    // Whether the last compressionCheckWindow tokens compress above the
    // threshold; their ratio goes to `ratio`.
    bool repeatsItself(const std::vector<int> &tokens, float &ratio) const
    {
        if (!opt.compressionCheckWindow || !opt.compressionRatioThreshold || *opt.compressionCheckWindow <= 0 ||
            tokens.size() < std::size_t(*opt.compressionCheckWindow))
            return false;
        const std::span<const int> last(tokens.data() + tokens.size() - std::size_t(*opt.compressionCheckWindow),
                                        std::size_t(*opt.compressionCheckWindow));
        const float r = compressionRatio(tok.decode(last));
        if (r <= *opt.compressionRatioThreshold)
            return false;
        ratio = r;
        return true;
    }

    static int argmax(const std::vector<float> &v)
    {
        return int(std::max_element(v.begin(), v.end()) - v.begin());
    }

    int sampleTopK(const std::vector<float> &logits, float temperature)
    {
        const int k = std::max(1, std::min(opt.topK, int(logits.size())));
        std::vector<int> idx(logits.size());
        std::iota(idx.begin(), idx.end(), 0);
        std::partial_sort(idx.begin(), idx.begin() + k, idx.end(),
                          [&](int a, int b) { return logits[std::size_t(a)] > logits[std::size_t(b)]; });
        std::vector<double> w(static_cast<std::size_t>(k));
        const double top = logits[std::size_t(idx[0])];
        for (int i = 0; i < k; ++i) {
            const float l = logits[std::size_t(idx[std::size_t(i)])];
            w[std::size_t(i)] = l == kNegInf ? 0.0 : std::exp((l - top) / temperature);
        }
        std::discrete_distribution<int> pick(w.begin(), w.end());
        return idx[std::size_t(pick(rng))];
    }

    void applyRules(std::vector<float> &logits, const std::vector<int> &sampled) const
    {
        const int tsBegin = tok.timestampBegin;
        const int V = int(logits.size());
        if (sampled.empty())
            for (int t : suppressBegin)
                if (t >= 0 && t < V)
                    logits[std::size_t(t)] = kNegInf;
        for (int t : suppress)
            logits[std::size_t(t)] = kNegInf;
        if (opt.withoutTimestamps)
            return;

        // Timestamps come in pairs (except right before end-of-text) and never decrease.
        const std::size_t n = sampled.size();
        const bool lastWasTs = n >= 1 && sampled[n - 1] >= tsBegin;
        const bool penultimateWasTs = n < 2 || sampled[n - 2] >= tsBegin;
        if (lastWasTs) {
            if (penultimateWasTs)
                std::fill(logits.begin() + tsBegin, logits.end(), kNegInf);
            else
                std::fill(logits.begin(), logits.begin() + tok.eot, kNegInf);
        }
        int lastTs = -1;
        for (int t : sampled)
            if (t >= tsBegin)
                lastTs = t;
        if (lastTs >= 0) {
            const int upTo = (lastWasTs && !penultimateWasTs) ? lastTs : lastTs + 1;
            std::fill(logits.begin() + tsBegin, logits.begin() + std::min(upTo, V), kNegInf);
        }
        if (n == 0) {
            // The window starts with a timestamp.
            std::fill(logits.begin(), logits.begin() + tsBegin, kNegInf);
            if (opt.maxInitialTimestamp) {
                const int last = tsBegin + int(std::lround(*opt.maxInitialTimestamp / kSecondsPerTimestamp));
                if (last + 1 < V)
                    std::fill(logits.begin() + last + 1, logits.end(), kNegInf);
            }
        }
        // When the timestamps together are likelier than any text token, take a timestamp.
        std::vector<float> lp;
        logSoftmax(logits, lp);
        float tsMax = kNegInf;
        for (int i = tsBegin; i < V; ++i)
            tsMax = std::max(tsMax, lp[std::size_t(i)]);
        if (tsMax != kNegInf) {
            double sum = 0;
            for (int i = tsBegin; i < V; ++i)
                sum += std::exp(double(lp[std::size_t(i)] - tsMax));
            const float tsLogProb = tsMax + float(std::log(sum));
            float textMax = kNegInf;
            for (int i = 0; i < tsBegin; ++i)
                textMax = std::max(textMax, lp[std::size_t(i)]);
            if (tsLogProb > textMax)
                std::fill(logits.begin(), logits.begin() + tsBegin, kNegInf);
        }
    }

    const Model &m;
    const Tokenizer &tok;
    const DecodingOptions &opt;
    const std::atomic<bool> *cancel;
    std::mt19937_64 rng;
    std::vector<int> suppress, suppressBegin;
    std::vector<float> firstLogits;
    int promptLength = 0;
};

// Frames a fitted window encodes for `size` frames of audio: the audio and a
// second of padding after it, so the model still hears where speech ends.
int fittedWidth(int size)
{
    constexpr int kPaddingFrames = 100;
    constexpr int kMinimumFrames = 300;
    const int width = std::max(kMinimumFrames, size + kPaddingFrames);
    return std::min(LogMel::kWindowFrames, (width + 1) / 2 * 2);
}

std::pair<std::string, float> detectOnEncoded(const Model &model, DecoderState &state,
                                              const std::atomic<bool> *cancel)
{
    const auto &tok = model.tokenizer;
    if (tok.languageIds.empty())
        return {"en", 1.0f};
    state.length = 0;
    const int sot[1] = {tok.sot};
    auto hidden = model.decode(sot, state, cancel);
    std::vector<float> logits(std::size_t(model.vocab));
    model.logits(hidden.data(), logits.data());
    std::vector<float> langLogits;
    for (int id : tok.languageIds)
        langLogits.push_back(logits[std::size_t(id)]);
    const auto best = std::max_element(langLogits.begin(), langLogits.end()) - langLogits.begin();
    double sum = 0;
    for (float v : langLogits)
        sum += std::exp(double(v - langLogits[std::size_t(best)]));
    return {tok.languageCodes[std::size_t(best)], float(1.0 / sum)};
}

} // namespace

float compressionRatio(const std::string &text)
{
    if (text.empty())
        return 0.0f;
    uLongf size = compressBound(uLong(text.size()));
    std::vector<Bytef> out(size);
    if (compress2(out.data(), &size, reinterpret_cast<const Bytef *>(text.data()), uLong(text.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK || size == 0)
        return 0.0f;
    return float(text.size()) / float(size);
}

std::size_t lengthWithoutRepeats(std::span<const int> tokens, int minCopies)
{
    const std::size_t size = tokens.size();
    const std::size_t copiesNeeded = std::size_t(std::max(2, minCopies));
    for (std::size_t n = 1; n <= kMaxRepeatedPhrase && n * copiesNeeded <= size; ++n) {
        // Copies of the last n tokens, counted backwards from the end.
        std::size_t copies = 1;
        while ((copies + 1) * n <= size &&
               std::equal(tokens.end() - std::ptrdiff_t(n), tokens.end(),
                          tokens.end() - std::ptrdiff_t((copies + 1) * n)))
            ++copies;
        if (copies >= copiesNeeded)
            return size - (copies - 1) * n;
    }
    return size;
}

std::size_t lengthWithoutEcho(std::span<const int> tokens)
{
    const std::size_t size = tokens.size();
    std::size_t echo = 0;
    if (size < 2 * kMinEcho)
        return size;
    const auto tail = tokens.end() - std::ptrdiff_t(kMinEcho);
    for (std::size_t p = 0; p + 2 * kMinEcho <= size; ++p) {
        if (!std::equal(tail, tokens.end(), tokens.begin() + std::ptrdiff_t(p)))
            continue;
        // The copy at p ends before the echo begins: grow both backwards
        // while they agree and stay apart.
        std::size_t length = kMinEcho;
        while (length < p + kMinEcho && p + kMinEcho + length + 1 <= size &&
               tokens[p - (length - kMinEcho) - 1] == tokens[size - length - 1])
            ++length;
        echo = std::max(echo, length);
    }
    return size - echo;
}

std::pair<std::string, float> runLanguageDetection(const Model &model, std::span<const float> samples,
                                                   const std::atomic<bool> *cancel)
{
    if (!model.tokenizer.isMultilingual())
        return {"en", 1.0f};
    const int content = int(samples.size() / LogMel::kHop);
    const auto window = model.logMel.window(samples, 0, samples.size(), 0, std::min(content, LogMel::kWindowFrames),
                                            LogMel::kWindowFrames);
    const auto encoded = model.encode(window.data(), cancel);
    DecoderState state;
    model.beginWindow(encoded, state, cancel);
    return detectOnEncoded(model, state, cancel);
}

TranscriptionResult runTranscription(const Model &model, std::span<const float> samples,
                                     const DecodingOptions &options, WorkspaceBuffers &buffers,
                                     const std::atomic<bool> *cancel)
{
    TranscriptionProgress progress;
    runWindows(model, samples, 0, true, options, progress, buffers, cancel);
    return std::move(progress.result);
}

void runWindows(const Model &model, std::span<const float> samples, std::size_t first, bool complete,
                const DecodingOptions &options, TranscriptionProgress &progress, WorkspaceBuffers &buffers,
                const std::atomic<bool> *cancel)
{
    const auto &tok = model.tokenizer;
    if (options.sampleLength <= 0 || options.topK <= 0 || options.maxFallbacks < 0 || options.temperature < 0 ||
        !std::isfinite(options.temperature) || !std::isfinite(options.temperatureIncrement))
        throw EngineError(EngineError::Kind::invalidOptions, {}, "invalid decoding options");
    if (first > progress.firstNeededSample())
        throw EngineError(EngineError::Kind::invalidOptions, {}, "the audio of the next window is gone");
    // The state carried from one window to the next.
    TranscriptionResult &result = progress.result;
    std::optional<int> &languageToken = progress.languageToken;
    int &seek = progress.seekFrame;
    if (tok.isMultilingual() && options.language) {
        languageToken = tok.languageId(*options.language);
        if (!languageToken)
            throw EngineError(EngineError::Kind::invalidOptions, {}, "unknown language \"" + *options.language + "\"");
        result.language = *options.language;
    } else if (!tok.isMultilingual()) {
        result.language = "en";
    }

    checkCancel(cancel);
    // Frames as a log-mel of the whole input counts them: one per hop, the
    // last (over the padding) left out. An input that may still grow is
    // decoded only in whole 30 s windows whose audio is all there.
    const std::size_t total = first + samples.size();
    const int content = int(total / LogMel::kHop);

    WindowDecoder decoder(model, options, cancel);
    DecoderState &state = buffers.decoder;
    while (seek < content) {
        checkCancel(cancel);
        if (!complete && total < samplesForFullWindow(seek))
            break;
        const int size = std::min(LogMel::kWindowFrames, content - seek);
        const double offset = seek * kSecondsPerFrame;
        const int width = options.fitWindowToAudio ? fittedWidth(size) : LogMel::kWindowFrames;
        const auto window = model.logMel.window(samples, first, total, seek, size, width);
        model.encode(window.data(), width, buffers.encoded, buffers.encoder, cancel);
        model.beginWindow(buffers.encoded, state, cancel);

        if (tok.isMultilingual() && !languageToken) {
            auto [code, p] = detectOnEncoded(model, state, cancel);
            result.language = code;
            result.languageProbability = p;
            languageToken = tok.languageId(code);
            if (!languageToken)
                throw EngineError(EngineError::Kind::badFormat, {}, "vocabulary has no token for language " + code);
        }
        std::vector<int> prompt{tok.sot};
        if (tok.isMultilingual()) {
            prompt.push_back(*languageToken);
            prompt.push_back(options.translate ? tok.translate : tok.transcribe);
        }
        if (options.withoutTimestamps)
            prompt.push_back(tok.noTimestamps);

        const float noSpeech = decoder.prefill(prompt, state);
        // When every attempt fails the checks, the likeliest one (highest
        // average log-probability) among those that do not repeat themselves
        // is kept, rather than the last: the last is sampled at the highest
        // temperature and is usually the worst.
        auto repeats = [&](const WindowResult &r) {
            return options.compressionRatioThreshold && r.compressionRatio > *options.compressionRatioThreshold;
        };
        auto better = [&](const WindowResult &a, const WindowResult &b) {
            if (repeats(a) != repeats(b))
                return !repeats(a);
            return a.avgLogProb > b.avgLogProb;
        };
        WindowResult best;
        float temperature = options.temperature;
        for (int attempt = 0; attempt <= options.maxFallbacks; ++attempt, temperature += options.temperatureIncrement) {
            WindowResult current = decoder.sample(state, temperature);
            bool fallback = false;
            if (repeats(current))
                fallback = true;
            if (options.logProbThreshold && current.avgLogProb < *options.logProbThreshold)
                fallback = true;
            if (options.firstTokenLogProbThreshold && current.hasText &&
                current.firstTokenLogProb < *options.firstTokenLogProbThreshold)
                fallback = true;
            if (options.noSpeechThreshold && noSpeech > *options.noSpeechThreshold && options.logProbThreshold &&
                current.avgLogProb < *options.logProbThreshold)
                fallback = false; // silence: no point in sampling again
            if (!fallback) {
                best = std::move(current);
                break;
            }
            if (attempt == 0 || better(current, best))
                best = std::move(current);
        }

        if (options.noSpeechThreshold && noSpeech > *options.noSpeechThreshold &&
            (!options.logProbThreshold || best.avgLogProb < *options.logProbThreshold)) {
            seek += size;
            continue;
        }

        const auto &tokens = best.tokens;
        const int tsBegin = tok.timestampBegin;
        auto isTs = [&](std::size_t i) { return tokens[i] >= tsBegin; };
        auto addSegment = [&](double start, double end, std::vector<int> segTokens) {
            Segment s;
            s.start = start;
            s.end = end;
            s.text = tok.decode(segTokens);
            s.tokens = std::move(segTokens);
            s.avgLogProb = best.avgLogProb;
            s.noSpeechProb = noSpeech;
            s.compressionRatio = best.compressionRatio;
            s.temperature = best.temperature;
            if (s.text.find_first_not_of(" \t\r\n") != std::string::npos)
                result.segments.push_back(std::move(s));
        };
        const std::size_t n = tokens.size();
        const bool singleTimestampEnding = n >= 2 && !isTs(n - 2) && isTs(n - 1);
        std::vector<std::size_t> consecutive;
        for (std::size_t i = 1; i < n; ++i)
            if (isTs(i - 1) && isTs(i))
                consecutive.push_back(i);
        const int previousSeek = seek;
        if (!consecutive.empty()) {
            if (singleTimestampEnding)
                consecutive.push_back(n);
            std::size_t last = 0;
            for (std::size_t cut : consecutive) {
                std::vector<int> slice(tokens.begin() + std::ptrdiff_t(last), tokens.begin() + std::ptrdiff_t(cut));
                const double start = offset + (slice.front() - tsBegin) * kSecondsPerTimestamp;
                const double end = offset + (slice.back() - tsBegin) * kSecondsPerTimestamp;
                addSegment(start, end, std::move(slice));
                last = cut;
            }
            if (singleTimestampEnding)
                seek += size;
            else
                seek += (tokens[last - 1] - tsBegin) * kFramesPerTimestamp;
        } else {
            double duration = size * kSecondsPerFrame;
            for (std::size_t i = n; i-- > 0;)
                if (isTs(i)) {
                    if (tokens[i] != tsBegin)
                        duration = (tokens[i] - tsBegin) * kSecondsPerTimestamp;
                    break;
                }
            addSegment(offset, offset + duration, tokens);
            seek += size;
        }
        if (seek <= previousSeek) // never stall on a window
            seek = previousSeek + size;
    }
}

} // namespace engine
