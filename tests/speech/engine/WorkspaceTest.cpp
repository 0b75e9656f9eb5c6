// Working memory kept across calls (a caller's Workspace, a DecoderState
// reused from window to window) gives exactly what fresh memory gives,
// whatever larger or smaller windows it served before.

#include <gtest/gtest.h>

#include "Model.h"
#include "SyntheticModel.h"
#include "WhisperEngine.h"
#include "cpu/ParallelFor.h"

#include <QTemporaryDir>

#include <cmath>

using enginetest::SyntheticModel;
namespace fs = std::filesystem;

namespace {

std::vector<float> melWindow(int mels, int frames, double rate)
{
    std::vector<float> mel(std::size_t(mels) * std::size_t(frames));
    for (std::size_t i = 0; i < mel.size(); ++i)
        mel[i] = float(std::sin(double(i) * rate)) * 0.8f;
    return mel;
}

struct WindowOutput {
    std::vector<float> encoded, prefillLogits, stepLogits;
};

// Encoder output of a window, the logits after a prompt and after one more token.
WindowOutput runWindow(const engine::Model &model, const std::vector<float> &mel, int frames, engine::Scratch &scratch,
                       engine::DecoderState &state, int firstToken)
{
    WindowOutput out;
    model.encode(mel.data(), frames, out.encoded, scratch, nullptr);
    model.beginWindow(out.encoded, state);
    std::vector<int> prompt;
    for (int i = 0; i < 6; ++i)
        prompt.push_back(firstToken + 5 * i);
    const auto hidden = model.decode(prompt, state, nullptr);
    out.prefillLogits.resize(std::size_t(model.vocab));
    model.logits(hidden.data() + hidden.size() - std::size_t(model.dModel), out.prefillLogits.data());
    const int next = firstToken + 1;
    const auto step = model.decode(std::span<const int>(&next, 1), state, nullptr);
    out.stepLogits.resize(std::size_t(model.vocab));
    model.logits(step.data(), out.stepLogits.data());
    return out;
}

std::vector<float> noise(std::size_t n, unsigned seed)
{
    std::vector<float> s(n);
    for (std::size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        s[i] = float(std::sin(double(i) * 0.05)) * 0.3f + (float((seed >> 9) & 0xffff) / 65535.0f - 0.5f) * 0.2f;
    }
    return s;
}

} // namespace

TEST(Workspace, ReusedMemoryGivesWhatFreshMemoryGives)
{
    engine::cpu::setThreads(2);
    QTemporaryDir dir;
    const fs::path folder(dir.path().toStdString());
    SyntheticModel::write(folder);
    const auto model = engine::Model::load(folder);

    // A full window, then smaller and larger fitted ones, through one
    // scratch and one decoder state.
    engine::Scratch scratch;
    engine::DecoderState state;
    const struct {
        int frames;
        double rate;
        int token;
    } windows[] = {{3000, 0.37, 3}, {600, 0.11, 17}, {1200, 0.23, 40}, {300, 0.71, 9}};
    for (const auto &w : windows) {
        SCOPED_TRACE(w.frames);
        const auto mel = melWindow(model->mels, w.frames, w.rate);
        engine::Scratch freshScratch;
        engine::DecoderState freshState;
        const WindowOutput fresh = runWindow(*model, mel, w.frames, freshScratch, freshState, w.token);
        const WindowOutput reused = runWindow(*model, mel, w.frames, scratch, state, w.token);
        EXPECT_EQ(reused.encoded, fresh.encoded);
        EXPECT_EQ(reused.prefillLogits, fresh.prefillLogits);
        EXPECT_EQ(reused.stepLogits, fresh.stepLogits);
        // The encoder entry without a scratch of the caller's agrees too.
        EXPECT_EQ(model->encode(mel.data(), nullptr, w.frames), fresh.encoded);
    }

    // Whole transcriptions through one workspace, as the live stream's
    // passes run them: long, short, then long again.
    const auto eng = engine::WhisperEngine::load(folder, 2);
    engine::Workspace workspace;
    engine::DecodingOptions options;
    options.maxFallbacks = 1;
    options.sampleLength = 24;
    options.noSpeechThreshold.reset();
    for (const auto &[seconds, fit] : {std::pair{8.0, false}, std::pair{2.5, true}, std::pair{6.0, true}}) {
        SCOPED_TRACE(seconds);
        options.fitWindowToAudio = fit;
        const auto samples = noise(std::size_t(seconds * 16000), unsigned(seconds * 10));
        const auto fresh = eng->transcribe(samples, options);
        const auto reused = eng->transcribe(samples, options, workspace);
        ASSERT_EQ(reused.segments.size(), fresh.segments.size());
        for (std::size_t i = 0; i < fresh.segments.size(); ++i) {
            EXPECT_EQ(reused.segments[i].tokens, fresh.segments[i].tokens);
            EXPECT_EQ(reused.segments[i].avgLogProb, fresh.segments[i].avgLogProb);
            EXPECT_EQ(reused.segments[i].noSpeechProb, fresh.segments[i].noSpeechProb);
        }
    }
    EXPECT_GT(workspace.bytes(), 0u);
    engine::cpu::setThreads(1);
}
