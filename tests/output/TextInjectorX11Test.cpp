// The injector against a real X server: a second X client holds the focused
// text field and the user's clipboard; the paste chord goes through XTest.
#include "AppSettings.h"
#include "ChildProcess.h"
#include "ClipboardSamples.h"
#include "CopiedOverlayWindow.h"
#include "DbusNotificationPoster.h"
#include "DbusSession.h"
#include "DiagnosticsCapture.h"
#include "FakeNotificationPoster.h"
#include "FakePasteChordPoster.h"
#include "NotificationDaemon.h"
#include "OverlayPanel.h"
#include "QtClipboard.h"
#include "TextInjector.h"
#include "X11FocusedWindow.h"
#include "X11TestSession.h"
#include "XTestKeys.h"
#include "XTestPasteChordPoster.h"

#include <QClipboard>
#include <QFile>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <gtest/gtest.h>
#include <set>
#include <xcb/xcb.h>

namespace {

using Contents = IClipboard::Contents;

// X11 keycodes (evdev + 8).
constexpr uint8_t leftShift = 50;
constexpr uint8_t leftControl = 37;

// The other application: see ClipboardPeer.cpp.
class Peer {
public:
    // With `takeFocus` false the peer only owns the clipboard and selection.
    bool start(bool takeFocus = true)
    {
        m_process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/clipboard_peer"));
        if (!takeFocus)
            m_process.setArguments({QStringLiteral("--no-focus")});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start();
        return m_process.waitForStarted(5000) && readLine(15000) == "ready";
    }
    ~Peer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }

    // Sends one command and waits for its answer while our event loop keeps
    // serving clipboard requests.
    QByteArray command(const QByteArray &line)
    {
        m_process.write(line + '\n');
        return readLine(10000);
    }

    void setClipboard(const Contents &contents) { take("set ", contents); }
    // Takes PRIMARY, as selecting text does.
    void setSelection(const Contents &contents) { take("select ", contents); }

    // The clipboard once it offers `type`: the other application hears of a
    // new owner through an X event that may come after our command.
    Contents clipboardOffering(const QString &type)
    {
        Contents c;
        // A clipboard that never offers it is returned as it is, for the
        // caller's comparison to show.
        (void)QTest::qWaitFor([&] { return (c = clipboard()).contains(type); }, 3000);
        return c;
    }

    Contents clipboard() { return dump("dump"); }
    Contents selection() { return dump("dump-selection"); }

    QString text()
    {
        const QByteArray answer = command("text");
        return QString::fromUtf8(QByteArray::fromBase64(answer.mid(5)));
    }

    bool waitForText(const QString &expected)
    {
        return QTest::qWaitFor([&] { return text() == expected; }, 5000);
    }

private:
    void take(const QByteArray &verb, const Contents &contents)
    {
        QJsonObject o;
        for (auto it = contents.cbegin(); it != contents.cend(); ++it)
            o.insert(it.key(), QString::fromLatin1(it.value().toBase64()));
        ASSERT_EQ(command(verb + QJsonDocument(o).toJson(QJsonDocument::Compact)), "ok");
    }

    Contents dump(const QByteArray &verb)
    {
        const QByteArray answer = command(verb);
        Contents c;
        const QJsonObject o = QJsonDocument::fromJson(answer.mid(answer.indexOf(' ') + 1)).object();
        for (auto it = o.begin(); it != o.end(); ++it)
            c.insert(it.key(), QByteArray::fromBase64(it.value().toString().toLatin1()));
        return c;
    }

    QByteArray readLine(int timeoutMs)
    {
        if (!QTest::qWaitFor([&] { return m_process.canReadLine(); }, timeoutMs))
            return {};
        return m_process.readLine().trimmed();
    }

    QProcess m_process;
};

using ClipboardSamples::pngBytes;

