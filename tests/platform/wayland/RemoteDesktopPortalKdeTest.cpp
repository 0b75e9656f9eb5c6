// The paste keys through KDE Plasma's real desktop portal (xdg-desktop-portal
// with its KDE backend on Qt's Wayland platform) under a headless KWin, on a
// private session bus: the keyboard session of the RemoteDesktop portal, and
// a chord sent through it arriving in the rig's native Wayland text field.
// Plasma 5.27's backend starts a session for input alone without a dialog
// and has interface version 1 (no restore token); a backend that asks the
// user would leave this test waiting (it then fails on its safety net).
#include "DbusSession.h"
#include "HeadlessCompositor.h"
#include "RemoteDesktopPasteChordPoster.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr int kWaitMs = 30000; // a safety net only; every wait is for a condition
const QString kPortal = QStringLiteral("/usr/libexec/xdg-desktop-portal");

QString backendPath()
{
    for (const QString &path : {QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde"),
                                QStringLiteral("/usr/lib/aarch64-linux-gnu/libexec/xdg-desktop-portal-kde"),
                                QStringLiteral("/usr/libexec/xdg-desktop-portal-kde")}) {
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return {};
}

bool waitForName(const QDBusConnection &bus, const QString &name)
{
    return QTest::qWaitFor([&] { return bus.interface()->isServiceRegistered(name).value(); }, kWaitMs);
}

} // namespace

TEST(RemoteDesktopPortalKde, KeyboardSessionUnderKwinPastesIntoNativeField)
{
    if (!QFileInfo(kPortal).isExecutable() || backendPath().isEmpty())
        GTEST_SKIP() << "xdg-desktop-portal or xdg-desktop-portal-kde not installed; scripts/setup installs them";
    DbusSession bus;
    if (!bus.start())
        GTEST_SKIP() << "dbus-daemon is not available";
    HeadlessCompositor::Options options;
    options.busAddress = bus.address();
    HeadlessCompositor kwin(HeadlessCompositor::Kind::kwin, options);
    QString whyNot;
    if (!kwin.start(&whyNot))
        GTEST_SKIP() << whyNot.toStdString();

    // The portal's programs as Plasma runs them: on KWin, on the session's bus.
    QProcessEnvironment env = kwin.clientEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(bus.address()));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    for (const char *name : {"LD_PRELOAD", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        env.remove(QString::fromLatin1(name));
    QProcess backend;
    QProcess portal;
    for (QProcess *process : {&backend, &portal}) {
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
    }
    const QString connectionName = QStringLiteral("remote-desktop-kde");
    {
        QDBusConnection client = QDBusConnection::connectToBus(QString::fromUtf8(bus.address()), connectionName);
        backend.start(backendPath(), {});
        ASSERT_TRUE(waitForName(client, QStringLiteral("org.freedesktop.impl.portal.desktop.kde"))) << backend.readAll().constData();
        portal.start(kPortal, {});
        ASSERT_TRUE(waitForName(client, QStringLiteral("org.freedesktop.portal.Desktop"))) << portal.readAll().constData();

        auto field = kwin.startTextField(&whyNot);
        ASSERT_TRUE(field) << whyNot.toStdString();

        RemoteDesktopPasteChordPoster poster(client);
        QStringList tokens;
        poster.onRestoreToken = [&](const QString &token) { tokens << token; };
        poster.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return poster.state() != RemoteDesktopPasteChordPoster::State::starting; }, kWaitMs));
        ASSERT_EQ(poster.state(), RemoteDesktopPasteChordPoster::State::active) << backend.readAll().constData();
        EXPECT_EQ(poster.portalVersion(), 1u);
        EXPECT_TRUE(tokens.isEmpty()); // version 1 has none

        const QJsonObject entries{{QStringLiteral("text/plain"), QString::fromLatin1(QByteArray("through the portal").toBase64())}};
        field->send("set-clipboard " + QJsonDocument(entries).toJson(QJsonDocument::Compact));
        ASSERT_FALSE(field->waitForLine("clipboard-set", kWaitMs).isEmpty());
        EXPECT_EQ(poster.postPasteChord(IPasteChordPoster::Chord::controlV), IPasteChordPoster::Result::posted);
        EXPECT_EQ(field->waitForLine("key:Ctrl+V", kWaitMs), "key:Ctrl+V");
        EXPECT_EQ(field->waitForLine("text:", kWaitMs), "text:through the portal");
    }
    QDBusConnection::disconnectFromBus(connectionName);
    stopProcess(portal);
    stopProcess(backend);
}
