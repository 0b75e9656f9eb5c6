#include "DbusSession.h"
#include "GlobalShortcutsPortal.h"
#include "KdePortalStack.h"

#include <QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

// The global-shortcuts trigger against KDE Plasma's real portal (Debian 12:
// xdg-desktop-portal 1.16 with xdg-desktop-portal-kde 5.27), headless. What a
// real portal does with our calls: availability, no host registry yet, the
// session and binding requests answered through Request/Response. Pressing
// the shortcut needs a key the user assigns in the desktop's settings, which
// no test can do here; the signals are covered against the fake portal.

TEST(GlobalShortcutsPortalKde, ARealPortalOpensOurSessionAndTakesTheBinding)
{
    if (!KdePortalStack::isInstalled())
        GTEST_SKIP() << "xdg-desktop-portal and xdg-desktop-portal-kde are not installed";
    DbusSession bus;
    if (!bus.start())
        GTEST_SKIP() << "dbus-daemon is not available";
    KdePortalStack stack;
    ASSERT_TRUE(stack.start(bus.address())) << stack.log().toStdString();

    const QString connectionName = QStringLiteral("kde-portal-client");
    {
        GlobalShortcutsPortal client(QDBusConnection::connectToBus(QString::fromUtf8(bus.address()), connectionName));
        int stops = 0;
        client.onStopped = [&] { ++stops; };

        QSignalSpy checked(&client, &GlobalShortcutsPortal::availabilityChecked);
        client.checkAvailability();
        ASSERT_TRUE(checked.wait(30000));
        EXPECT_TRUE(checked.first().first().toBool());
        EXPECT_EQ(client.portalVersion(), 1u);
        EXPECT_FALSE(client.isRegistered()); // 1.16 has no host registry: skipped quietly

        client.startMonitoring();
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() != GlobalShortcutsPortal::State::starting; }, 30000))
            << stack.log().toStdString();
        ASSERT_EQ(client.state(), GlobalShortcutsPortal::State::active)
            << client.lastError().value_or(AppError::cancellation()).text().toStdString() << "\n"
            << stack.log().toStdString();
        EXPECT_EQ(stops, 0);
        const QString session = client.sessionHandle();
        EXPECT_TRUE(session.startsWith(QStringLiteral("/org/freedesktop/portal/desktop/session/"))) << session.toStdString();
        // Version 1 has no ConfigureShortcuts: the recorder is told so.
        EXPECT_FALSE(client.configureShortcuts());

        client.stopMonitoring();
        EXPECT_FALSE(client.isMonitoring());
        EXPECT_EQ(stops, 0);
    }
    QDBusConnection::disconnectFromBus(connectionName);
}
