#include "ModelFolderCache.h"

#include "WhisperService.h"

bool ModelFolderCache::isModelCached(WhisperModel model)
{
    return WhisperService::isModelCached(model);
}

void ModelFolderCache::deleteModel(WhisperModel model)
{
    WhisperService::deleteModel(model);
}
