#pragma once

#include "IModelCache.h"

// The speech models in the model folders on disk, as the speech service
// finds and deletes them.
class ModelFolderCache : public IModelCache {
public:
    bool isModelCached(WhisperModel model) override;
    void deleteModel(WhisperModel model) override;
};
