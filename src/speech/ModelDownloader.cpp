#include "ModelDownloader.h"

#include "ModelDownloadError.h"
#include "ModelLocations.h"
#include "ModelServerHeaders.h"
#include "TransportPolicy.h"
#include "ModelRepository.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent>
#include <memory>

namespace {

constexpr int kMaxRedirects = TransportPolicy::maxRedirects;

struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const
    {
        if (!reply)
            return;
        // The stall watch points into the frame that owned the reply.
        qDeleteAll(reply->findChildren<QTimer *>(Qt::FindDirectChildrenOnly));
        reply->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

int statusOf(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QByteArray sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex();
}

QString stalledMessage()
{
    return QStringLiteral("the server stopped sending");
}

QString cutShortMessage()
{
    return QStringLiteral("the connection closed before the file was complete");
}

QString tooManyRedirects()
{
    return QStringLiteral("too many redirects (more than %1)").arg(kMaxRedirects);
}

// A network failure in words: Qt's own texts name the URL, not what happened.
QString describe(const QNetworkReply *reply)
{
    switch (reply->error()) {
    case QNetworkReply::TooManyRedirectsError:
        return tooManyRedirects();
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return stalledMessage();
    default:
        return reply->errorString();
    }
}

// Aborts `reply` once nothing has arrived for `ms` (headers, body bytes or a
// redirect all count) and then sets `stalled`. A server that sends its
// headers and then nothing, or stops half-way, ends the request this way.
void watchForStall(QNetworkReply *reply, int ms, bool *stalled)
{
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setInterval(ms);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, stalled] {
        *stalled = true;
        reply->abort();
    });
    auto restart = [timer] { timer->start(); };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, restart);
    QObject::connect(reply, &QNetworkReply::readyRead, timer, restart);
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer, restart);
    QObject::connect(reply, &QNetworkReply::redirected, timer, restart);
    QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
    timer->start();
}

QString fileSystemMessage(const QString &what, const QString &path, const QString &reason = QString())
{
    return reason.isEmpty() ? what + QStringLiteral(" ") + path : what + QStringLiteral(" ") + path + QStringLiteral(": ") + reason;
}

} // namespace

// One transfer of a model folder, shared by every caller that asks for it
// while it runs.
class ModelDownloader::Job : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void report(double fraction)
    {
        // Reports are thinned to steps of a thousandth; the last one always goes out.
        if (fraction < 1.0 && fraction - m_lastReported < 0.001)
            return;
        m_lastReported = fraction;
        emit progress(fraction);
    }

    bool done = false;
    int waiters = 0; // callers suspended until `finished`
    QString folder;
    std::optional<AppError> error;

signals:
    void progress(double fraction);
    void finished();

private:
    double m_lastReported = -1.0;
};

struct ModelDownloader::RemoteFile {
    QString name;
    bool present = false;
    qint64 size = -1;   // -1: the server did not say
    qint64 maxBytes = 0; // more is refused, whatever the server says
    QByteArray sha256;  // lower-case hex, empty when the server did not say
};

ModelDownloader::ModelDownloader(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
}

ModelDownloader::~ModelDownloader() = default;

QUrl ModelDownloader::endpoint()
{
    QString text = qEnvironmentVariable("HF_ENDPOINT").trimmed();
    if (text.isEmpty())
        text = QStringLiteral("https://huggingface.co");
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return QUrl(text);
}

QString ModelDownloader::stagingFolder(WhisperModel model, const QString &downloadBase)
{
    const QString target = ModelLocations::downloadFolder(downloadBase, model);
    return QFileInfo(target).dir().filePath(QLatin1Char('.') + ModelLocations::folderName(model)
                                            + QStringLiteral(".download"));
}

bool ModelDownloader::setAside(WhisperModel model, const QString &downloadBase)
{
    const QString target = ModelLocations::downloadFolder(downloadBase, model);
    const QString staging = stagingFolder(model, downloadBase);
    const QFileInfo folder(target);
    if (!folder.isDir() || folder.isSymLink() || QFileInfo::exists(staging))
        return false;
    return QDir().rename(target, staging);
}

bool ModelDownloader::isAllowedUrl(const QUrl &url)
{
    return TransportPolicy::isAllowed(url);
}

