#include "DbusSession.h"
#include "DiagnosticsCapture.h"
#include "FakeDesktopPortal.h"
#include "GlobalShortcutsPortal.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QSignalSpy>
#include <QThread>
#include <QtTest/QTest>
#include <gtest/gtest.h>

// The desktop's global-shortcuts trigger against a fake portal on a private
// bus: what it asks the portal, in which order, and which of the portal's
// signals become key presses.

namespace {

constexpr int kWaitMs = 20000; // a safety net only; every wait is for a condition

struct Fixture {
    DbusSession bus;
    std::unique_ptr<FakeDesktopPortal> portal;
    std::unique_ptr<GlobalShortcutsPortal> client;
    QStringList connections;
    int downs = 0, ups = 0, stops = 0;
    QStringList order; // "down", "up", "stopped" as they came

    ~Fixture()
    {
        client.reset();
        portal.reset();
        for (const QString &name : connections)
            QDBusConnection::disconnectFromBus(name);
    }

    QDBusConnection connect(const QString &name)
    {
        connections << name;
        return QDBusConnection::connectToBus(QString::fromUtf8(bus.address()), name);
    }

    // The bus, the fake portal (unless `withPortal` is false) and the client.
    bool start(FakeDesktopPortal::Options options = {}, bool withPortal = true)
    {
        if (!bus.start())
            return false;
        if (withPortal) {
            portal = std::make_unique<FakeDesktopPortal>(options);
            if (!portal->start(QString::fromUtf8(bus.address())))
                return false;
        }
        client = std::make_unique<GlobalShortcutsPortal>(connect(QStringLiteral("portal-client")));
        client->onKeyDown = [this] { ++downs, order << QStringLiteral("down"); };
        client->onKeyUp = [this] { ++ups, order << QStringLiteral("up"); };
        client->onStopped = [this] { ++stops, order << QStringLiteral("stopped"); };
        return true;
    }

    // Starts monitoring and waits until the client is active or has given up.
    void startMonitoring()
    {
        client->startMonitoring();
        (void)QTest::qWaitFor([this] { return client->state() != GlobalShortcutsPortal::State::starting; }, kWaitMs);
    }

    // Lets every signal the portal sent so far reach the client: a trigger
    // change sent after them arrives after them.
    void settle()
    {
        static int round = 0;
        const QString marker = QStringLiteral("marker %1").arg(++round);
        portal->sendShortcutsChanged(marker);
        ASSERT_TRUE(QTest::qWaitFor([&] { return client->triggerDescription() == marker; }, kWaitMs));
    }
};

#define SKIP_WITHOUT_BUS(f)                                                                                              \
    do {                                                                                                                 \
        if (!(f)) {                                                                                                      \
            GTEST_SKIP() << "dbus-daemon is not available";                                                              \
        }                                                                                                                \
    } while (false)

} // namespace

