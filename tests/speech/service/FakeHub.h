#pragma once

#include "LoopbackHttpServer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <gtest/gtest.h>
#include <functional>
#include <optional>

using Response = LoopbackHttpServer::Response;

inline QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(42);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A model server in the hub's shape for one repository: small files answered
// directly, the weights through a redirect to a storage path that carries
// X-Linked-Size and X-Linked-Etag, and 404 for anything else.
class FakeHub {
public:
    explicit FakeHub(const QString &repository) : m_repository(repository)
    {
        EXPECT_TRUE(server.start());
        qputenv("HF_ENDPOINT", server.url(QString()).toString().toUtf8());
    }

    QString resolvePath(const QString &file) const
    {
        return QLatin1Char('/') + m_repository + QStringLiteral("/resolve/main/") + file;
    }
    static QString storagePath(const QString &file) { return QStringLiteral("/storage/") + file; }

    void serveSmall(const QString &file, const QByteArray &body) { server.serveStatic(resolvePath(file), body); }

    // `linkedSize` and `linkedSha` default to the body's own.
    void serveLarge(const QString &file, const QByteArray &body, std::optional<qint64> linkedSize = std::nullopt,
                    std::optional<QByteArray> linkedSha = std::nullopt)
    {
        const QByteArray size = QByteArray::number(linkedSize.value_or(body.size()));
        const QByteArray sha = linkedSha.value_or(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
        const QByteArray location = storagePath(file).toUtf8();
        server.route(resolvePath(file), [=](const LoopbackHttpServer::Request &) {
            Response r = Response::redirect(location, 302);
            r.headers.append({"X-Linked-Size", size});
            r.headers.append({"X-Linked-Etag", '"' + sha + '"'});
            return r;
        });
        server.route(storagePath(file), [this, body](const LoopbackHttpServer::Request &request) {
            Response r;
            r.body = body;
            if (request.method == "GET" && storageAnswer)
                storageAnswer(r);
            return r;
        });
    }

    // A whole tiny.en-shaped model.
    void serveModel()
    {
        serveLarge(QStringLiteral("model.bin"), weights);
        serveSmall(QStringLiteral("config.json"), config);
        serveSmall(QStringLiteral("vocabulary.txt"), vocabulary);
    }

    // Every file of a model folder on disk: the weights as a large file.
    void serveFolder(const QString &folder)
    {
        const QStringList names{QStringLiteral("config.json"), QStringLiteral("tokenizer.json"),
                                QStringLiteral("vocabulary.txt"), QStringLiteral("vocabulary.json"),
                                QStringLiteral("preprocessor_config.json")};
        for (const QString &name : names) {
            if (QFile::exists(folder + QLatin1Char('/') + name))
                serveSmall(name, readFile(folder + QLatin1Char('/') + name));
        }
        serveLarge(QStringLiteral("model.bin"), readFile(folder + QStringLiteral("/model.bin")));
    }

    QList<LoopbackHttpServer::Request> gets(const QString &path) const
    {
        QList<LoopbackHttpServer::Request> list;
        for (const auto &request : server.requestsFor(path))
            if (request.method == "GET")
                list << request;
        return list;
    }

    LoopbackHttpServer server;
    // Adjusts the storage answers to GET (cut, throttle, fail).
    std::function<void(Response &)> storageAnswer;
    const QByteArray weights = randomBytes(600 * 1024);
    const QByteArray config = R"({"suppress_ids": []})";
    const QByteArray vocabulary = "!\n\"\n#\n";

private:
    QString m_repository;
};

