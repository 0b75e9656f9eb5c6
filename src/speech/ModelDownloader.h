#pragma once

#include "WhisperModel.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <chrono>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// Fetches a model's files from a Hugging Face–compatible server into
// <download base>/models/<repository>/openai_whisper-<raw value>.
//
// - A folder that already holds a complete model is yielded at once, without
//   touching the network (an offline user keeps working).
// - Files are fetched into a staging folder next to the model folder, which is
//   renamed into place only when every file is complete and verified.
// - An interrupted file is resumed with a Range request on the next attempt.
// - Sizes are checked against what the server announces (X-Linked-Size or
//   Content-Length), and the SHA-256 of large files against X-Linked-Etag.
// - Only HTTPS is used, except for loopback addresses; redirects are followed
//   under the same rule, never from HTTPS to plain HTTP, at most ten in a row.
// - No file grows beyond what the server announced, nor beyond what such a
//   file can hold when the server announces nothing.
// - Two downloads of the same folder at once share one transfer.
//
// Runs on the thread that owns it (the network is event driven); hashing and
// folder removal run on worker threads.
class ModelDownloader : public QObject {
    Q_OBJECT
public:
    // A fraction of all bytes of the model's files, 0 to 1.
    using Progress = std::function<void(double)>;

    explicit ModelDownloader(QObject *parent = nullptr);
    ~ModelDownloader() override;

    // The model's folder under `downloadBase`, downloaded first if it is not
    // complete on disk. Throws AppError (domain "ModelDownloaderError").
    QCoro::Task<QString> download(WhisperModel model, QString downloadBase, Progress onProgress);

    // Moves a model folder that turned out damaged (it holds every file but
    // cannot be read as a model) to where an interrupted download waits: the
    // next download of the model fetches again what differs from the
    // server's files and keeps what matches. Only folders under
    // `downloadBase` are ever moved. False when nothing was moved (no such
    // folder, or a download of the model is already waiting there).
    static bool setAside(WhisperModel model, const QString &downloadBase);

    // $HF_ENDPOINT, else https://huggingface.co.
    static QUrl endpoint();
    // https, or http to a loopback address.
    static bool isAllowedUrl(const QUrl &url);

    // Time without any transferred byte before a request is given up
    // (30 s unless set).
    void setTransferTimeout(std::chrono::milliseconds timeout) { m_transferTimeoutMs = int(timeout.count()); }

private:
    class Job;
    struct RemoteFile;

    // Where the files of a download are gathered before they go into place.
    static QString stagingFolder(WhisperModel model, const QString &downloadBase);

    QCoro::Task<void> run(QPointer<Job> job, WhisperModel model, QString downloadBase);
    QCoro::Task<RemoteFile> probe(QUrl url, QString name, bool required, QString repository);
    QCoro::Task<void> fetch(QPointer<Job> job, QUrl url, RemoteFile file, QString staging, QString repository,
                            qint64 doneBefore, qint64 total);
    QCoro::Task<void> install(QString staging, QString target);

    QNetworkAccessManager *m_network;
    QHash<QString, QPointer<Job>> m_jobs;
    int m_transferTimeoutMs = 30000;
};
