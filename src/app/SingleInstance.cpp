#include "SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

namespace {

constexpr char kActivate[] = "activate\n";
constexpr int kAnswerTimeoutMs = 1000;

} // namespace

SingleInstance::SingleInstance(QString folder, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim()
{
    m_lock = std::make_unique<QLockFile>(QDir(m_folder).filePath(QStringLiteral("wispel.lock")));
    // Held for as long as the process lives; a lock left by a process that
    // is gone (a crash) is taken over, whatever its age.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        listen();
        return true;
    }
    if (m_lock->error() != QLockFile::LockFailedError)
        return true;

    // Another instance runs: ask it to come forward. It may still be
    // starting and not listen yet; then it comes up by itself anyway.
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (socket.waitForConnected(kAnswerTimeoutMs)) {
        socket.write(kActivate);
        socket.waitForBytesWritten(kAnswerTimeoutMs);
        socket.disconnectFromServer();
    }
    return false;
}

bool SingleInstance::holdsLock() const
{
    return m_lock && m_lock->isLocked();
}

QString SingleInstance::socketPath() const
{
    return QDir(m_folder).filePath(QStringLiteral("wispel.socket"));
}

void SingleInstance::listen()
{
    const QString path = socketPath();
    // We hold the lock: a socket file left there belongs to a process that is gone.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path))
        return;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                // One short line; anything else from the peer is ignored.
                while (peer->canReadLine()) {
                    if (peer->readLine(64) == kActivate)
                        emit activationRequested();
                }
                if (peer->bytesAvailable() > 64)
                    peer->abort();
            });
        }
    });
}
