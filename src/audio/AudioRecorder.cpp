#include "AudioRecorder.h"

#include "AudioRecorderError.h"
#include "LiveAudio.h"
#include "RecordingFolder.h"
#include "WavFileRecorder.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPromise>
#include <QThread>
#include <QThreadPool>
#include <QUuid>
#include <QtConcurrent>

#include <atomic>

namespace {

// What the worker hands back: a running recorder, or why there is none.
struct Started {
    std::shared_ptr<WavFileRecorder> recorder;
    std::shared_ptr<LiveAudio> liveAudio;
    QUrl url;
    QString error;
};

// Delivers the access answer exactly once; a completion that is dropped
// without being called counts as a refusal.
class AccessAnswer {
public:
    AccessAnswer() { m_promise.start(); }
    ~AccessAnswer() { give(false); }
    QFuture<bool> future() { return m_promise.future(); }
    void give(bool granted)
    {
        if (m_given.exchange(true))
            return;
        m_promise.addResult(granted);
        m_promise.finish();
    }

private:
    QPromise<bool> m_promise;
    std::atomic<bool> m_given{false};
};

// The recorder's own workers: the shared pool may be busy for a long time
// (model downloads and loads) and a press must not wait behind that.
QThreadPool *recorderPool()
{
    static QThreadPool pool;
    return &pool;
}

Started createAndRecord(IMicrophone &microphone, const QString &folder)
{
    Started started;
    if (!RecordingFolder::ensure(folder, &started.error))
        return started;
    started.url = QUrl::fromLocalFile(QDir(folder).filePath(AudioRecorder::newRecordingName()));
    std::unique_ptr<WavFileRecorder> recorder =
        WavFileRecorder::create(started.url, AudioRecorder::recordingFormat, microphone, &started.error);
    if (!recorder)
        return started;
    started.liveAudio = std::make_shared<LiveAudio>(started.url);
    recorder->setLiveAudio(started.liveAudio);
    // Whether capture really started is not examined: a silent recording is
    // found out by whoever reads the file.
    recorder->record();
    recorder->moveToThread(QCoreApplication::instance()->thread());
    started.recorder = std::move(recorder);
    return started;
}

} // namespace

AudioRecorder::AudioRecorder(Platform platform, QObject *parent)
    : IAudioRecorder(parent)
    , m_platform(std::move(platform))
{
}

AudioRecorder::~AudioRecorder() = default;

QObject *AudioRecorder::audioRecorderObject() const
{
    return m_audioRecorder.get();
}

QString AudioRecorder::newRecordingName()
{
    return QStringLiteral("talvio_recording_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral(".wav");
}

QCoro::Task<void> AudioRecorder::startRecording()
{
    QPointer<AudioRecorder> self(this);
    const quint64 attempt = ++m_startsIssued;
    ++m_startsPending;
    struct PendingGuard {
        QPointer<AudioRecorder> owner;
        ~PendingGuard()
        {
            if (owner)
                --owner->m_startsPending;
        }
    } pending{self};

    // The blocking parts (asking the sound server, creating the file, waiting
    // for capture to run) happen on worker threads; the fields are written
    // here, on the main thread, where they are read.
    std::shared_ptr<IMicrophone> microphone = m_platform.microphone;
    QFuture<MicrophoneAuthorization> statusQuery =
        QtConcurrent::run(recorderPool(), [microphone] { return microphone->authorizationStatus(); });
    const MicrophoneAuthorization status = co_await statusQuery;
    if (!self)
        throw AppError::cancellation();

    if (status != MicrophoneAuthorization::authorized) {
        QCoro::Task<bool> request = requestMicrophonePermission();
        const bool granted = co_await request;
        if (!self)
            throw AppError::cancellation();
        if (!granted) {
            // A server that is gone is no refusal: say which it is.
            if (status == MicrophoneAuthorization::restricted) {
                QFuture<bool> asking =
                    QtConcurrent::run(recorderPool(), [microphone] { return microphone->isSoundServerReachable(); });
                const bool reachable = co_await asking;
                if (!self)
                    throw AppError::cancellation();
                if (!reachable)
                    throw AudioRecorderError::soundServerUnavailable();
            }
            throw AudioRecorderError::microphonePermissionDenied();
        }
    }

    const QString folder = m_platform.temporaryFolder();
    QFuture<Started> starting =
        QtConcurrent::run(recorderPool(), [microphone, folder] { return createAndRecord(*microphone, folder); });
    Started started = co_await starting;
    if (!started.recorder)
        throw AudioRecorderError::recordingFailed(started.error);

    if (!self || m_startsCancelled >= attempt) {
        // Stopped (or gone) while starting: nobody will ever ask for this file.
        started.recorder->stop();
        QFile::remove(started.url.toLocalFile());
        throw AppError::cancellation();
    }
    // A recorder left from before is replaced; dropping it stops its capture
    // and finishes its file.
    setAudioRecorder(std::move(started.recorder));
    m_liveAudio = std::move(started.liveAudio);
    setRecordingURL(started.url);
}

QCoro::Task<bool> AudioRecorder::requestMicrophonePermission()
{
    auto answer = std::make_shared<AccessAnswer>();
    QFuture<bool> granted = answer->future();
    m_platform.microphone->requestAccess([answer](bool value) { answer->give(value); });
    answer.reset();
    const bool result = co_await granted;
    co_return result;
}

std::optional<QUrl> AudioRecorder::stopRecording()
{
    // A start still on its way is called off: its file is removed when it arrives.
    if (m_startsPending > 0)
        m_startsCancelled = m_startsIssued;
    if (m_audioRecorder)
        m_audioRecorder->stop(); // also ends the live audio
    setAudioRecorder(nullptr);
    m_liveAudio.reset();
    std::optional<QUrl> url = m_recordingURL;
    setRecordingURL(std::nullopt);
    return url;
}

void AudioRecorder::deleteRecording(const QUrl &url)
{
    if (url.isLocalFile())
        QFile::remove(url.toLocalFile());
}

void AudioRecorder::setAudioRecorder(std::shared_ptr<WavFileRecorder> recorder)
{
    if (m_audioRecorder == recorder)
        return;
    m_audioRecorder = std::move(recorder);
    emit audioRecorderChanged();
}

void AudioRecorder::setRecordingURL(std::optional<QUrl> url)
{
    if (m_recordingURL == url)
        return;
    m_recordingURL = std::move(url);
    emit recordingURLChanged();
}
