#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// One report of a live stream, as the transcription service reads it: the
// texts of the settled segments, of the segments that may still change, and
// the text of the window being decoded right now (possibly the engine's
// placeholder "Waiting for speech...").
struct SpeechStreamReport {
    QStringList confirmedSegments;
    QStringList unconfirmedSegments;
    QString currentText;
};

// A live stream on a loaded engine instance: captures the microphone itself
// and reports on a thread of its own whenever its state changes.
class ISpeechStream {
public:
    using ReportCallback = std::function<void(const SpeechStreamReport &report)>;

    virtual ~ISpeechStream() = default;
    // Runs until stop(), then returns. Blocks: call it on a thread of its own.
    // Throws AppError when the stream cannot run (no microphone, a failed pass).
    virtual void run() = 0;
    // Ends the capture and cancels the work in flight; returns once run() has
    // let go of the engine. Any thread; harmless when nothing runs.
    virtual void stop() = 0;
};