TEST(GlobalShortcutsPortal, AvailabilityFollowsWhatTheBusOffers)
{
    struct Case {
        const char *name;
        bool portal;
        bool globalShortcuts;
        uint version;
        bool available;
    };
    const Case cases[] = {
        {"no portal on the bus", false, false, 0, false},
        {"portal without GlobalShortcuts", true, false, 0, false},
        {"GlobalShortcuts version 1", true, true, 1, true},
        {"GlobalShortcuts version 2", true, true, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        FakeDesktopPortal::Options options;
        options.globalShortcuts = c.globalShortcuts;
        options.version = c.version;
        SKIP_WITHOUT_BUS(f.start(options, c.portal));
        QSignalSpy checked(f.client.get(), &GlobalShortcutsPortal::availabilityChecked);
        f.client->checkAvailability();
        ASSERT_TRUE(checked.wait(kWaitMs));
        EXPECT_EQ(checked.first().first().toBool(), c.available);
        EXPECT_EQ(f.client->portalVersion(), c.version);
        EXPECT_FALSE(f.client->isMonitoring());
        if (c.portal) { // the application id goes first, before any other portal call
            EXPECT_EQ(f.portal->calls().value(0), QStringLiteral("Registry.Register"));
        }
    }
}

TEST(GlobalShortcutsPortal, StartRegistersOpensASessionAndBindsOnlyWhatIsMissing)
{
    struct Case {
        const char *name;
        bool registry;
        QString boundTrigger; // empty: not bound yet
        bool responseBeforeReply;
        QStringList calls;
        QString trigger;
    };
    const QStringList withBind{"Registry.Register", "Properties.Get", "GlobalShortcuts.CreateSession",
                               "GlobalShortcuts.ListShortcuts", "GlobalShortcuts.BindShortcuts"};
    const QStringList withoutBind = withBind.mid(0, 4);
    const Case cases[] = {
        // The Response of each request arrives before the call's reply: only a
        // client that subscribed beforehand sees it.
        {"registry, nothing bound yet", true, {}, true, withBind, "Ctrl+Alt+Space"},
        {"no registry, nothing bound yet", false, {}, true, withBind, "Ctrl+Alt+Space"},
        {"already bound by the desktop", true, QStringLiteral("Meta+D"), true, withoutBind, "Meta+D"},
        {"Response after the reply", true, {}, false, withBind, "Ctrl+Alt+Space"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        FakeDesktopPortal::Options options;
        options.registry = c.registry;
        options.alreadyBound = !c.boundTrigger.isEmpty();
        options.boundTrigger = c.boundTrigger;
        options.responseBeforeReply = c.responseBeforeReply;
        SKIP_WITHOUT_BUS(f.start(options));
        DiagnosticsCapture lines;
        QSignalSpy triggerChanged(f.client.get(), &GlobalShortcutsPortal::triggerDescriptionChanged);
        f.startMonitoring();

        ASSERT_EQ(f.client->state(), GlobalShortcutsPortal::State::active) << f.client->lastError().value_or(AppError::cancellation()).text().toStdString();
        EXPECT_EQ(f.portal->calls(), c.calls);
        EXPECT_EQ(f.client->isRegistered(), c.registry);
        EXPECT_EQ(f.portal->registeredAppId(), c.registry ? QStringLiteral("app.wispel.Wispel") : QString());
        EXPECT_EQ(f.client->triggerDescription(), c.trigger);
        EXPECT_EQ(triggerChanged.count(), 1);
        EXPECT_EQ(f.client->sessionHandle(), f.portal->sessionPath());
        EXPECT_EQ(f.stops, 0);
        EXPECT_TRUE(lines.lines().contains(QStringLiteral("[GlobalShortcutsPortal] Started monitoring (desktop shortcut: %1)").arg(c.trigger)));
        if (c.boundTrigger.isEmpty()) {
            const QVariantMap bound = f.portal->boundProperties();
            EXPECT_EQ(bound.value(QStringLiteral("description")).toString(), QStringLiteral("Push to talk (hold)"));
            EXPECT_EQ(bound.value(QStringLiteral("preferred_trigger")).toString(), QStringLiteral("CTRL+ALT+space"));
        }
        // Every request path is the one predicted from our unique name.
        QString sender = f.client->sessionHandle().section(QLatin1Char('/'), -2, -2);
        for (const QString &path : f.portal->requestPaths())
            EXPECT_TRUE(path.startsWith(QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/')))
                << path.toStdString();

        // Started twice: nothing more is asked.
        const qsizetype asked = f.portal->calls().size();
        f.client->startMonitoring();
        f.settle();
        EXPECT_EQ(f.portal->calls().size(), asked + 0);
    }
}

TEST(GlobalShortcutsPortal, ARefusedOrFailedStepIsAClearFailure)
{
    struct Case {
        const char *name;
        uint createResponse, listResponse, bindResponse;
        QString error;
        QString createError = {};
    };
    const Case cases[] = {
        {"session call refused", 0, 0, 0, "requestFailed(CreateSession: org.freedesktop.portal.Error.NotAllowed)",
         "org.freedesktop.portal.Error.NotAllowed"},
        {"session refused", 2, 0, 0, "requestFailed(CreateSession: response 2)"},
        {"listing ended", 0, 2, 0, "requestFailed(ListShortcuts: response 2)"},
        {"dialog cancelled by the user", 0, 0, 1, "cancelledByUser"},
        {"binding ended another way", 0, 0, 2, "requestFailed(BindShortcuts: response 2)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        FakeDesktopPortal::Options options;
        options.createSessionResponse = c.createResponse;
        options.listShortcutsResponse = c.listResponse;
        options.bindShortcutsResponse = c.bindResponse;
        options.createSessionError = c.createError;
        SKIP_WITHOUT_BUS(f.start(options));
        DiagnosticsCapture lines;
        f.startMonitoring();
        EXPECT_EQ(f.client->state(), GlobalShortcutsPortal::State::stopped);
        ASSERT_TRUE(f.client->lastError().has_value());
        EXPECT_EQ(f.client->lastError()->text(), c.error);
        EXPECT_FALSE(f.client->lastError()->description().isEmpty());
        EXPECT_EQ(f.stops, 1);
        EXPECT_TRUE(lines.lines().contains(QStringLiteral("[GlobalShortcutsPortal] Failed: ") + c.error));
        // A session that was opened is closed again.
        if (c.createResponse == 0 && c.createError.isEmpty()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return f.portal->calls().contains(QStringLiteral("Session.Close")); }, kWaitMs));
        }
        // A later try starts afresh.
        f.client->startMonitoring();
        EXPECT_EQ(f.client->state(), GlobalShortcutsPortal::State::starting);
        EXPECT_FALSE(f.client->lastError().has_value());
    }
}

TEST(GlobalShortcutsPortal, NoPortalIsReportedAsUnavailable)
{
    for (bool portalPresent : {false, true}) {
        SCOPED_TRACE(portalPresent ? "portal without GlobalShortcuts" : "no portal");
        Fixture f;
        FakeDesktopPortal::Options options;
        options.globalShortcuts = false;
        SKIP_WITHOUT_BUS(f.start(options, portalPresent));
        f.startMonitoring();
        EXPECT_EQ(f.client->state(), GlobalShortcutsPortal::State::stopped);
        ASSERT_TRUE(f.client->lastError().has_value());
        EXPECT_EQ(f.client->lastError()->caseName(), QStringLiteral("portalUnavailable"));
        EXPECT_EQ(f.stops, 1);
    }
}

TEST(GlobalShortcutsPortal, OnlyOurShortcutInOurSessionFromThePortalPresses)
{
    enum Event { activated, deactivated, otherId, otherSession, impostorActivated, impostorDeactivated };
    struct Case {
        const char *name;
        std::vector<Event> events;
        int downs, ups;
    };
    const Case cases[] = {
        {"press and release", {activated, deactivated}, 1, 1},
        {"a repeated Activated is one press", {activated, activated, deactivated, deactivated}, 1, 1},
        {"release without press", {deactivated}, 0, 0},
        {"another shortcut id", {otherId}, 0, 0},
        {"another session", {otherSession}, 0, 0},
        {"another sender", {impostorActivated}, 0, 0},
        {"another sender cannot release a hold", {activated, impostorDeactivated}, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        SKIP_WITHOUT_BUS(f.start());
        f.startMonitoring();
        ASSERT_EQ(f.client->state(), GlobalShortcutsPortal::State::active);
        QDBusConnection impostor = f.connect(QStringLiteral("impostor"));
        auto impostorSends = [&](const QString &name) {
            QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                             QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), name);
            signal << QVariant::fromValue(QDBusObjectPath(f.client->sessionHandle())) << QStringLiteral("pushToTalk")
                   << quint64(1) << QVariantMap();
            impostor.send(signal);
            // A call to the bus returns after the bus has routed our signal, so
            // the portal's next signal reaches the client after it.
            impostor.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop"));
        };
        DiagnosticsCapture lines;
        for (Event e : c.events) {
            switch (e) {
            case activated: f.portal->sendActivated(); break;
            case deactivated: f.portal->sendDeactivated(); break;
            case otherId: f.portal->sendActivated(QStringLiteral("somethingElse")); break;
            case otherSession:
                f.portal->sendActivated(QStringLiteral("pushToTalk"), QStringLiteral("/org/freedesktop/portal/desktop/session/1_99/x"));
                break;
            case impostorActivated: impostorSends(QStringLiteral("Activated")); break;
            case impostorDeactivated: impostorSends(QStringLiteral("Deactivated")); break;
            }
        }
        f.settle();
        EXPECT_EQ(f.downs, c.downs);
        EXPECT_EQ(f.ups, c.ups);
        EXPECT_EQ(f.client->isKeyHeld(), c.downs > c.ups);
        EXPECT_EQ(lines.lines().count(QStringLiteral("[GlobalShortcutsPortal] Shortcut DOWN")), c.downs);
        EXPECT_EQ(lines.lines().count(QStringLiteral("[GlobalShortcutsPortal] Shortcut UP")), c.ups);
    }
}

TEST(GlobalShortcutsPortal, ShortcutsChangedUpdatesTheTriggerForOurSessionOnly)
{
    Fixture f;
    SKIP_WITHOUT_BUS(f.start());
    f.startMonitoring();
    ASSERT_EQ(f.client->state(), GlobalShortcutsPortal::State::active);
    QSignalSpy changed(f.client.get(), &GlobalShortcutsPortal::triggerDescriptionChanged);
    DiagnosticsCapture lines;

    f.portal->sendShortcutsChanged(QStringLiteral("Meta+F9"), QStringLiteral("/org/freedesktop/portal/desktop/session/1_99/x"));
    f.portal->sendShortcutsChanged(QStringLiteral("Ctrl+Shift+H"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.client->triggerDescription() == QStringLiteral("Ctrl+Shift+H"); }, kWaitMs));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(lines.lines().contains(QStringLiteral("[GlobalShortcutsPortal] Desktop shortcut changed: Ctrl+Shift+H")));
    // The user cleared the trigger.
    f.portal->sendShortcutsChanged(QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.client->triggerDescription().isEmpty(); }, kWaitMs));
    EXPECT_EQ(f.client->state(), GlobalShortcutsPortal::State::active);
}

