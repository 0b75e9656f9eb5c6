#pragma once

#include <QObject>
#include <QUrl>
#include <QCoroTask>
#include <memory>
#include <optional>

class LiveAudio;

// What the controller needs of the microphone recorder.
class IAudioRecorder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts recording into a new temporary file; completes once capture runs.
    // Throws AppError on failure.
    virtual QCoro::Task<void> startRecording() = 0;
    // Stops and yields the file just recorded, or none when nothing was recorded.
    virtual std::optional<QUrl> stopRecording() = 0;
    // Removes a recording; never fails.
    virtual void deleteRecording(const QUrl &url) = 0;
    // The samples of the recording in progress as they are captured (the
    // same audio as its file); none when nothing is being recorded.
    virtual std::shared_ptr<LiveAudio> liveAudio() const { return nullptr; }
};
