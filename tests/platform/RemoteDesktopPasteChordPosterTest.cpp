#include "DbusSession.h"
#include "DiagnosticsCapture.h"
#include "FakeDesktopPortal.h"
#include "LinuxPasteChordPoster.h"
#include "RemoteDesktopPasteChordPoster.h"

#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

// The paste keys through the desktop portal's RemoteDesktop session, against
// a fake portal on a private bus: the consent dialog of a real desktop cannot
// be answered headless, so the fake stands for the user's answer. What is
// asked of the portal, in which order, what becomes of the restore token,
// and which key codes a chord sends.

namespace {

constexpr int kWaitMs = 20000; // a safety net only; every wait is for a condition

struct Fixture {
    DbusSession bus;
    std::unique_ptr<FakeDesktopPortal> portal;
    std::unique_ptr<RemoteDesktopPasteChordPoster> poster;
    QStringList tokens; // handed to onRestoreToken, in order
    const QString connectionName = QStringLiteral("remote-desktop-client");

    ~Fixture()
    {
        poster.reset();
        portal.reset();
        QDBusConnection::disconnectFromBus(connectionName);
    }

    bool start(FakeDesktopPortal::Options options)
    {
        if (!bus.start())
            return false;
        options.remoteDesktop = true;
        portal = std::make_unique<FakeDesktopPortal>(options);
        if (!portal->start(QString::fromUtf8(bus.address())))
            return false;
        poster = std::make_unique<RemoteDesktopPasteChordPoster>(
            QDBusConnection::connectToBus(QString::fromUtf8(bus.address()), connectionName));
        poster->onRestoreToken = [this](const QString &token) { tokens << token; };
        return true;
    }

    // Starts the session and waits until it is active or has given up.
    void startSession(const QString &restoreToken = {})
    {
        poster->start(restoreToken);
        (void)QTest::qWaitFor([this] { return poster->state() != RemoteDesktopPasteChordPoster::State::starting; }, kWaitMs);
    }
};

QStringList codes(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *c : list)
        out << QString::fromLatin1(c);
    return out;
}

} // namespace

TEST(RemoteDesktopPasteChordPoster, KeyboardSessionAndRestoreTokenByPortalVersion)
{
    struct Case {
        const char *name;
        uint version;
        const char *storedToken;
        bool expectPersist;
        bool expectRestoreToken;
        QStringList expectTokens;
    } cases[] = {
        {"version 1: no persistence, no token", 1, "old", false, false, {}},
        {"version 2, first start: persistent, new token kept", 2, "", true, false, {QStringLiteral("restore-token-1")}},
        {"version 2, later start: the kept token is offered", 2, "old", true, true, {QStringLiteral("restore-token-1")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        FakeDesktopPortal::Options options;
        options.remoteDesktopVersion = c.version;
        if (!f.start(options))
            GTEST_SKIP() << "dbus-daemon is not available";
        f.startSession(QString::fromLatin1(c.storedToken));
        ASSERT_EQ(f.poster->state(), RemoteDesktopPasteChordPoster::State::active);
        EXPECT_EQ(f.portal->calls(), codes({"Registry.Register", "Properties.Get", "RemoteDesktop.CreateSession",
                                            "RemoteDesktop.SelectDevices", "RemoteDesktop.Start"}));
        const QVariantMap selected = f.portal->selectedDevices();
        EXPECT_EQ(selected.value(QStringLiteral("types")).toUInt(), 1u); // the keyboard only
        EXPECT_EQ(selected.contains(QStringLiteral("persist_mode")), c.expectPersist);
        if (c.expectPersist) {
            EXPECT_EQ(selected.value(QStringLiteral("persist_mode")).toUInt(), 2u);
        }
        EXPECT_EQ(selected.value(QStringLiteral("restore_token")).toString(),
                  c.expectRestoreToken ? QString::fromLatin1(c.storedToken) : QString());
        EXPECT_EQ(f.tokens, c.expectTokens);
        // Every request answered on the path the client could predict.
        for (const QString &path : f.portal->requestPaths()) {
            EXPECT_TRUE(path.contains(QStringLiteral("/wispel_"))) << path.toStdString();
        }
    }
}

TEST(RemoteDesktopPasteChordPoster, ChordsBecomeKeycodesOfTheSession)
{
    // The "v" key comes from the configured layout: a US one here.
    const QByteArray layout = qgetenv("XKB_DEFAULT_LAYOUT");
    qputenv("XKB_DEFAULT_LAYOUT", "us");
    Fixture f;
    const bool started = f.start({});
    qputenv("XKB_DEFAULT_LAYOUT", layout);
    if (!started)
        GTEST_SKIP() << "dbus-daemon is not available";
    f.startSession();
    ASSERT_EQ(f.poster->state(), RemoteDesktopPasteChordPoster::State::active);

    using Chord = IPasteChordPoster::Chord;
    const QString v = QString::number(KEY_V);
    const struct {
        Chord chord;
        QStringList keys;
    } cases[] = {
        {Chord::controlV, {QStringLiteral("29+"), v + '+', v + '-', QStringLiteral("29-")}},
        {Chord::controlShiftV,
         {QStringLiteral("29+"), QStringLiteral("42+"), v + '+', v + '-', QStringLiteral("42-"), QStringLiteral("29-")}},
        {Chord::shiftInsert, {QStringLiteral("42+"), QStringLiteral("110+"), QStringLiteral("110-"), QStringLiteral("42-")}},
    };
    QStringList expected;
    for (const auto &c : cases) {
        EXPECT_EQ(f.poster->postPasteChord(c.chord), IPasteChordPoster::Result::posted);
        expected << c.keys;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.portal->keycodes().size() >= expected.size(); }, kWaitMs));
    EXPECT_EQ(f.portal->keycodes(), expected);
    for (const QString &session : f.portal->keycodeSessions()) {
        EXPECT_EQ(session, f.portal->sessionPath());
    }
}