TEST(GlobalShortcutsPortal, ASessionEndedByTheDesktopIsReportedAsStopped)
{
    struct Case {
        const char *name;
        bool portalQuits; // else the desktop closes the session
        bool held;
        QStringList order;
    };
    const Case cases[] = {
        {"session closed", false, false, {"stopped"}},
        {"session closed during a hold releases it first", false, true, {"down", "up", "stopped"}},
        {"portal quits", true, false, {"stopped"}},
        {"portal quits during a hold", true, true, {"down", "up", "stopped"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        SKIP_WITHOUT_BUS(f.start());
        f.startMonitoring();
        ASSERT_EQ(f.client->state(), GlobalShortcutsPortal::State::active);
        if (c.held) {
            f.portal->sendActivated();
            ASSERT_TRUE(QTest::qWaitFor([&] { return f.downs == 1; }, kWaitMs));
        }
        QSignalSpy stateChanged(f.client.get(), &GlobalShortcutsPortal::stateChanged);
        DiagnosticsCapture lines;
        if (c.portalQuits)
            f.portal->quit();
        else
            f.portal->closeSession();
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.stops == 1; }, kWaitMs));
        EXPECT_EQ(f.order, c.order);
        EXPECT_FALSE(f.client->isMonitoring());
        EXPECT_FALSE(f.client->isKeyHeld());
        EXPECT_EQ(stateChanged.count(), 1);
        ASSERT_TRUE(f.client->lastError().has_value());
        EXPECT_EQ(f.client->lastError()->caseName(), QStringLiteral("sessionClosed"));
        EXPECT_TRUE(f.client->sessionHandle().isEmpty());
        if (!c.portalQuits) {
            EXPECT_TRUE(lines.lines().contains(QStringLiteral("[GlobalShortcutsPortal] Session closed by the desktop")));
        }
    }
}

