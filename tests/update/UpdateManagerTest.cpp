#include "AppSettings.h"
#include "DiagnosticsCapture.h"
#include "FakeUpdateUserDriver.h"
#include "LoopbackHttpServer.h"
#include "UpdateFeedFixtures.h"
#include "UpdateManager.h"
#include "Updater.h"
#include "UpdaterController.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Response = LoopbackHttpServer::Response;

class UpdateManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(dir.isValid());
    }

    UpdaterConfiguration config(const QString &path = QStringLiteral("/appcast.xml"))
    {
        UpdaterConfiguration c;
        c.feedUrl = server.url(path);
        c.currentVersion = QStringLiteral("1.9");
        c.settingsPath = dir.filePath(QStringLiteral("Wispel.conf"));
        c.timeoutMs = 5000;
        c.makeUserDriver = [this] { return std::make_unique<FakeUpdateUserDriver>(shown); };
        return c;
    }

    void serveFeed(const QList<QByteArray> &items)
    {
        server.serveStatic("/appcast.xml", feedDocument(items), "application/rss+xml");
    }

    // Runs one user-initiated check to its end (the date mirror included).
    static bool runCheck(UpdateManager &manager)
    {
        QSignalSpy dateSpy(&manager, &UpdateManager::lastUpdateCheckDateChanged);
        manager.checkForUpdates();
        return QTest::qWaitFor([&] {
            return !manager.updaterController()->updater()->sessionInProgress() && manager.canCheckForUpdates()
                && dateSpy.count() > 0;
        }, 10000);
    }

    static bool settle(UpdateManager &manager)
    {
        return QTest::qWaitFor([&] { return manager.canCheckForUpdates(); }, 5000);
    }

    LoopbackHttpServer server;
    QTemporaryDir dir;
    QStringList shown;
    DiagnosticsCapture diagnostics;
};

} // namespace

TEST_F(UpdateManagerTest, ComparesTheFeedWithTheRunningVersion)
{
    struct Case {
        QString feedVersion;
        QString expected;
    } cases[] = {
        {"1.10", "found 1.10 (current 1.9)"},
        {"1.9", "upToDate 1.9"},
        {"1.9.0", "upToDate 1.9"},
        {"1.8", "upToDate 1.9"},
        {"1.9-rc1", "upToDate 1.9"},
    };
    for (const auto &c : cases) {
        serveFeed({feedItem(c.feedVersion, "https://example.org/download")});
        shown.clear();
        UpdateManager manager(config());
        ASSERT_TRUE(settle(manager));
        ASSERT_TRUE(runCheck(manager)) << c.feedVersion.toStdString();
        EXPECT_EQ(shown, QStringList({"checking", c.expected})) << c.feedVersion.toStdString();
    }
    EXPECT_TRUE(diagnostics.lines().isEmpty()) << diagnostics.lines().join('\n').toStdString();
    const auto request = server.requestsFor("/appcast.xml").value(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("User-Agent"), "Wispel/1.9");
}