QCoro::Task<QString> ModelDownloader::download(WhisperModel model, QString downloadBase, Progress onProgress)
{
    const QString target = ModelLocations::downloadFolder(downloadBase, model);
    if (ModelRepository::isComplete(target))
        co_return target;

    QPointer<Job> job = m_jobs.value(target);
    if (!job) {
        job = new Job(this);
        m_jobs.insert(target, job);
        // Runs on its own; every caller, this one included, waits for `finished`.
        run(job, model, downloadBase);
    }
    if (!job)
        throw AppError::cancellation();

    QMetaObject::Connection forward;
    if (onProgress)
        forward = connect(job, &Job::progress, this, [onProgress](double fraction) { onProgress(fraction); });
    if (!job->done) {
        ++job->waiters;
        auto finished = qCoro(job.data(), &Job::finished);
        co_await finished;
        if (job)
            --job->waiters;
    }
    QObject::disconnect(forward);
    if (!job)
        throw AppError::cancellation();
    const std::optional<AppError> error = job->error;
    const QString folder = job->folder;
    // The wake-up of every waiter is queued on the job, so only the last one
    // to wake may let it go.
    if (job->waiters == 0)
        job->deleteLater();
    if (error)
        throw *error;
    co_return folder;
}

QCoro::Task<void> ModelDownloader::run(QPointer<Job> job, WhisperModel model, QString downloadBase)
{
    QPointer<ModelDownloader> self(this);
    const QString target = ModelLocations::downloadFolder(downloadBase, model);
    const QString repository = ModelRepository::identifier(model);
    const QString staging = stagingFolder(model, downloadBase);
    std::optional<AppError> failure;
    try {
        const QUrl base = endpoint();
        if (!isAllowedUrl(base))
            throw ModelDownloadError::insecureUrl(base.toString());
        if (!QDir().mkpath(staging))
            throw ModelDownloadError::fileSystemError(fileSystemMessage(QStringLiteral("cannot create"), staging));

        // Learn every file's size first, so progress covers the whole model.
        QList<RemoteFile> files;
        for (const ModelRepository::File &candidate : ModelRepository::files(model)) {
            const QUrl url(base.toString() + QLatin1Char('/') + repository + QStringLiteral("/resolve/main/")
                           + candidate.name);
            auto probing = probe(url, candidate.name, candidate.required, repository);
            RemoteFile file = co_await probing;
            if (!self || !job)
                throw AppError::cancellation();
            file.maxBytes = candidate.maxBytes;
            if (file.size > file.maxBytes)
                throw ModelDownloadError::fileTooLarge(file.name, file.size);
            if (file.present)
                files << file;
        }
        qint64 total = 0;
        for (const RemoteFile &file : files)
            total += qMax<qint64>(file.size, 0);

        qint64 done = 0;
        for (const RemoteFile &file : files) {
            const QUrl url(base.toString() + QLatin1Char('/') + repository + QStringLiteral("/resolve/main/") + file.name);
            auto fetching = fetch(job, url, file, staging, repository, done, total);
            co_await fetching;
            if (!self || !job)
                throw AppError::cancellation();
            done += qMax<qint64>(file.size, 0);
            if (total > 0)
                job->report(double(done) / double(total));
        }

        auto installing = install(staging, target);
        co_await installing;
    } catch (...) {
        failure = AppError::fromCurrentException();
        QDir().rmdir(staging); // only when nothing was kept for a resume
    }
    if (self)
        self->m_jobs.remove(target);
    if (!job)
        co_return;
    job->done = true;
    job->error = failure;
    if (!failure)
        job->folder = target;
    if (job->waiters == 0)
        job->deleteLater();
    else
        emit job->finished();
}

