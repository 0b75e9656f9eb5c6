#pragma once

#include "AppError.h"
#include "ISpeechEngineLoader.h"

#include <QList>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>

// An engine instance that answers fixed results and records its calls.
class FakeSpeechEngine : public ISpeechEngine {
public:
    explicit FakeSpeechEngine(QString name = QString()) : name(std::move(name)) {}

    QStringList transcribe(const QString &wavPath, const std::optional<QString> &language, bool translate) override
    {
        std::lock_guard lock(mutex);
        calls.append({wavPath, language, translate});
        if (error)
            throw *error;
        return results;
    }

    struct Call {
        QString path;
        std::optional<QString> language;
        bool translate;
    };
    const QString name;
    std::mutex mutex;
    QList<Call> calls;
    QStringList results;
    std::optional<AppError> error;
};

// Creates FakeSpeechEngines; `onLoad` (called on the worker thread) may throw,
// block, or hand back its own instance.
class FakeSpeechEngineLoader : public ISpeechEngineLoader {
public:
    std::shared_ptr<ISpeechEngine> load(const QString &folder) override
    {
        {
            std::lock_guard lock(mutex);
            folders << folder;
        }
        ++loads;
        if (onLoad)
            return onLoad(folder);
        return std::make_shared<FakeSpeechEngine>(folder);
    }

    QStringList loadedFolders()
    {
        std::lock_guard lock(mutex);
        return folders;
    }

    std::function<std::shared_ptr<ISpeechEngine>(const QString &)> onLoad;
    std::atomic<int> loads{0};

private:
    std::mutex mutex;
    QStringList folders;
};