std::set<uint8_t> keysDown()
{
    std::set<uint8_t> down;
    xcb_connection_t *c = xcb_connect(X11TestSession::display().constData(), nullptr);
    if (auto *reply = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr)) {
        for (int key = 8; key < 256; ++key)
            if (reply->keys[key / 8] & (1 << (key % 8)))
                down.insert(uint8_t(key));
        free(reply);
    }
    xcb_disconnect(c);
    return down;
}

bool setLayout(const QString &layout, const QString &variant)
{
    return QProcess::execute(QStringLiteral("setxkbmap"),
                             {QStringLiteral("-display"), QString::fromUtf8(X11TestSession::display()),
                              QStringLiteral("-layout"), layout, QStringLiteral("-variant"), variant})
        == 0;
}

class TextInjectorX11Test : public ::testing::Test {
protected:
    TextInjectorX11Test()
        : settings(dir.filePath("Wispel.conf"))
    {
    }

    void SetUp() override
    {
        ASSERT_FALSE(X11TestSession::display().isEmpty());
        ASSERT_TRUE(peer.start());
        // Each test starts from an empty clipboard owned by the other application.
        peer.setClipboard({});
        ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->types().isEmpty(); }, 3000));
        injector = std::make_unique<TextInjector>(
            settings, TextInjector::Platform{clipboard, std::make_shared<XTestPasteChordPoster>(X11TestSession::display()),
                                             notifications});
    }

    // Waits for the restore that puts a non-empty snapshot back.
    void waitForRestore()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !injector->savedPasteboardContents(); }, 3000));
    }
    // Lets the restore time pass (an empty snapshot restores nothing).
    static void waitPastRestore() { QTest::qWait(TextInjector::restoreDelayMilliseconds + 300); }

    QTemporaryDir dir;
    AppSettings settings;
    Peer peer;
    std::shared_ptr<QtClipboard> clipboard = std::make_shared<QtClipboard>();
    std::shared_ptr<FakeNotificationPoster> notifications = std::make_shared<FakeNotificationPoster>();
    std::unique_ptr<TextInjector> injector;
};

const Contents usersClipboard()
{
    return {
        {"text/plain", "Meeting notes \xe2\x80\x94 caf\xc3\xa9"},
        {"text/html", "<meta charset=\"utf-8\"><p>Meeting <b>notes</b></p>"},
        {"image/png", pngBytes()},
        {"text/uri-list", "file:///home/user/Report%202026.pdf\r\nfile:///home/user/photo.jpg\r\n"},
    };
}

TEST_F(TextInjectorX11Test, PastesIntoTheFocusedFieldAndPutsEveryFormatBackByteForByte)
{
    const Contents before = usersClipboard();
    peer.setClipboard(before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->types().contains("image/png"); }, 3000));

    const QString text = QStringLiteral("Grüße aus Wispel, 1 + 1 = 2");
    injector->injectText(text);
    EXPECT_TRUE(peer.waitForText(text)) << peer.text().toStdString();
    waitForRestore();

    const Contents after = peer.clipboardOffering("image/png");
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_TRUE(after.contains(it.key()));
        EXPECT_EQ(after.value(it.key()), it.value());
    }
    for (const QByteArray &bytes : after)
        EXPECT_FALSE(bytes.contains("Wispel"));
    EXPECT_EQ(keysDown(), std::set<uint8_t>{});
}

TEST_F(TextInjectorX11Test, EmptyClipboardKeepsTheDeliveredTextWhileWeRun)
{
    injector->injectText(QStringLiteral("first words"));
    EXPECT_TRUE(peer.waitForText(QStringLiteral("first words")));
    waitPastRestore();
    ASSERT_TRUE(injector->savedPasteboardContents());
    EXPECT_TRUE(injector->savedPasteboardContents()->isEmpty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return peer.clipboard().value("text/plain") == "first words"; }, 3000));
}