QCoro::Task<ModelDownloader::RemoteFile> ModelDownloader::probe(QUrl url, QString name, bool required, QString repository)
{
    QPointer<ModelDownloader> self(this);
    RemoteFile file;
    file.name = name;
    // Redirects are followed by hand: the hub puts the size and SHA-256 of a
    // large file on its redirect to the storage host, which is not asked.
    QUrl previous;
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        if (previous.isEmpty() ? !isAllowedUrl(url) : !TransportPolicy::isAllowedRedirect(previous, url))
            throw ModelDownloadError::insecureUrl(url.toString());
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setRawHeader("Accept-Encoding", "identity");
        ReplyPtr reply(m_network->head(request));
        bool stalled = false;
        watchForStall(reply.get(), m_transferTimeoutMs, &stalled);
        auto finished = qCoro(reply.get(), &QNetworkReply::finished);
        co_await finished;
        if (!self)
            throw AppError::cancellation();
        if (stalled)
            throw ModelDownloadError::networkError(stalledMessage());

        const int status = statusOf(reply.get());
        if (reply->hasRawHeader("X-Linked-Size"))
            file.size = ModelServerHeaders::size(reply->rawHeader("X-Linked-Size"));
        if (const QByteArray linkedSha256 = ModelServerHeaders::sha256(reply->rawHeader("X-Linked-Etag"));
            !linkedSha256.isEmpty())
            file.sha256 = linkedSha256;

        if (status >= 300 && status < 400) {
            if (file.size >= 0) {
                file.present = true;
                co_return file;
            }
            const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            if (location.isEmpty())
                throw ModelDownloadError::serverError(status);
            previous = url;
            url = url.resolved(location);
            continue;
        }
        if (status == 404 || status == 410) {
            if (required)
                throw ModelDownloadError::notFound(repository + QLatin1Char('/') + name);
            co_return file;
        }
        if (status >= 400)
            throw ModelDownloadError::serverError(status);
        if (status == 0 || reply->error() != QNetworkReply::NoError)
            throw ModelDownloadError::networkError(describe(reply.get()));
        file.present = true;
        if (file.size < 0)
            file.size = ModelServerHeaders::size(reply->rawHeader("Content-Length"));
        co_return file;
    }
    throw ModelDownloadError::networkError(tooManyRedirects());
}

