#include "MicrophoneStatus.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>

namespace {

// A sound server that hangs keeps a status query waiting for its timeouts
// (seconds); that wait gets a thread of its own instead of one of the shared
// pool, which transcriptions and model loads run on.
QThreadPool *statusPool()
{
    static QThreadPool pool;
    pool.setMaxThreadCount(1);
    return &pool;
}

} // namespace

MicrophoneStatus::MicrophoneStatus(std::shared_ptr<IMicrophone> microphone, QObject *parent)
    : QObject(parent)
    , m_microphone(std::move(microphone))
{
    refresh();
}

MicrophoneAuthorization MicrophoneStatus::status()
{
    refresh();
    return m_status;
}

void MicrophoneStatus::refresh()
{
    if (m_refreshing || !m_microphone)
        return;
    m_refreshing = true;
    auto *watcher = new QFutureWatcher<MicrophoneAuthorization>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        m_refreshing = false;
        setStatus(watcher->result());
        watcher->deleteLater();
    });
    std::shared_ptr<IMicrophone> microphone = m_microphone;
    watcher->setFuture(QtConcurrent::run(statusPool(), [microphone] { return microphone->authorizationStatus(); }));
}

QCoro::Task<bool> MicrophoneStatus::requestAccess()
{
    if (!m_microphone)
        co_return false;
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> answer = promise->future();
    m_microphone->requestAccess([promise](bool granted) {
        promise->addResult(granted);
        promise->finish();
    });
    QPointer<MicrophoneStatus> self(this);
    const bool granted = co_await answer;
    if (self)
        self->setStatus(granted ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::denied);
    co_return granted;
}

void MicrophoneStatus::setStatus(MicrophoneAuthorization status)
{
    if (m_status == status)
        return;
    m_status = status;
    emit statusChanged();
}