TEST_F(UpdateManagerTest, FailedChecksPrintTheLineAndStillFinishTheCycle)
{
    struct Case {
        const char *name;
        std::function<void(UpdaterConfiguration &)> arrange;
        QString caseName;
    } cases[] = {
        {"malformed XML",
         [&](UpdaterConfiguration &) { server.serveStatic("/appcast.xml", "<rss><channel><item>"); }, "malformedFeed"},
        {"404", [&](UpdaterConfiguration &) { server.removeRoute("/appcast.xml"); }, "httpStatus"},
        {"server error",
         [&](UpdaterConfiguration &) {
             server.route("/appcast.xml", [](const auto &) { return Response::text(503, "busy"); });
         },
         "httpStatus"},
        {"slow server",
         [&](UpdaterConfiguration &c) {
             c.timeoutMs = 300;
             server.route("/appcast.xml", [](const auto &) {
                 auto r = Response::text(200, feedDocument({}));
                 r.delayMs = 5000;
                 return r;
             });
         },
         "timedOut"},
        {"oversized feed",
         [&](UpdaterConfiguration &) {
             server.serveStatic("/appcast.xml", feedDocument({QByteArray(1024 * 1024, ' ')}));
         },
         "feedTooLarge"},
        {"oversized feed without a length",
         [&](UpdaterConfiguration &) {
             server.route("/appcast.xml", [](const auto &) {
                 auto r = Response::text(200, feedDocument({QByteArray(3 * 1024 * 1024, ' ')}));
                 r.sendLength = false;
                 return r;
             });
         },
         "feedTooLarge"},
        {"cut transfer",
         [&](UpdaterConfiguration &) {
             server.route("/appcast.xml", [](const auto &) {
                 auto r = Response::text(200, feedDocument({feedItem("2.0", "https://e.org")}));
                 r.cutAfter = 40;
                 return r;
             });
         },
         "networkFailure"},
        {"plain HTTP to another host",
         [&](UpdaterConfiguration &c) { c.feedUrl = QUrl("http://updates.example.org/appcast.xml"); }, "insecureFeed"},
        {"redirect to plain HTTP elsewhere",
         [&](UpdaterConfiguration &) { server.redirect("/appcast.xml", "http://updates.example.org/appcast.xml"); },
         "insecureFeed"},
        // Hostile or broken servers: each ends in an error within the limits.
        {"body longer than its Content-Length",
         [&](UpdaterConfiguration &) {
             server.route("/appcast.xml", [](const auto &) {
                 auto r = Response::text(200, feedDocument({feedItem("2.0", "https://e.org")}));
                 r.announcedLength = r.body.size() - 30;
                 return r;
             });
         },
         "malformedFeed"},
        {"body shorter than its Content-Length, then silence",
         [&](UpdaterConfiguration &c) {
             c.timeoutMs = 500;
             server.route("/appcast.xml", [](const auto &) {
                 auto r = Response::text(200, feedDocument({feedItem("2.0", "https://e.org")}));
                 r.announcedLength = r.body.size() + 100;
                 return r;
             });
         },
         "timedOut"},
        {"endless body",
         [&](UpdaterConfiguration &) {
             server.route("/appcast.xml", [](const auto &) {
                 auto r = Response::text(200, "<rss><channel>" + QByteArray(64 * 1024, ' '));
                 r.endless = true;
                 r.sendLength = false;
                 return r;
             });
         },
         "feedTooLarge"},
        {"stall after the headers",
         [&](UpdaterConfiguration &c) {
             c.timeoutMs = 500;
             server.route("/appcast.xml", [](const auto &) {
                 auto r = Response::text(200, feedDocument({}));
                 r.stallAfter = 0;
                 return r;
             });
         },
         "timedOut"},
        {"redirect loop", [&](UpdaterConfiguration &) { server.redirect("/appcast.xml", "/appcast.xml"); },
         "networkFailure"},
        {"30 redirects",
         [&](UpdaterConfiguration &) {
             server.redirect("/appcast.xml", "/hop/1");
             for (int i = 1; i < 30; ++i)
                 server.redirect(QStringLiteral("/hop/%1").arg(i), "/hop/" + QByteArray::number(i + 1));
             server.serveStatic("/hop/30", feedDocument({}));
         },
         "networkFailure"},
        {"2 GB Content-Length on a small feed",
         [&](UpdaterConfiguration &) {
             server.route("/appcast.xml", [](const auto &) {
                 auto r = Response::text(200, feedDocument({}));
                 r.announcedLength = 2LL * 1024 * 1024 * 1024;
                 return r;
             });
         },
         "feedTooLarge"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        serveFeed({feedItem("2.0", "https://example.org/download")});
        UpdaterConfiguration conf = config();
        c.arrange(conf);
        shown.clear();
        diagnostics.clear();
        UpdateManager manager(conf);
        ASSERT_TRUE(settle(manager));
        ASSERT_TRUE(runCheck(manager));
        EXPECT_EQ(shown, QStringList({"checking", "error " + c.caseName}));
        const QStringList lines = diagnostics.lines();
        ASSERT_EQ(lines.size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(lines[0].startsWith("[Updater] Update check failed: ")) << lines[0].toStdString();
        EXPECT_GT(lines[0].size(), QString("[Updater] Update check failed: ").size() + 5);
        EXPECT_TRUE(manager.lastUpdateCheckDate().has_value());
        EXPECT_TRUE(manager.canCheckForUpdates());
    }
}

TEST_F(UpdateManagerTest, CanCheckMirrorsTheUpdaterOnLaterTurnsOfTheLoop)
{
    server.route("/appcast.xml", [](const auto &) {
        auto r = Response::text(200, feedDocument({}));
        r.delayMs = 300;
        return r;
    });
    UpdateManager manager(config());
    QSignalSpy spy(&manager, &UpdateManager::canCheckForUpdatesChanged);
    Updater *updater = manager.updaterController()->updater();
    EXPECT_FALSE(updater->automaticallyChecksForUpdates());
    EXPECT_TRUE(updater->canCheckForUpdates());
    EXPECT_FALSE(manager.canCheckForUpdates()); // delivered on a following turn
    QCoreApplication::processEvents();
    EXPECT_TRUE(manager.canCheckForUpdates());
    EXPECT_EQ(spy.count(), 1);

    manager.checkForUpdates();
    EXPECT_FALSE(updater->canCheckForUpdates());
    EXPECT_TRUE(manager.canCheckForUpdates());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager.canCheckForUpdates(); }, 2000));
    manager.checkForUpdates(); // ignored while a check runs
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager.canCheckForUpdates(); }, 10000));
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(server.requestCount("/appcast.xml"), 1);
    EXPECT_EQ(shown, QStringList({"checking", "upToDate 1.9"}));
}