TEST_F(TextInjectorX11Test, PastesWithTheLayoutsOwnVKey)
{
    const struct {
        const char *layout;
        const char *variant;
    } layouts[] = {{"fr", ""}, {"us", "dvorak"}, {"de", "neo"}, {"ru,us", ","}, {"us", ""}};
    for (const auto &l : layouts) {
        SCOPED_TRACE(std::string(l.layout) + "(" + l.variant + ")");
        ASSERT_TRUE(setLayout(QString::fromLatin1(l.layout), QString::fromLatin1(l.variant)));
        ASSERT_EQ(peer.command("clear"), "ok");
        const QString text = QStringLiteral("layout %1 %2").arg(l.layout, l.variant);
        injector->injectText(text);
        EXPECT_TRUE(peer.waitForText(text)) << peer.text().toStdString();
        waitPastRestore();
        EXPECT_EQ(keysDown(), std::set<uint8_t>{});
    }
}

// The core keyboard mapping, every keysym of every keycode.
std::vector<uint32_t> coreKeymap()
{
    std::vector<uint32_t> symbols;
    xcb_connection_t *c = xcb_connect(X11TestSession::display().constData(), nullptr);
    const xcb_setup_t *setup = xcb_get_setup(c);
    const uint8_t count = uint8_t(setup->max_keycode - setup->min_keycode + 1);
    if (auto *reply = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr)) {
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply);
        symbols.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
        free(reply);
    }
    xcb_disconnect(c);
    return symbols;
}

TEST_F(TextInjectorX11Test, SingleLayoutWithoutVPastesThroughASpareKeyAndPutsTheKeymapBack)
{
    peer.setClipboard(usersClipboard());
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->types().contains("image/png"); }, 3000));
    for (const char *layout : {"ru", "gr"}) {
        SCOPED_TRACE(layout);
        ASSERT_TRUE(setLayout(QString::fromLatin1(layout), QString()));
        const std::vector<uint32_t> before = coreKeymap();
        ASSERT_EQ(peer.command("clear"), "ok");
        const QString text = QStringLiteral("Wispel %1: привет, γειά σου").arg(QLatin1String(layout));
        DiagnosticsCapture capture;
        injector->injectText(text);
        EXPECT_TRUE(peer.waitForText(text)) << peer.text().toStdString();
        waitForRestore();
        EXPECT_EQ(capture.lines(), QStringList());
        EXPECT_TRUE(QTest::qWaitFor([&] { return coreKeymap() == before; }, TextInjector::keyBindingHoldMilliseconds + 10000));
        EXPECT_EQ(keysDown(), std::set<uint8_t>{});
    }
    ASSERT_TRUE(setLayout(QStringLiteral("us"), QString()));
}

TEST_F(TextInjectorX11Test, FocusedWindowIsTheApplicationWithTheKeyboardFocus)
{
    // No window manager here: the input focus, on a child of the client
    // window, leads to the class.
    X11FocusedWindow focused(X11TestSession::display());
    const QStringList names = focused.windowClass();
    EXPECT_TRUE(names.contains(QStringLiteral("clipboard_peer"), Qt::CaseInsensitive)) << names.join(' ').toStdString();
}

TEST_F(TextInjectorX11Test, ModifiersTheUserHoldsAreLiftedForTheChordAndStayHeld)
{
    XTestKeys keys(X11TestSession::display());
    ASSERT_TRUE(keys.isConnected());
    for (uint8_t held : {leftShift, leftControl}) {
        SCOPED_TRACE(int(held));
        ASSERT_EQ(peer.command("clear"), "ok");
        keys.press(held);
        injector->injectText(QStringLiteral("held"));
        EXPECT_TRUE(peer.waitForText(QStringLiteral("held"))) << peer.text().toStdString();
        EXPECT_EQ(keysDown(), std::set<uint8_t>{held});
        keys.release(held);
        EXPECT_EQ(keysDown(), std::set<uint8_t>{});
        waitPastRestore();
    }
}

