// The panels in real Wayland compositors, through Xwayland as the application
// shows them there, over a native Wayland window with a focused text field:
// on sway (screenshots with grim) they are drawn above the field, and on
// sway, KWin and mutter the field keeps the keyboard focus. The rig's sway
// runs in a user namespace where Xwayland cannot start, so the sway case
// starts its own: sway refuses to run as root and its Xwayland admits only
// clients of its own user, so sway and both clients run as nobody.
#include "ChildProcess.h"
#include "HeadlessCompositor.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The focused node of sway's tree, as "<app_id>".
QString focusedAppId(const QJsonObject &node)
{
    if (node.value("focused").toBool())
        return node.value("app_id").toString(node.value("name").toString());
    for (const char *key : {"nodes", "floating_nodes"}) {
        for (const QJsonValue &child : node.value(key).toArray()) {
            const QString found = focusedAppId(child.toObject());
            if (!found.isEmpty())
                return found;
        }
    }
    return {};
}

class OverlayWayland : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *tool : {"sway", "swaymsg", "grim", "Xwayland", "setpriv"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed; scripts/setup installs it";
        }
        ASSERT_TRUE(m_dir.isValid());
        // Readable by nobody: the runtime folder, sway's config, the screenshots.
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0777);
        m_runtime = m_dir.filePath("runtime");
        QDir().mkpath(m_runtime);
        if (::geteuid() == 0 && ::chown(QFile::encodeName(m_runtime).constData(), 65534, 65534) != 0)
            GTEST_SKIP() << "cannot hand the runtime folder to nobody";
        ::chmod(QFile::encodeName(m_runtime).constData(), 0700);
        QFile config(m_dir.filePath("sway.conf"));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("xwayland enable\noutput HEADLESS-1 resolution 1280x800\n");
        config.close();

        QProcessEnvironment env = environment();
        env.insert("WLR_BACKENDS", "headless");
        env.insert("WLR_LIBINPUT_NO_DEVICES", "1");
        env.insert("WLR_RENDERER", "pixman");
        m_sway.setProcessEnvironment(env);
        m_sway.setProcessChannelMode(QProcess::MergedChannels);
        m_sway.start("setpriv", asNobody({"sway", "-c", m_dir.filePath("sway.conf")}));
        const bool up = QTest::qWaitFor(
            [&] { return !socket().isEmpty() || m_sway.state() == QProcess::NotRunning; }, 20000);
        if (!up || m_sway.state() == QProcess::NotRunning)
            GTEST_SKIP() << "sway did not start here: " << m_sway.readAll().right(1500).constData();
        m_display = xwaylandDisplay();
        ASSERT_FALSE(m_display.isEmpty()) << "sway named no Xwayland display";
    }

    void TearDown() override
    {
        m_host.reset();
        m_client.reset();
        if (m_sway.state() != QProcess::NotRunning)
            stopProcess(m_sway);
    }

    QStringList asNobody(QStringList command) const
    {
        return QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups"} + command;
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", m_runtime);
        env.insert("HOME", m_dir.path());
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("ASAN_OPTIONS", "detect_leaks=0"); // the helpers run as nobody, beyond the suppressions
        return env;
    }

    QString socket() const
    {
        const QStringList found = QDir(m_runtime).entryList({"sway-ipc.*.sock"}, QDir::System);
        return found.isEmpty() ? QString() : QDir(m_runtime).filePath(found.first());
    }

    QString waylandSocket() const
    {
        const QStringList found = QDir(m_runtime).entryList({"wayland-*"}, QDir::System);
        for (const QString &name : found)
            if (!name.endsWith(".lock"))
                return name;
        return {};
    }

    QByteArray swaymsg(const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = environment();
        env.insert("SWAYSOCK", socket());
        p.setProcessEnvironment(env);
        p.start("swaymsg", args);
        p.waitForFinished(10000);
        return p.readAllStandardOutput();
    }

    // The X display sway gives its clients, read from a client it starts.
    QByteArray xwaylandDisplay()
    {
        const QString file = m_dir.filePath("display");
        swaymsg({"exec", QStringLiteral("printf %s \"$DISPLAY\" > %1").arg(file)});
        if (!QTest::qWaitFor([&] { return QFile(file).size() > 0; }, 10000))
            return {};
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    }

    QString focused()
    {
        return focusedAppId(QJsonDocument::fromJson(swaymsg({"-t", "get_tree"})).object());
    }

    QImage screenshot(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        QProcess grim;
        QProcessEnvironment env = environment();
        env.insert("WAYLAND_DISPLAY", waylandSocket());
        grim.setProcessEnvironment(env);
        grim.start("setpriv", asNobody({"grim", path}));
        grim.waitForFinished(15000);
        QImage image(path);
        const QString artifacts = qEnvironmentVariable("WISPEL_ARTIFACTS");
        if (!artifacts.isEmpty() && !image.isNull()) {
            QDir().mkpath(artifacts);
            image.save(artifacts + "/" + name);
        }
        return image;
    }

    QTemporaryDir m_dir;
    QString m_runtime;
    QProcess m_sway;
    QByteArray m_display;
    std::unique_ptr<ChildProcess> m_client;
    std::unique_ptr<ChildProcess> m_host;
};

