#pragma once

#include "AppError.h"
#include "CallLog.h"
#include "Gate.h"
#include "IAudioRecorder.h"

class FakeAudioRecorder : public IAudioRecorder {
public:
    explicit FakeAudioRecorder(CallLog &log) : m_log(log) {}

    Gate startGate;
    std::optional<AppError> startError;
    bool recording = false;
    int filesMade = 0;
    QList<QUrl> deleted;

    QCoro::Task<void> startRecording() override
    {
        m_log << QStringLiteral("recorder.start");
        co_await startGate.wait();
        if (startError)
            throw *startError;
        recording = true;
        ++filesMade;
    }
    std::optional<QUrl> stopRecording() override
    {
        m_log << QStringLiteral("recorder.stop");
        if (!recording)
            return std::nullopt;
        recording = false;
        return QUrl::fromLocalFile(QStringLiteral("/tmp/fake_recording_%1.wav").arg(filesMade));
    }
    void deleteRecording(const QUrl &url) override
    {
        m_log << QStringLiteral("recorder.delete");
        deleted << url;
    }

private:
    CallLog &m_log;
};
