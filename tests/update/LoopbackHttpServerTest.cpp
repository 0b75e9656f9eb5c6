#include "LoopbackHttpServer.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace {

struct Result {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
};

Result fetch(QNetworkAccessManager &nam, QNetworkRequest request, const QByteArray &verb = "GET",
             int timeoutMs = 20000)
{
    QNetworkReply *reply = verb == "HEAD" ? nam.head(request) : nam.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    Result r;
    EXPECT_TRUE(reply->isFinished());
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.error = reply->error();
    r.body = reply->readAll();
    r.headers = reply->rawHeaderPairs();
    reply->deleteLater();
    return r;
}

QByteArray pattern(qsizetype size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char('a' + (i * 7 + i / 251) % 26);
    return b;
}

class LoopbackHttpServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start()); }
    LoopbackHttpServer server;
    QNetworkAccessManager nam;
};

} // namespace

TEST_F(LoopbackHttpServerTest, RoutesAnswerAndUnknownPathsAre404)
{
    server.route("/hello", [](const LoopbackHttpServer::Request &r) {
        auto resp = LoopbackHttpServer::Response::text(201, "hi " + r.query);
        resp.headers.append({QByteArray("X-Test"), QByteArray("yes")});
        return resp;
    });
    Result ok = fetch(nam, QNetworkRequest(server.url("/hello?name=x")));
    EXPECT_EQ(ok.status, 201);
    EXPECT_EQ(ok.body, "hi name=x");
    EXPECT_EQ(ok.header("X-Test"), "yes");

    Result missing = fetch(nam, QNetworkRequest(server.url("/nothing")));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.error, QNetworkReply::ContentNotFoundError);

    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].path, "/hello");
    EXPECT_EQ(server.requestCount("/nothing"), 1);
}

TEST_F(LoopbackHttpServerTest, RangeRequestsOnStaticBodies)
{
    const QByteArray body = pattern(1000);
    server.serveStatic("/repo/resolve/main/model.bin", body);
    struct Case {
        QByteArray range;
        int status;
        QByteArray expected;
        QByteArray contentRange;
    } cases[] = {
        {"", 200, body, ""},
        {"bytes=400-", 206, body.mid(400), "bytes 400-999/1000"},
        {"bytes=10-19", 206, body.mid(10, 10), "bytes 10-19/1000"},
        {"bytes=990-5000", 206, body.mid(990), "bytes 990-999/1000"},
        {"bytes=1000-", 416, "", "bytes */1000"},
        {"items=1-2", 200, body, ""},
    };
    for (const auto &c : cases) {
        QNetworkRequest req(server.url("/repo/resolve/main/model.bin"));
        if (!c.range.isEmpty())
            req.setRawHeader("Range", c.range);
        Result r = fetch(nam, req);
        EXPECT_EQ(r.status, c.status) << c.range.constData();
        EXPECT_EQ(r.body, c.expected) << c.range.constData();
        EXPECT_EQ(r.header("Content-Range"), c.contentRange) << c.range.constData();
    }
}

TEST_F(LoopbackHttpServerTest, HeadCarriesLengthWithoutBody)
{
    server.serveStatic("/f", pattern(5000));
    Result r = fetch(nam, QNetworkRequest(server.url("/f")), "HEAD");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Length"), "5000");
    EXPECT_TRUE(r.body.isEmpty());
    EXPECT_EQ(server.requests().value(0).method, "HEAD");
}

TEST_F(LoopbackHttpServerTest, RedirectsAreFollowedByClients)
{
    server.serveStatic("/target", "landed");
    server.redirect("/moved", server.url("/target").toEncoded(), 301);
    server.redirect("/relative", "/target", 302);
    for (const char *path : {"/moved", "/relative"}) {
        Result r = fetch(nam, QNetworkRequest(server.url(path)));
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.body, "landed") << path;
    }
    EXPECT_EQ(server.requestCount("/target"), 2);
}

TEST_F(LoopbackHttpServerTest, LargeBodiesStreamIntactOverKeepAlive)
{
    const QByteArray big = pattern(12 * 1024 * 1024 + 13);
    server.serveStatic("/big", big);
    for (int i = 0; i < 2; ++i) {
        Result r = fetch(nam, QNetworkRequest(server.url("/big")));
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.body.size(), big.size());
        EXPECT_TRUE(r.body == big);
    }
}

TEST_F(LoopbackHttpServerTest, ManyConcurrentConnections)
{
    server.route("/echo", [](const LoopbackHttpServer::Request &r) {
        return LoopbackHttpServer::Response::text(200, r.query);
    });
    std::vector<std::unique_ptr<QNetworkAccessManager>> managers;
    QList<QNetworkReply *> replies;
    for (int i = 0; i < 24; ++i) {
        managers.push_back(std::make_unique<QNetworkAccessManager>());
        replies.append(managers.back()->get(QNetworkRequest(server.url(QStringLiteral("/echo?%1").arg(i)))));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return std::all_of(replies.begin(), replies.end(), [](QNetworkReply *r) { return r->isFinished(); });
    }, 20000));
    for (int i = 0; i < replies.size(); ++i) {
        EXPECT_EQ(replies[i]->readAll(), QByteArray::number(i));
        replies[i]->deleteLater();
    }
}