QCoro::Task<void> ModelDownloader::fetch(QPointer<Job> job, QUrl url, RemoteFile file, QString staging,
                                         QString repository, qint64 doneBefore, qint64 total)
{
    QPointer<ModelDownloader> self(this);
    const QString finalPath = QDir(staging).filePath(file.name);
    const QString partPath = finalPath + QStringLiteral(".part");

    // Completed and verified in an earlier attempt.
    const QFileInfo finished(finalPath);
    if (finished.isFile() && (file.size < 0 || finished.size() == file.size))
        co_return;

    // Redirects are followed by hand, each one checked: Qt's own following
    // stops early under a user-verified policy and then reports nothing.
    QUrl current = url;
    int redirects = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        QFile part(partPath);
        qint64 offset = part.exists() ? part.size() : 0;
        if (file.size >= 0 && offset > file.size) {
            part.remove();
            offset = 0;
        }
        if (file.size >= 0 && offset == file.size)
            break; // every byte is there; only the checks remain

        if (!part.open(QIODevice::WriteOnly | QIODevice::Append))
            throw ModelDownloadError::fileSystemError(fileSystemMessage(QStringLiteral("cannot write"), partPath,
                                                                        part.errorString()));
        QNetworkRequest request(current);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setRawHeader("Accept-Encoding", "identity");
        if (offset > 0)
            request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-');
        ReplyPtr reply(m_network->get(request));
        QNetworkReply *raw = reply.get();
        bool stalled = false;
        watchForStall(raw, m_transferTimeoutMs, &stalled);

        std::optional<AppError> failure;
        bool started = false;
        qint64 received = 0;
        connect(raw, &QNetworkReply::readyRead, raw, [&, raw] {
            if (failure)
                return;
            const int status = statusOf(raw);
            if (!started) {
                started = true;
                if (status == 200 && offset > 0) {
                    // The server ignored the Range: start the file over.
                    part.resize(0);
                    offset = 0;
                } else if (status == 206 && ModelServerHeaders::contentRangeStart(raw->rawHeader("Content-Range")) != offset) {
                    failure = ModelDownloadError::serverError(status);
                    raw->abort();
                    return;
                } else if (status != 200 && status != 206) {
                    return; // an error body; the status is handled when the reply ends
                }
            }
            if (status != 200 && status != 206)
                return;
            const QByteArray data = raw->readAll();
            // A body longer than announced, or endless, is cut off at once.
            const qint64 limit = file.size >= 0 ? file.size : file.maxBytes;
            if (offset + received + data.size() > limit) {
                failure = file.size >= 0 ? ModelDownloadError::sizeMismatch(file.name)
                                         : ModelDownloadError::fileTooLarge(file.name, offset + received + data.size());
                raw->abort();
                return;
            }
            if (part.write(data) != data.size()) {
                failure = ModelDownloadError::fileSystemError(
                    fileSystemMessage(QStringLiteral("cannot write"), partPath, part.errorString()));
                raw->abort();
                return;
            }
            received += data.size();
            if (job && total > 0)
                job->report(double(doneBefore + qMin(offset + received, qMax<qint64>(file.size, 0))) / double(total));
        });
        auto done = qCoro(raw, &QNetworkReply::finished);
        co_await done;
        if (!self)
            throw AppError::cancellation();
        const int status = statusOf(raw);
        if (!failure && status != 416 && (status == 200 || status == 206) && raw->bytesAvailable() > 0)
            emit raw->readyRead();
        part.close();
        QObject::disconnect(raw, nullptr, nullptr, nullptr);
        if (failure) {
            if (failure->caseName() == QLatin1String("sizeMismatch") || failure->caseName() == QLatin1String("fileTooLarge"))
                QFile::remove(partPath); // what the server sent cannot be trusted for a resume
            throw *failure;
        }
        if (stalled)
            throw ModelDownloadError::networkError(stalledMessage()); // the partial file stays for a resume
        if (status >= 300 && status < 400) {
            const QUrl location = raw->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            if (location.isEmpty())
                throw ModelDownloadError::serverError(status);
            const QUrl next = current.resolved(location);
            if (++redirects > kMaxRedirects)
                throw ModelDownloadError::networkError(tooManyRedirects());
            if (!TransportPolicy::isAllowedRedirect(current, next))
                throw ModelDownloadError::insecureUrl(next.toString());
            current = next;
            --attempt; // a redirect is no attempt of its own
            continue;
        }
        if (status == 416) {
            // The partial file does not fit the server's copy: start over once.
            QFile::remove(partPath);
            continue;
        }
        if (status == 404 || status == 410)
            throw ModelDownloadError::notFound(repository + QLatin1Char('/') + file.name);
        if (status >= 400)
            throw ModelDownloadError::serverError(status);
        if (status == 0 || raw->error() != QNetworkReply::NoError)
            throw ModelDownloadError::networkError(describe(raw)); // the partial file stays for a resume
        if (status != 200 && status != 206)
            throw ModelDownloadError::serverError(status);
        // A connection closed in the middle of the body now and then ends the
        // reply without an error: fewer bytes than announced is an
        // interruption, and what did arrive stays for a resume.
        if (const qint64 announced = ModelServerHeaders::size(raw->rawHeader("Content-Length"));
            announced >= 0 && received < announced)
            throw ModelDownloadError::networkError(cutShortMessage());
        if (file.size < 0 && status == 200)
            file.size = ModelServerHeaders::size(raw->rawHeader("Content-Length"));
        break;
    }

    const QFileInfo written(partPath);
    if (!written.isFile() || (file.size >= 0 && written.size() != file.size)) {
        QFile::remove(partPath);
        throw ModelDownloadError::sizeMismatch(file.name);
    }
    if (!file.sha256.isEmpty()) {
        QFuture<QByteArray> hashing = QtConcurrent::run(sha256Of, partPath);
        const QByteArray actual = co_await hashing;
        if (actual != file.sha256) {
            QFile::remove(partPath);
            throw ModelDownloadError::checksumMismatch(file.name);
        }
    }
    QFile::remove(finalPath);
    if (!QFile::rename(partPath, finalPath))
        throw ModelDownloadError::fileSystemError(fileSystemMessage(QStringLiteral("cannot rename"), partPath));
}

QCoro::Task<void> ModelDownloader::install(QString staging, QString target)
{
    // A folder already at the target is incomplete (a complete one is used as
    // it is); it is moved aside and removed only once the new one is in place.
    QString previous;
    if (QFileInfo::exists(target)) {
        previous = target + QStringLiteral(".old-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        if (!QDir().rename(target, previous))
            throw ModelDownloadError::fileSystemError(fileSystemMessage(QStringLiteral("cannot replace"), target));
    }
    if (!QDir().rename(staging, target)) {
        if (!previous.isEmpty())
            QDir().rename(previous, target);
        throw ModelDownloadError::fileSystemError(fileSystemMessage(QStringLiteral("cannot move into place"), target));
    }
    if (!previous.isEmpty()) {
        QFuture<bool> removal = QtConcurrent::run([previous] { return QDir(previous).removeRecursively(); });
        co_await removal;
    }
}

#include "ModelDownloader.moc"