TEST(GlobalShortcutsPortal, StopClosesTheSessionWithoutAReleaseAndARestartOpensANewOne)
{
    Fixture f;
    SKIP_WITHOUT_BUS(f.start());
    f.startMonitoring();
    ASSERT_EQ(f.client->state(), GlobalShortcutsPortal::State::active);
    f.portal->sendActivated();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.downs == 1; }, kWaitMs));
    const QString firstSession = f.client->sessionHandle();

    DiagnosticsCapture lines;
    f.client->stopMonitoring();
    EXPECT_FALSE(f.client->isMonitoring());
    EXPECT_FALSE(f.client->isKeyHeld());
    EXPECT_EQ(f.ups, 0);
    EXPECT_EQ(f.stops, 0); // stopped on request: not reported as an ending
    EXPECT_EQ(lines.lines(), QStringList{QStringLiteral("[GlobalShortcutsPortal] Stopped monitoring")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.portal->calls().contains(QStringLiteral("Session.Close")); }, kWaitMs));

    // Restart: a new session; the old one's signals no longer count, even if the
    // desktop still sends them.
    f.client->startMonitoring();
    (void)QTest::qWaitFor([&] { return f.client->state() != GlobalShortcutsPortal::State::starting; }, kWaitMs);
    ASSERT_EQ(f.client->state(), GlobalShortcutsPortal::State::active);
    EXPECT_NE(f.client->sessionHandle(), firstSession);
    f.portal->sendActivated(QStringLiteral("pushToTalk"), firstSession);
    f.portal->sendActivated();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.downs == 2; }, kWaitMs));
    f.settle();
    EXPECT_EQ(f.downs, 2);

    // Stopping twice still prints its line each time.
    lines.clear();
    f.client->stopMonitoring();
    f.client->stopMonitoring();
    EXPECT_EQ(lines.lines().count(QStringLiteral("[GlobalShortcutsPortal] Stopped monitoring")), 2);
}

