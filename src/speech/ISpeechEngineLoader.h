#pragma once

#include "ISpeechEngine.h"

#include <QString>
#include <memory>

// Creates ready engine instances from model folders.
class ISpeechEngineLoader {
public:
    virtual ~ISpeechEngineLoader() = default;

    // Loads and prewarms the model in `folder`. Called on a worker thread;
    // the engine's failures are thrown as SpeechEngineError.
    virtual std::shared_ptr<ISpeechEngine> load(const QString &folder) = 0;
};