TEST_F(LoopbackHttpServerTest, BodyWithoutLengthEndsWithTheConnection)
{
    const QByteArray body = pattern(700000);
    server.route("/stream", [body](const LoopbackHttpServer::Request &) {
        auto r = LoopbackHttpServer::Response::text(200, body);
        r.sendLength = false;
        return r;
    });
    Result r = fetch(nam, QNetworkRequest(server.url("/stream")));
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.header("Content-Length").isEmpty());
    EXPECT_TRUE(r.body == body);
}

TEST_F(LoopbackHttpServerTest, CutBodyEndsInAnError)
{
    server.route("/cut", [](const LoopbackHttpServer::Request &) {
        auto r = LoopbackHttpServer::Response::text(200, pattern(300000));
        r.cutAfter = 100000;
        return r;
    });
    Result r = fetch(nam, QNetworkRequest(server.url("/cut")));
    // Qt sometimes finishes a reply whose connection closed mid-body without
    // an error; the short body against the announced length still shows the
    // cut (which is why the downloader checks sizes itself).
    EXPECT_EQ(r.header("Content-Length"), "300000");
    EXPECT_TRUE(r.error != QNetworkReply::NoError || r.body.size() < 300000);
    EXPECT_LE(r.body.size(), 100000);
}

// A lying server: the Content-Length it announces is what the client reads
// (or waits for), and an endless body goes on for as long as anyone reads.
TEST_F(LoopbackHttpServerTest, LyingLengthsAndEndlessBodies)
{
    const QByteArray body = pattern(1000);
    server.route("/short-length", [body](const auto &) {
        LoopbackHttpServer::Response r;
        r.body = body;
        r.announcedLength = 600;
        r.close = true;
        return r;
    });
    const Result cut = fetch(nam, QNetworkRequest(server.url("/short-length")));
    EXPECT_EQ(cut.header("Content-Length"), "600");
    EXPECT_EQ(cut.body, body.left(600));

    server.route("/long-length", [body](const auto &) {
        LoopbackHttpServer::Response r;
        r.body = body;
        r.announcedLength = 2LL * 1024 * 1024 * 1024;
        r.close = true;
        return r;
    });
    const Result missing = fetch(nam, QNetworkRequest(server.url("/long-length")));
    EXPECT_EQ(missing.header("Content-Length"), "2147483648");
    // The server closes after its 1000 bytes; Qt reports that as an error
    // or, now and then, as a silent short read (as in the cut-body test):
    // either way the client got no more than was sent.
    EXPECT_EQ(missing.body, body.left(missing.body.size())) << "the connection closed before the announced end";

    server.route("/endless", [body](const auto &) {
        LoopbackHttpServer::Response r;
        r.body = body;
        r.endless = true;
        r.sendLength = false;
        return r;
    });
    QNetworkReply *reply = nam.get(QNetworkRequest(server.url("/endless")));
    QByteArray received;
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [&] { received += reply->readAll(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() >= 5 * 1024 * 1024; }, 30000));
    EXPECT_FALSE(reply->isFinished());
    EXPECT_EQ(received.left(3000), body + body + body);
    reply->abort();
    reply->deleteLater();
}

TEST_F(LoopbackHttpServerTest, StalledBodyResumesOrIsCut)
{
    const QByteArray body = pattern(200000);
    server.route("/stall", [body](const LoopbackHttpServer::Request &) {
        auto r = LoopbackHttpServer::Response::text(200, body);
        r.stallAfter = 50000;
        return r;
    });
    // Released: the whole body arrives.
    QNetworkReply *reply = nam.get(QNetworkRequest(server.url("/stall")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.stalledCount() == 1 && reply->bytesAvailable() >= 50000; }, 10000));
    EXPECT_FALSE(reply->isFinished());
    server.releaseStalled();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError);
    EXPECT_TRUE(reply->readAll() == body);
    reply->deleteLater();

    // Cut: the client sees an interrupted transfer.
    reply = nam.get(QNetworkRequest(server.url("/stall")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.stalledCount() == 1; }, 10000));
    server.cutStalled();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
    EXPECT_NE(reply->error(), QNetworkReply::NoError);
    reply->deleteLater();
}

TEST_F(LoopbackHttpServerTest, DelayAndThrottleHoldTheAnswer)
{
    server.route("/slow", [](const LoopbackHttpServer::Request &) {
        auto r = LoopbackHttpServer::Response::text(200, pattern(4000));
        r.delayMs = 300;
        r.chunkBytes = 1000;
        r.chunkIntervalMs = 50;
        return r;
    });
    QNetworkReply *reply = nam.get(QNetworkRequest(server.url("/slow")));
    QTest::qWait(150);
    EXPECT_FALSE(reply->isFinished());
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
    EXPECT_EQ(reply->readAll(), pattern(4000));
    reply->deleteLater();
}

TEST_F(LoopbackHttpServerTest, StopClosesOpenConnections)
{
    server.route("/hang", [](const LoopbackHttpServer::Request &) {
        auto r = LoopbackHttpServer::Response::text(200, "late");
        r.delayMs = 60000;
        return r;
    });
    QNetworkReply *reply = nam.get(QNetworkRequest(server.url("/hang")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount("/hang") == 1; }, 10000));
    server.stop();
    EXPECT_FALSE(server.isListening());
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000));
    EXPECT_NE(reply->error(), QNetworkReply::NoError);
    reply->deleteLater();
}
