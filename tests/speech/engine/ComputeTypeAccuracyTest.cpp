// Every compute type against float32 on the accuracy clips, with tiny.en and
// base (greedy, temperature 0, no fallback, as the reference comparison).
// The rule a type must keep to before "auto" may pick it: transcripts equal
// to float32's on at least 9 in 10 clips with speech, word error rate within 0.3 points
// of float32's, language detection still picking the reference engine's
// language. float16 and bfloat16 keep to it (bfloat16 also where the CPU
// multiplies it and a batch's activations are rounded to bfloat16 too). int8
// with a scale per row does not (tiny.en 7 or 8 of 10, with and without
// VNNI: punctuation, "a"/"the"), so auto never picks it, and it is held to
// the looser bound of the reference comparison (word error rate within 1
// point of float32's) and to the detection. int8_decoder (int8 in groups of
// 64, the decoder only; its encoder in bfloat16 where the CPU multiplies
// that) keeps to it (tiny.en 10/10, base 12/13 with a near-tie every int8
// variant flips) and is what auto picks from the avx2 tier up, so it is held
// to the full rule.

#include "EngineTestData.h"
#include "WhisperEngine.h"
#include "cpu/ComputeChoice.h"

#include <map>

using namespace enginetest;

namespace {

struct Run {
    std::map<std::string, std::string> texts;     // clip + task -> transcript
    std::map<std::string, std::string> languages; // clip + task -> detected language
};

Run transcribeAll(const std::string &modelName, engine::ComputeType type)
{
    const auto eng = engine::WhisperEngine::load(modelFolder(modelName), 2, type);
    EXPECT_EQ(eng->computeType(), engine::cpu::resolveComputeType(type));
    const auto clipDir = clipsFolder();
    Run run;
    for (const auto &row : reference(modelName)) {
        engine::DecodingOptions options;
        options.maxFallbacks = 0;
        options.translate = row.task == "translate";
        const auto result = eng->transcribe(engine::readWav(clipDir / (row.clip + ".wav")), options);
        run.texts[row.clip + " " + row.task] = trim(result.text());
        run.languages[row.clip + " " + row.task] = result.language;
    }
    return run;
}

void compareComputeTypes(const std::string &modelName)
{
    std::map<std::string, std::string> truth;
    for (const auto &c : clips())
        truth[c.name] = c.text;
    const auto rows = reference(modelName);
    ASSERT_GE(rows.size(), 10u);

    const Run base = transcribeAll(modelName, engine::ComputeType::float32);
    // Word error rate in points over the transcribed clips with speech.
    const auto wer = [&](const Run &run) {
        std::size_t words = 0, errors = 0;
        for (const auto &row : rows) {
            const auto t = enginetest::words(truth[row.clip]);
            if (row.task != "transcribe" || t.empty() || row.language != "en")
                continue;
            words += t.size();
            errors += wordErrors(t, enginetest::words(run.texts.at(row.clip + " " + row.task)));
        }
        return 100.0 * double(errors) / double(std::max<std::size_t>(1, words));
    };
    const double baseWer = wer(base);

    const auto automatic = engine::cpu::resolveComputeType(engine::ComputeType::automatic);
    bool autoHeld = automatic == engine::ComputeType::float32;
    for (const auto type : {engine::ComputeType::float16, engine::ComputeType::int8, engine::ComputeType::bfloat16,
                            engine::ComputeType::int8Decoder}) {
        SCOPED_TRACE(std::string(engine::computeTypeName(type)));
        const Run run = transcribeAll(modelName, type);
        // Clips without speech (silence, noise) are left out of the count:
        // greedy decoding without fallback makes text up there, and which
        // text is chaos rather than accuracy (a last-bit difference in any
        // product changes it; two runs of one sanitizer build once gave two
        // texts). They are still printed when they differ.
        int same = 0, counted = 0;
        for (const auto &row : rows) {
            const auto key = row.clip + " " + row.task;
            const bool speech = !truth[row.clip].empty();
            counted += speech ? 1 : 0;
            if (run.texts.at(key) == base.texts.at(key))
                same += speech ? 1 : 0;
            else
                std::printf("%s %s differs on %s: \"%s\", float32 \"%s\"\n", modelName.c_str(),
                            engine::computeTypeName(type), key.c_str(), run.texts.at(key).c_str(),
                            base.texts.at(key).c_str());
            if (row.clip == "german" || row.clip == "french") {
                EXPECT_EQ(run.languages.at(key), row.language) << "detection on " << key;
            }
        }
        const double typeWer = wer(run);
        std::printf("%s %s: same as float32 on %d of %d clips with speech; WER %.2f, float32 %.2f\n",
                    modelName.c_str(), engine::computeTypeName(type), same, counted, typeWer, baseWer);
        if ((type == engine::ComputeType::int8 || type == engine::ComputeType::int8Decoder) && type != automatic) {
            EXPECT_LE(typeWer, baseWer + 1.0);
            continue;
        }
        EXPECT_GE(same * 10, counted * 9);
        EXPECT_LE(typeWer, baseWer + 0.3);
        autoHeld = autoHeld || type == automatic;
    }
    EXPECT_TRUE(autoHeld) << "auto picks " << engine::computeTypeName(automatic) << ", which no case here holds";
}

} // namespace

TEST(ComputeTypeAccuracy, TinyEnTypesKeepFloat32Transcripts) { compareComputeTypes("tiny.en"); }

TEST(ComputeTypeAccuracy, BaseTypesKeepFloat32Transcripts) { compareComputeTypes("base"); }
