#pragma once

#include "WhisperModel.h"

// The speech models kept on disk, as the Model tab lists and deletes them.
class IModelCache {
public:
    virtual ~IModelCache() = default;
    virtual bool isModelCached(WhisperModel model) = 0;
    // Throws AppError when the model's files cannot be removed.
    virtual void deleteModel(WhisperModel model) = 0;
};
