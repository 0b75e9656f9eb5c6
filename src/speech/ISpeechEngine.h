#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// A loaded, ready speech engine instance, as the transcription service uses it.
// Called on worker threads; failures are thrown as AppError.
class ISpeechEngine {
public:
    virtual ~ISpeechEngine() = default;

    // The recognised text of each result of the WAV file, in order, each
    // trimmed at both ends. `language` is a language code, or none to let the
    // engine detect it; `translate` selects the translate task.
    virtual QStringList transcribe(const QString &wavPath, const std::optional<QString> &language, bool translate) = 0;
};
