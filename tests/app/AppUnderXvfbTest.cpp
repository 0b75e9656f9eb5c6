#include "TrayHost.h"
#include "XvfbServer.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The real application on a private X server, without a D-Bus session (so the
// tray is the X11 one), with its own settings and runtime folders.
class AppUnderXvfbTest : public ::testing::Test {
protected:
    XvfbServer x;
    QTemporaryDir home;
    QProcess app;
    QStringList lines;

    void SetUp() override
    {
        ASSERT_TRUE(x.start());
        ASSERT_TRUE(home.isValid());
        QObject::connect(&app, &QProcess::readyReadStandardOutput, [this] {
            while (app.canReadLine())
                lines << QString::fromUtf8(app.readLine()).trimmed();
        });
    }
    void TearDown() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.terminate();
            if (!app.waitForFinished(5000))
                app.kill();
            app.waitForFinished(2000);
        }
    }
    void startApp() { startApp(app); }
    void startApp(QProcess &process)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No session bus, and none to be made: without an address libdbus
        // would "autolaunch" one through dbus-launch on this display, which
        // now and then never answered and held the start forever (main
        // thread in QDBusConnection::sessionBus(), about 1 start in 30 with
        // two such tests at once). An address libdbus refuses at once.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x.display()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        QDir().mkpath(home.filePath(QStringLiteral("runtime")));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
        // The model would be fetched from the network: point it at nothing.
        env.insert(QStringLiteral("HF_ENDPOINT"), QStringLiteral("http://127.0.0.1:9"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        const QString binary = qEnvironmentVariable("WISPEL_BINARY");
        process.start(binary.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/wispel") : binary, {});
        ASSERT_TRUE(process.waitForStarted(10000)) << qPrintable(process.errorString());
    }
    // Generous: a sanitizer build starting on a busy machine.
    bool waitForLine(const QString &line, int ms = 60000)
    {
        return QTest::qWaitFor([&] { return lines.contains(line); }, ms);
    }
    // What the application said and how it stands, for a failed wait: its
    // standard error (a sanitizer's report, a crash) is read only here.
    std::string appReport()
    {
        const QString state = app.state() == QProcess::NotRunning
                                  ? QStringLiteral("ended, exit code %1%2")
                                        .arg(app.exitCode())
                                        .arg(app.exitStatus() == QProcess::CrashExit ? QStringLiteral(" (crashed)")
                                                                                     : QString())
                                  : QStringLiteral("still running");
        return QStringLiteral("application %1\nits lines:\n%2\nits standard error:\n%3")
            .arg(state, lines.join(QLatin1Char('\n')), QString::fromUtf8(app.readAllStandardError().right(4000)))
            .toStdString();
    }
    static QString artifact(const QString &name)
    {
        QString dir = qEnvironmentVariable("WISPEL_ARTIFACTS_DIR");
        if (dir.isEmpty())
            dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../artifacts");
        QDir().mkpath(dir);
        return dir + QLatin1Char('/') + name;
    }
};

TEST_F(AppUnderXvfbTest, WithoutATraySaysSoOnceAndKeepsRunning)
{
    startApp();
    ASSERT_TRUE(waitForLine(QStringLiteral("[Talvio] Initializing..."))) << appReport();
    const QStringList expected = {
        QStringLiteral("[Talvio] Trigger: X11 key monitors (Right Super)"),
        // This private display has no session bus with it.
        QStringLiteral("[ControlInterface] Not available: no session bus"),
        QStringLiteral("[TalvioApp] No system tray available; Wispel keeps running without its tray icon"),
        QStringLiteral("[Talvio] Initializing..."),
        QStringLiteral("[Talvio] Using default: Right Command key (hold to record)"),
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return lines.size() >= expected.size(); }, 10000));
    EXPECT_EQ(lines.mid(0, expected.size()), expected) << qPrintable(lines.join(QLatin1Char('\n')));
    QTest::qWait(1500);
    EXPECT_EQ(app.state(), QProcess::Running) << "no window open, still running";
    EXPECT_EQ(lines.count(expected.at(2)), 1);
}

TEST_F(AppUnderXvfbTest, TrayIconOpensTheMenuBesideIt)
{
    TrayHost tray(x.display());
    ASSERT_TRUE(tray.isRunning());
    startApp();
    ASSERT_TRUE(waitForLine(QStringLiteral("[Talvio] Initializing..."))) << appReport();
    EXPECT_FALSE(lines.contains(QStringLiteral(
        "[TalvioApp] No system tray available; Wispel keeps running without its tray icon")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tray.iconGeometry().isEmpty(); }, 15000)) << "the icon docks";
    QTest::qWait(500);

    QRect menu;
    for (int attempt = 0; attempt < 3 && menu.isEmpty(); ++attempt) {
        tray.clickIcon();
        // The loop's condition tells whether it opened; a click lost while
        // the icon was still settling is tried again.
        (void)QTest::qWaitFor([&] { return !(menu = tray.mappedWindow(QStringLiteral("Wispel"))).isEmpty(); }, 5000);
    }
    ASSERT_FALSE(menu.isEmpty()) << "the menu window opened";
    EXPECT_GE(menu.width(), 280);
    // A menu, not an application window: no task bar or pager entry.
    const QStringList states = tray.windowStates(QStringLiteral("Wispel"));
    EXPECT_TRUE(states.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR"))) << states.join(' ').toStdString();
    EXPECT_TRUE(states.contains(QStringLiteral("_NET_WM_STATE_SKIP_PAGER"))) << states.join(' ').toStdString();
    // Beside the icon: just below the top panel, reaching towards the icon.
    EXPECT_LE(menu.top(), tray.iconGeometry().bottom() + 12);
    EXPECT_GE(menu.right() + 1, tray.iconGeometry().center().x());
    QTest::qWait(800);
    const QImage screen = tray.grabScreen();
    ASSERT_FALSE(screen.isNull());
    EXPECT_TRUE(screen.copy(menu.adjusted(0, 0, 0, 0).united(tray.iconGeometry()).adjusted(-8, 0, 8, 8))
                    .save(artifact(QStringLiteral("app-tray-menu.png"))));
    EXPECT_EQ(app.state(), QProcess::Running);

    // Started again in the same session: the second process ends at once and
    // the running one brings its settings window forward.
    QProcess second;
    startApp(second);
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(second.readAllStandardOutput()).trimmed(),
              QStringLiteral("[TalvioApp] Wispel is already running; its settings window opens instead"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tray.mappedWindow(QStringLiteral("Wispel Settings")).isEmpty(); }, 10000));
    EXPECT_EQ(app.state(), QProcess::Running);
    EXPECT_EQ(lines.count(QStringLiteral("[Talvio] Initializing...")), 1);
}

} // namespace
