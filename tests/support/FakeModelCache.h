#pragma once

#include "AppError.h"
#include "IModelCache.h"

#include <QSet>
#include <optional>

// Models "on disk" by raw value; a deletion fails with `deleteFailure` when set.
class FakeModelCache : public IModelCache {
public:
    QSet<QString> onDisk;
    std::optional<AppError> deleteFailure;

    bool isModelCached(WhisperModel model) override { return onDisk.contains(model.rawValue()); }
    void deleteModel(WhisperModel model) override
    {
        if (deleteFailure)
            throw *deleteFailure;
        onDisk.remove(model.rawValue());
    }
};
