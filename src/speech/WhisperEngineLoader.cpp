#include "WhisperEngineLoader.h"

#include "SpeechEngineError.h"
#include "WhisperEngineAdapter.h"

#include <vector>

std::shared_ptr<ISpeechEngine> WhisperEngineLoader::load(const QString &folder)
{
    try {
        std::unique_ptr<engine::WhisperEngine> engine =
            engine::WhisperEngine::load(folder.toStdString(), 0, engine::ComputeType::automatic);
        const std::vector<float> silence(16000, 0.0f);
        engine::DecodingOptions prewarm = WhisperEngineAdapter::fileDecodingOptions(QStringLiteral("en"), false);
        prewarm.maxFallbacks = 0;
        engine->transcribe(silence, prewarm);
        return std::make_shared<WhisperEngineAdapter>(std::move(engine));
    } catch (const engine::EngineError &error) {
        throw SpeechEngineError(error);
    }
}