TEST_F(TextInjectorX11Test, ClipboardChangedByAnotherApplicationWithinTheDelayIsKept)
{
    peer.setClipboard(usersClipboard());
    injector->injectText(QStringLiteral("dictated"));
    // The other application copies once the paste is in, before the restore.
    // (Not during the pause: our key events are what give the peer a server
    // time later than our taking the clipboard, and the server ignores a
    // take with an older time, as it would from a real application.)
    EXPECT_TRUE(peer.waitForText(QStringLiteral("dictated"))) << peer.text().toStdString();
    peer.setClipboard({{"text/plain", "copied meanwhile"}});
    waitForRestore();
    QTest::qWait(200);
    EXPECT_EQ(peer.clipboard().value("text/plain"), "copied meanwhile");
}

TEST_F(TextInjectorX11Test, BackToBackDeliveriesRestoreTheUsersClipboard)
{
    const Contents before = usersClipboard();
    peer.setClipboard(before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->types().contains("image/png"); }, 3000));
    // The second comes during the first one's pause: it waits until the
    // first paste has had its time to read "one ".
    injector->injectText(QStringLiteral("one "));
    injector->injectText(QStringLiteral("two"));
    EXPECT_TRUE(peer.waitForText(QStringLiteral("one two"))) << peer.text().toStdString();
    waitForRestore();
    const Contents after = peer.clipboardOffering("image/png");
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
}

TEST_F(TextInjectorX11Test, CopyLeavesTheTextForOtherApplications)
{
    peer.setClipboard(usersClipboard());
    int copies = 0;
    injector->onClipboardCopy = [&] { ++copies; };
    injector->copyToClipboard(QStringLiteral("kept on the clipboard"));
    QTest::qWait(TextInjector::restoreDelayMilliseconds + 300);
    EXPECT_EQ(copies, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return peer.clipboard().value("text/plain") == "kept on the clipboard"; }, 3000));
    EXPECT_EQ(peer.text(), QString());
}

// Real applications from the distribution under a window manager: terminals
// and a GTK field.
class RealApplicationX11Test : public ::testing::Test {
protected:
    RealApplicationX11Test()
        : settings(dir.filePath("Wispel.conf"))
    {
    }