TEST_F(OverlayWayland, XwaylandPanelsStayAboveANativeWindowThatKeepsTheFocus)
{
    // A native Wayland window with a focused text field, filling the screen.
    // (ChildProcess names an X display; `env` puts the Wayland one back.)
    ASSERT_FALSE(waylandSocket().isEmpty());
    m_client = std::make_unique<ChildProcess>(
        "setpriv",
        asNobody({"env", "WAYLAND_DISPLAY=" + waylandSocket(), "QT_QPA_PLATFORM=wayland",
                  ChildProcess::sibling("overlay_focus_client")}),
        QByteArray(), environment());
    ASSERT_FALSE(m_client->waitForLine("ready", 20000).isEmpty()) << "the native field never got the focus";
    ASSERT_EQ(focused(), "overlay_focus_client");
    const QImage before = screenshot("wayland-before.png");
    ASSERT_FALSE(before.isNull());

    // The panels on Xwayland, as the application runs in a Wayland session.
    m_host = std::make_unique<ChildProcess>("setpriv", asNobody({ChildProcess::sibling("overlay_panel_host")}),
                                            m_display, environment());
    for (const QByteArray &command : {QByteArray("streaming"), QByteArray("copied")}) {
        SCOPED_TRACE(command.constData());
        m_host->send(command);
        ASSERT_FALSE(m_host->waitForLine("shown", 20000).isEmpty()) << m_host->seen.join(' ').constData();
        QTest::qWait(200); // a frame for the compositor
        // Drawn over the field: the middle of the screen (the live panel's
        // microphone badge, the "Copied!" card) differs from the field alone.
        const QImage shown = screenshot("wayland-" + command + ".png");
        ASSERT_EQ(shown.size(), before.size());
        const QPoint middle(shown.width() / 2, shown.height() / 2);
        EXPECT_NE(shown.pixel(middle), before.pixel(middle)) << "the panel is not on screen above the field";
        // The native window keeps the keyboard focus, in sway's eyes and its own.
        EXPECT_EQ(focused(), "overlay_focus_client");
        m_client->drain();
        EXPECT_FALSE(m_client->seen.contains("focus-out"));
        if (command == "streaming") {
            // Gone again before the next panel.
            m_host->send("hide");
            ASSERT_FALSE(m_host->waitForLine("hidden").isEmpty());
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    const QImage now = screenshot("wayland-hidden.png");
                    return !now.isNull() && now.pixel(middle) == before.pixel(middle);
                },
                15000));
        }
    }
}

// KWin and mutter with their Xwayland (the rig's compositors): the field
// keeps the keyboard focus while each panel is up.
class OverlayXwayland : public ::testing::TestWithParam<HeadlessCompositor::Kind> {};

TEST_P(OverlayXwayland, TheNativeFieldKeepsTheFocusUnderThePanels)
{
    HeadlessCompositor::Options options;
    options.xwayland = true;
    HeadlessCompositor compositor(GetParam(), options);
    QString whyNot;
    if (!compositor.start(&whyNot))
        GTEST_SKIP() << whyNot.toStdString();
    ASSERT_FALSE(compositor.xDisplay().isEmpty()) << "no Xwayland";
    std::unique_ptr<ChildProcess> field = compositor.startTextField(&whyNot);
    ASSERT_TRUE(field) << whyNot.toStdString();

    QProcessEnvironment x11 = compositor.clientEnvironment();
    x11.insert("QT_QPA_PLATFORM", "xcb");
    x11.insert("QT_QUICK_BACKEND", "software");
    x11.remove("WAYLAND_DISPLAY");
    ChildProcess host(x11, ChildProcess::sibling("overlay_panel_host"), {});
    for (const QByteArray &command : {QByteArray("streaming"), QByteArray("copied")}) {
        SCOPED_TRACE(command.constData());
        host.send(command);
        ASSERT_FALSE(host.waitForLine("shown", 20000).isEmpty()) << host.seen.join(' ').constData();
        // Asked now, the field answers at once while it has the focus.
        field->send("focus");
        EXPECT_FALSE(field->waitForLine("focus", 10000).isEmpty());
        field->drain();
        EXPECT_FALSE(field->seen.contains("unfocus")) << field->seen.join(" | ").constData();
        if (command == "streaming") {
            host.send("hide");
            ASSERT_FALSE(host.waitForLine("hidden").isEmpty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Compositors, OverlayXwayland,
                         ::testing::Values(HeadlessCompositor::Kind::kwin, HeadlessCompositor::Kind::mutter),
                         [](const auto &info) { return HeadlessCompositor::name(info.param).toStdString(); });

} // namespace
