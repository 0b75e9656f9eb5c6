#pragma once

#include "AppError.h"
#include "ModelLocations.h"
#include "ModelRepository.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <optional>
#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// A private home for one test: data, config, home and documents folders in a
// temporary directory, and a model server address where nothing listens.
class ServiceSandbox {
public:
    ServiceSandbox()
    {
        qputenv("XDG_DATA_HOME", path(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", path(QStringLiteral("config")).toUtf8());
        qputenv("HOME", path(QStringLiteral("home")).toUtf8());
        qputenv("HF_ENDPOINT", QStringLiteral("http://127.0.0.1:%1").arg(closedPort()).toUtf8());
    }

    QString path(const QString &relative) const
    {
        const QString p = m_dir.filePath(relative);
        QDir().mkpath(p);
        return p;
    }

    // The model's folder in the download base and in the documents folder.
    static QString downloadedFolder(WhisperModel model)
    {
        return ModelLocations::downloadFolder(ModelLocations::downloadBase(), model);
    }
    QString documentsFolder(WhisperModel model) const
    {
        return path(QStringLiteral("home/Documents/huggingface/models/")) + ModelRepository::identifier(model)
            + QStringLiteral("/") + ModelLocations::folderName(model);
    }

    // A folder with the files a converted model has (contents are not real weights).
    static void writeModelFolder(const QString &folder)
    {
        QDir().mkpath(folder);
        write(folder + QStringLiteral("/model.bin"), "weights");
        write(folder + QStringLiteral("/config.json"), "{}");
        write(folder + QStringLiteral("/vocabulary.txt"), "a\n");
    }

    static void write(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        if (f.open(QIODevice::WriteOnly))
            f.write(bytes);
    }

    static quint16 closedPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }

private:
    QTemporaryDir m_dir;
};

// Runs an asynchronous operation to its end on the event loop and answers its
// failure, if any.
inline std::optional<AppError> runTask(const std::function<QCoro::Task<void>()> &start, int timeoutMs = 60000)
{
    struct State {
        bool done = false;
        std::optional<AppError> error;
    };
    auto state = std::make_shared<State>();
    // A plain event loop rather than QTest::qWaitFor, which sleeps between
    // rounds and would throttle the in-process server to a crawl.
    QEventLoop loop;
    auto wrap = [](QCoro::Task<void> task, std::shared_ptr<State> s, QPointer<QEventLoop> l) -> QCoro::Task<void> {
        try {
            co_await task;
        } catch (...) {
            s->error = AppError::fromCurrentException();
        }
        s->done = true;
        if (l)
            l->quit();
    };
    QCoro::Task<void> task = start();
    wrap(std::move(task), state, QPointer<QEventLoop>(&loop));
    if (!state->done) {
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!state->done)
        return AppError(QStringLiteral("Test"), QStringLiteral("timedOut"), std::nullopt, QStringLiteral("timed out"));
    return state->error;
}

template <typename T>
QCoro::Task<void> storeTaskResult(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
{
    T value = co_await task;
    *out = std::move(value);
}

// Like runTask, for an operation with a result.
template <typename T>
std::pair<std::optional<T>, std::optional<AppError>> runTaskFor(const std::function<QCoro::Task<T>()> &start,
                                                                 int timeoutMs = 60000)
{
    auto value = std::make_shared<std::optional<T>>();
    auto error = runTask(
        [&start, value]() -> QCoro::Task<void> {
            QCoro::Task<T> task = start();
            return storeTaskResult<T>(std::move(task), value);
        },
        timeoutMs);
    return {*value, error};
}