    void SetUp() override
    {
        for (const char *tool : {"openbox", "xterm", "lxterminal"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed (scripts/packages/injector.apt)";
        windowManager = std::make_unique<ChildProcess>(QStringLiteral("openbox"), QStringList{QStringLiteral("--sm-disable")},
                                                       X11TestSession::display());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !focused->windowClass().isEmpty() || windowManagerRuns(); }, 20000));
        // The other application owns the user's clipboard and selection.
        ASSERT_TRUE(peer.start(false));
        injector = std::make_unique<TextInjector>(
            settings, TextInjector::Platform{clipboard, std::make_shared<XTestPasteChordPoster>(X11TestSession::display()),
                                             notifications, focused, primary});
    }

    static bool windowManagerRuns()
    {
        xcb_connection_t *c = xcb_connect(X11TestSession::display().constData(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        bool found = false;
        const char name[] = "_NET_SUPPORTING_WM_CHECK";
        if (auto *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr)) {
            if (auto *reply = xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr)) {
                found = xcb_get_property_value_length(reply) > 0;
                free(reply);
            }
            free(atom);
        }
        xcb_disconnect(c);
        return found;
    }

    QProcess *launch(const QString &program, const QStringList &args)
    {
        auto *process = new QProcess;
        processes.emplace_back(process);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(X11TestSession::display()));
        env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        process->setProcessEnvironment(env);
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(program, args);
        return process;
    }

    bool waitForFocus(const QString &windowClass)
    {
        return QTest::qWaitFor([&] { return focused->windowClass().contains(windowClass, Qt::CaseInsensitive); }, 30000);
    }

    static QByteArray contentsOf(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void TearDown() override
    {
        for (auto &process : processes)
            stopProcess(*process);
    }

    QTemporaryDir dir;
    AppSettings settings;
    std::unique_ptr<ChildProcess> windowManager;
    Peer peer;
    std::shared_ptr<QtClipboard> clipboard = std::make_shared<QtClipboard>();
    std::shared_ptr<QtClipboard> primary = std::make_shared<QtClipboard>(QClipboard::Selection);
    std::shared_ptr<X11FocusedWindow> focused = std::make_shared<X11FocusedWindow>(X11TestSession::display());
    std::shared_ptr<FakeNotificationPoster> notifications = std::make_shared<FakeNotificationPoster>();
    std::unique_ptr<TextInjector> injector;
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(RealApplicationX11Test, TerminalsGetTheTextOnTheirCommandLineAndBothSelectionsComeBack)
{
    const Contents selected = {{"text/plain", "selected words"}, {"text/html", "<b>selected</b> words"}};
    const struct {
        const char *program;
        const char *windowClass;
        const char *layout;
    } terminals[] = {{"xterm", "XTerm", "us"}, {"lxterminal", "Lxterminal", "us"}, {"lxterminal", "Lxterminal", "ru"}};
    for (const auto &t : terminals) {
        SCOPED_TRACE(std::string(t.program) + " " + t.layout);
        ASSERT_TRUE(setLayout(QString::fromLatin1(t.layout), QString()));
        const std::vector<uint32_t> keymap = coreKeymap();
        const Contents before = usersClipboard();
        peer.setClipboard(before);
        peer.setSelection(selected);
        ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->types().contains("image/png"); }, 3000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return primary->types().contains("text/html"); }, 3000));

        // What the terminal's command line receives goes to a file as it
        // arrives (no line discipline buffering, so no Return is needed).
        const QString typed = dir.filePath(QStringLiteral("%1-%2.typed").arg(QLatin1String(t.program), QLatin1String(t.layout)));
        const QString command = QStringLiteral("stty -icanon; exec cat > '%1'").arg(typed);
        if (QLatin1String(t.program) == QLatin1String("xterm"))
            launch(QStringLiteral("xterm"), {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"), command});
        else
            launch(QStringLiteral("lxterminal"),
                   {QStringLiteral("--no-remote"), QStringLiteral("-e"), QStringLiteral("sh -c \"%1\"").arg(command)});
        ASSERT_TRUE(waitForFocus(QString::fromLatin1(t.windowClass)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(typed); }, 30000));

        const QString text = QStringLiteral("echo Wispel dictated in %1, café").arg(QLatin1String(t.program));
        DiagnosticsCapture capture;
        injector->injectText(text);
        EXPECT_TRUE(QTest::qWaitFor([&] { return contentsOf(typed) == text.toUtf8(); }, 15000))
            << contentsOf(typed).toStdString();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !injector->savedPasteboardContents(); }, 3000));

        const Contents after = peer.clipboardOffering("image/png");
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            EXPECT_EQ(after.value(it.key()), it.value()) << it.key().toStdString();
        Contents selection;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (selection = peer.selection()).contains("text/html"); }, 3000));
        EXPECT_EQ(selection.value("text/plain"), selected.value("text/plain"));
        EXPECT_EQ(selection.value("text/html"), selected.value("text/html"));
        EXPECT_EQ(keysDown(), std::set<uint8_t>{});
        EXPECT_TRUE(QTest::qWaitFor([&] { return coreKeymap() == keymap; }, TextInjector::keyBindingHoldMilliseconds + 10000));
        EXPECT_EQ(capture.lines(), QStringList());
        stopProcess(*processes.back());
    }
    ASSERT_TRUE(setLayout(QStringLiteral("us"), QString()));
}

