#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLockFile;

// Keeps Wispel to one running instance per user session. The first instance
// holds a lock file in the user's private runtime folder and listens on a
// local socket beside it; a later one finds the lock held, asks the running
// instance to come forward and should then end. Two instances would both
// answer every press of the trigger key: every dictation typed twice, and the
// second paste's snapshot taking the first one's text for the user's
// clipboard.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `folder` must exist and be closed to other users.
    explicit SingleInstance(QString folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the one instance (also when the lock cannot
    // be taken for another reason than a running instance: Wispel then runs
    // rather than refusing to start). False when another instance runs; it
    // has been asked to come forward.
    bool claim();
    // True once claim() took the lock: this process is the one instance, and
    // what is left in the folder belongs to no running one.
    bool holdsLock() const;

signals:
    // A later start asked this instance to come forward.
    void activationRequested();

private:
    QString socketPath() const;
    void listen();

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