TEST(RemoteDesktopPasteChordPoster, NoSessionMeansNoKeys)
{
    struct Case {
        const char *name;
        uint startResponse;
        uint grantedDevices;
    } cases[] = {
        {"the user refuses", 1, 1},
        {"the dialog ends otherwise", 2, 1},
        {"granted without the keyboard", 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DiagnosticsCapture diagnostics;
        Fixture f;
        FakeDesktopPortal::Options options;
        options.startResponse = c.startResponse;
        options.grantedDevices = c.grantedDevices;
        if (!f.start(options))
            GTEST_SKIP() << "dbus-daemon is not available";
        f.startSession();
        EXPECT_EQ(f.poster->state(), RemoteDesktopPasteChordPoster::State::stopped);
        EXPECT_EQ(f.poster->postPasteChord(IPasteChordPoster::Chord::controlV), IPasteChordPoster::Result::noEventSource);
        EXPECT_TRUE(f.tokens.isEmpty());
        EXPECT_TRUE(diagnostics.lines().join('\n').contains(QStringLiteral("[RemoteDesktopPortal] No keyboard session: ")))
            << diagnostics.lines().join('\n').toStdString();
    }
}

TEST(RemoteDesktopPasteChordPoster, SessionTheDesktopEndsStopsTheKeys)
{
    {
        Fixture f;
        if (!f.start({}))
            GTEST_SKIP() << "dbus-daemon is not available";
        f.startSession();
        ASSERT_EQ(f.poster->state(), RemoteDesktopPasteChordPoster::State::active);
        f.portal->closeSession();
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.poster->state() == RemoteDesktopPasteChordPoster::State::stopped; }, kWaitMs));
        EXPECT_EQ(f.poster->postPasteChord(IPasteChordPoster::Chord::controlV), IPasteChordPoster::Result::noEventSource);
    }

    // The portal leaving the bus ends a session too.
    Fixture g;
    ASSERT_TRUE(g.start({}));
    g.startSession();
    ASSERT_EQ(g.poster->state(), RemoteDesktopPasteChordPoster::State::active);
    g.portal->quit();
    EXPECT_TRUE(QTest::qWaitFor([&] { return g.poster->state() == RemoteDesktopPasteChordPoster::State::stopped; }, kWaitMs));
}

TEST(LinuxPasteChordPoster, PathOrderOfTheSession)
{
    using Offers = LinuxPasteChordPoster::SessionOffers;
    const struct {
        Offers offers;
        DeliveryPath path;
    } cases[] = {
        {{true, true, true, true}, DeliveryPath::xtest},
        {{false, true, true, true}, DeliveryPath::virtualKeyboard},
        {{false, false, true, true}, DeliveryPath::uinput},
        {{false, false, false, true}, DeliveryPath::remoteDesktopPortal},
        {{false, false, false, false}, DeliveryPath::clipboardOnly},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(LinuxPasteChordPoster::choosePath(c.offers), c.path) << int(c.path);
    }
}
