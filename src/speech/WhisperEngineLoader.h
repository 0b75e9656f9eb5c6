#pragma once

#include "ISpeechEngineLoader.h"

// Loads model folders with our Whisper engine.
class WhisperEngineLoader : public ISpeechEngineLoader {
public:
    // Loads the folder and runs one second of silence through the model, so
    // that the first dictation does not pay for first-touch memory and
    // allocations. Throws SpeechEngineError.
    std::shared_ptr<ISpeechEngine> load(const QString &folder) override;
};