TEST_F(RealApplicationX11Test, GtkFieldGetsTheTextUnderSingleLayoutsWithoutV)
{
    peer.setClipboard(usersClipboard());
    for (const char *layout : {"ru", "gr"}) {
        SCOPED_TRACE(layout);
        ASSERT_TRUE(setLayout(QString::fromLatin1(layout), QString()));
        const std::vector<uint32_t> before = coreKeymap();
        // A GTK 3 field that reports every change (see gtk_text_field.py).
        QProcess *field = launch(QStringLiteral("/usr/bin/python3"),
                                 {QStringLiteral(WISPEL_OUTPUT_TEST_DIR "/gtk_text_field.py")});
        QByteArray said;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                said += field->readAllStandardOutput();
                return said.contains("active\n");
            },
            30000));
        ASSERT_TRUE(waitForFocus(QStringLiteral("wispel-gtk-field")));

        const QString text = QStringLiteral("Wispel %1: привет, γειά σου").arg(QLatin1String(layout));
        DiagnosticsCapture capture;
        injector->injectText(text);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                said += field->readAllStandardOutput();
                return said.contains("text:" + text.toUtf8() + "\n");
            },
            15000))
            << said.toStdString();
        EXPECT_EQ(capture.lines(), QStringList());
        EXPECT_TRUE(QTest::qWaitFor([&] { return coreKeymap() == before; }, TextInjector::keyBindingHoldMilliseconds + 10000));
        stopProcess(*field);
    }
    ASSERT_TRUE(setLayout(QStringLiteral("us"), QString()));
}

// Notifications reach a real daemon on a private session bus.
class NotificationX11Test : public ::testing::Test {
protected:
    NotificationX11Test()
        : settings(dir.filePath("Wispel.conf"))
    {
    }
    void SetUp() override { ASSERT_TRUE(bus.start()); }
    void TearDown() override
    {
        for (const QString &name : connections)
            QDBusConnection::disconnectFromBus(name);
    }

    std::unique_ptr<TextInjector> makeInjector(const QByteArray &address)
    {
        const QString name = QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::Id128);
        connections << name;
        auto poster = std::make_shared<DbusNotificationPoster>(QDBusConnection::connectToBus(QString::fromUtf8(address), name));
        return std::make_unique<TextInjector>(
            settings, TextInjector::Platform{std::make_shared<QtClipboard>(),
                                             std::make_shared<XTestPasteChordPoster>(X11TestSession::display()), poster});
    }

    QTemporaryDir dir;
    AppSettings settings;
    DbusSession bus;
    QStringList connections;
};

TEST_F(NotificationX11Test, CopyPostsTheNotificationOnlyWhenWanted)
{
    NotificationDaemon dunst;
    ASSERT_TRUE(dunst.start(bus.address(), X11TestSession::display()));
    auto injector = makeInjector(bus.address());

    settings.setShowNotifications(false);
    injector->copyToClipboard(QStringLiteral("quiet"));
    settings.setShowNotifications(true);
    injector->copyToClipboard(QStringLiteral("loud"));

    QList<NotificationDaemon::Notification> seen;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(seen = dunst.history()).isEmpty(); }, 5000));
    QTest::qWait(300);
    seen = dunst.history();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].appName, "Wispel");
    EXPECT_EQ(seen[0].summary, "Wispel");
    EXPECT_EQ(seen[0].body, "Transcription copied — press Ctrl+V to paste");
}

TEST_F(NotificationX11Test, NoDaemonOrNoBusHoldsNothingUp)
{
    settings.setShowNotifications(true);
    for (const QByteArray &address : {bus.address(), QByteArray("unix:path=/nonexistent/wispel-bus")}) {
        SCOPED_TRACE(address.toStdString());
        auto injector = makeInjector(address);
        int copies = 0;
        injector->onClipboardCopy = [&] { ++copies; };
        injector->copyToClipboard(QStringLiteral("no daemon"));
        injector->copyToClipboard(QStringLiteral("still none"));
        EXPECT_EQ(copies, 2);
        QTest::qWait(200);
    }
}

} // namespace
