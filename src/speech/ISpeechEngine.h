#pragma once

#include "ISpeechHold.h"
#include "ISpeechStream.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class LiveAudio;

// A loaded, ready speech engine instance, as the transcription service uses it.
// Called on worker threads; failures are thrown as AppError.
class ISpeechEngine {
public:
    virtual ~ISpeechEngine() = default;

    // The recognised text of each result of the WAV file, in order, each
    // trimmed at both ends. `language` is a language code, or none to let the
    // engine detect it; `translate` selects the translate task.
    virtual QStringList transcribe(const QString &wavPath, const std::optional<QString> &language, bool translate) = 0;

    // A live stream with the live-stream decoding options on the recording's
    // live audio (none: it hears nothing), reporting through `onReport`; none
    // when this instance cannot stream (no tokenizer).
    virtual std::shared_ptr<ISpeechStream> createStream(const std::optional<QString> & /*language*/,
                                                        bool /*translate*/, std::shared_ptr<LiveAudio> /*audio*/,
                                                        ISpeechStream::ReportCallback /*onReport*/)
    {
        return nullptr;
    }

    // The final transcription of the recording `audio` belongs to, worked on
    // while it is recorded; none when this instance cannot do that (its file
    // is transcribed after the recording instead).
    virtual std::shared_ptr<ISpeechHold> createHold(const std::optional<QString> & /*language*/, bool /*translate*/,
                                                    std::shared_ptr<LiveAudio> /*audio*/)
    {
        return nullptr;
    }
};