TEST(GlobalShortcutsPortal, StopWhileTheDesktopsDialogIsOpenEndsTheRequest)
{
    // A Response that comes after the stop (the user answers the dialog late)
    // starts nothing.
    Fixture f;
    FakeDesktopPortal::Options options;
    options.responseBeforeReply = false;
    SKIP_WITHOUT_BUS(f.start(options));
    f.client->startMonitoring();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.portal->calls().contains(QStringLiteral("GlobalShortcuts.CreateSession")); }, kWaitMs));
    f.client->stopMonitoring();
    // Whatever was still on its way is processed; the client stays stopped.
    QTest::qWait(0);
    f.client->checkAvailability();
    QSignalSpy checked(f.client.get(), &GlobalShortcutsPortal::availabilityChecked);
    ASSERT_TRUE(checked.wait(kWaitMs));
    EXPECT_EQ(f.client->state(), GlobalShortcutsPortal::State::stopped);
    EXPECT_FALSE(f.portal->calls().contains(QStringLiteral("GlobalShortcuts.ListShortcuts")));
    EXPECT_EQ(f.stops, 0);
}

TEST(GlobalShortcutsPortal, ConfigureShortcutsNeedsAnActiveSessionAndVersionTwo)
{
    for (uint version : {1u, 2u}) {
        SCOPED_TRACE(version);
        Fixture f;
        FakeDesktopPortal::Options options;
        options.version = version;
        SKIP_WITHOUT_BUS(f.start(options));
        EXPECT_FALSE(f.client->configureShortcuts()); // no session yet
        f.startMonitoring();
        ASSERT_EQ(f.client->state(), GlobalShortcutsPortal::State::active);
        EXPECT_EQ(f.client->configureShortcuts(), version >= 2);
        if (version >= 2) {
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return f.portal->calls().contains(QStringLiteral("GlobalShortcuts.ConfigureShortcuts")); }, kWaitMs));
        }
    }
}

TEST(GlobalShortcutsPortal, StartFromAWorkerThreadRunsOnTheOwnersThread)
{
    Fixture f;
    SKIP_WITHOUT_BUS(f.start());
    std::unique_ptr<QThread> worker(QThread::create([&] { f.client->startMonitoring(); }));
    worker->start();
    worker->wait();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.client->state() == GlobalShortcutsPortal::State::active; }, kWaitMs));
    f.portal->sendActivated();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.downs == 1; }, kWaitMs));
}