TEST_F(UpdateManagerTest, LastCheckDateAppearsOnlyAfterACycleOfThisProcess)
{
    const QDateTime earlier = QDateTime::currentDateTimeUtc().addDays(-3);
    {
        QSettings store(config().settingsPath, QSettings::IniFormat);
        store.setValue("whisperModel", "base");
        store.setValue("Updater/lastUpdateCheckDate", earlier.toString(Qt::ISODateWithMs));
    }
    server.route("/appcast.xml", [](const auto &) { return Response::text(500, "down"); });
    // The user's settings object stays open on the same file meanwhile.
    auto userSettings = std::make_unique<AppSettings>(config().settingsPath);

    UpdateManager manager(config());
    QSignalSpy spy(&manager, &UpdateManager::lastUpdateCheckDateChanged);
    ASSERT_TRUE(settle(manager));
    QTest::qWait(50);
    EXPECT_EQ(manager.updaterController()->updater()->lastUpdateCheckDate(), earlier);
    EXPECT_EQ(manager.lastUpdateCheckDate(), std::nullopt);
    EXPECT_FALSE(manager.lastUpdateCheckDateValue().isValid());

    const QDateTime before = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(runCheck(manager)); // a failed cycle
    ASSERT_TRUE(manager.lastUpdateCheckDate().has_value());
    EXPECT_GE(*manager.lastUpdateCheckDate(), before.addMSecs(-1));
    EXPECT_EQ(spy.count(), 1);

    // Kept across restarts, in its own group beside the user's settings.
    userSettings->setShowNotifications(false);
    userSettings.reset();
    QSettings store(config().settingsPath, QSettings::IniFormat);
    EXPECT_EQ(store.value("whisperModel").toString(), "base");
    EXPECT_EQ(store.value("showNotifications").toBool(), false);
    EXPECT_EQ(QDateTime::fromString(store.value("Updater/lastUpdateCheckDate").toString(), Qt::ISODateWithMs),
              *manager.lastUpdateCheckDate());
    UpdateManager restarted(config());
    EXPECT_EQ(restarted.updaterController()->updater()->lastUpdateCheckDate(), manager.lastUpdateCheckDate());
    EXPECT_EQ(restarted.lastUpdateCheckDate(), std::nullopt);
}

TEST_F(UpdateManagerTest, WithoutAnUpdaterNothingHappens)
{
    UpdaterConfiguration conf = config();
    conf.feedUrl = QUrl();
    UpdateManager manager(conf);
    EXPECT_EQ(manager.updaterController(), nullptr);
    manager.checkForUpdates();
    QTest::qWait(50);
    EXPECT_FALSE(manager.canCheckForUpdates());
    EXPECT_EQ(manager.lastUpdateCheckDate(), std::nullopt);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(diagnostics.lines().isEmpty());
}

TEST_F(UpdateManagerTest, DestroyedDuringACheckStaysQuiet)
{
    server.route("/appcast.xml", [](const auto &) {
        auto r = Response::text(200, feedDocument({}));
        r.delayMs = 400;
        return r;
    });
    {
        UpdateManager manager(config());
        manager.checkForUpdates();
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount("/appcast.xml") == 1; }, 5000));
    }
    QTest::qWait(600);
    EXPECT_EQ(shown, QStringList({"checking"}));
    EXPECT_TRUE(diagnostics.lines().isEmpty());
}
