#include "AccessibilityAccess.h"
#include "AppError.h"
#include "DiagnosticsCapture.h"
#include "EvdevEventTap.h"
#include "FakeAccessibilityTrust.h"
#include "FakeInputDeviceSource.h"
#include "KeyboardMonitor.h"
#include "LinuxAccessibilityTrust.h"
#include "XvfbServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

using Event = IEventTap::Event;
constexpr uint64_t kCmd = 0x100000;

const QString kRegistered = QStringLiteral("[KeyboardMonitor] Event tap registered on main run loop");
const QString kDetected = QStringLiteral("[KeyboardMonitor] Right Command detected!");
const QString kDown = QStringLiteral("[KeyboardMonitor] Key DOWN");
const QString kUp = QStringLiteral("[KeyboardMonitor] Key UP");

QString flagsLine(int key, uint64_t flags)
{
    return QStringLiteral("[KeyboardMonitor] Flags changed - keyCode: %1, flags: %2").arg(key).arg(flags);
}

// A tap the test drives by hand.
class FakeEventTap : public IEventTap {
public:
    struct State {
        Callback callback;
        bool createResult = true;
        int created = 0, enables = 0, destroyed = 0;
        bool enabled = false;
    };
    explicit FakeEventTap(std::shared_ptr<State> s)
        : m_s(std::move(s))
    {
    }
    bool create(Callback callback) override
    {
        ++m_s->created;
        if (m_s->createResult)
            m_s->callback = std::move(callback);
        return m_s->createResult;
    }
    void enable(bool on) override
    {
        m_s->enabled = on;
        if (on)
            ++m_s->enables;
    }
    bool isEnabled() const override { return m_s->enabled; }
    void destroy() override
    {
        ++m_s->destroyed;
        m_s->callback = nullptr;
    }

private:
    std::shared_ptr<State> m_s;
};

class FakeProbe : public IAccessibilityProbe {
public:
    int code = 0;
    int calls = 0;
    int probe() override
    {
        ++calls;
        return code;
    }
};

struct Rig {
    std::shared_ptr<FakeAccessibilityTrust> trust = std::make_shared<FakeAccessibilityTrust>();
    std::shared_ptr<FakeProbe> probe = std::make_shared<FakeProbe>();
    std::shared_ptr<FakeEventTap::State> tap = std::make_shared<FakeEventTap::State>();
    QList<QUrl> opened;
    int tapsMade = 0;

    Rig() { trust->trusted = true; }
    std::shared_ptr<AccessibilityAccess> accessibility()
    {
        AccessibilityAccess::Platform p;
        p.trust = trust;
        p.probe = probe;
        p.openUrl = [this](const QUrl &url) {
            opened << url;
            return true;
        };
        return std::make_shared<AccessibilityAccess>(std::move(p));
    }
    KeyboardMonitor::Platform platform()
    {
        KeyboardMonitor::Platform p;
        p.accessibility = accessibility();
        p.createTap = [this] {
            ++tapsMade;
            return std::make_unique<FakeEventTap>(tap);
        };
        return p;
    }
    void send(uint16_t key, uint64_t flags) { tap->callback(Event {IEventTap::flagsChanged, key, flags}); }
    void send(uint32_t type) { tap->callback(Event {type, 0, 0}); }
};

struct Counts {
    int down = 0, up = 0, disabled = 0;
};

void count(KeyboardMonitor &m, Counts &c)
{
    m.onKeyDown = [&c] { ++c.down; };
    m.onKeyUp = [&c] { ++c.up; };
    m.onTapDisabled = [&c] { ++c.disabled; };
}

void processEvents()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Help pages are written under a private data folder.
class HelpFolder {
public:
    HelpFolder()
        : m_saved(qgetenv("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", m_dir.path().toLocal8Bit());
    }
    ~HelpFolder() { qputenv("XDG_DATA_HOME", m_saved); }

private:
    QTemporaryDir m_dir;
    QByteArray m_saved;
};

} // namespace

TEST(KeyboardMonitor, TriggerLinesAndCallbacksOnALaterTurn)
{
    Rig rig;
    KeyboardMonitor m(rig.platform());
    Counts n;
    count(m, n);
    DiagnosticsCapture capture;
    m.startMonitoring();
    EXPECT_TRUE(m.isMonitoring());
    EXPECT_TRUE(rig.tap->enabled);

    rig.send(54, kCmd);
    EXPECT_EQ(n.down, 0) << "never inside the tap's delivery";
    processEvents();
    EXPECT_EQ(n.down, 1);
    rig.send(54, 0);
    processEvents();
    EXPECT_EQ(n.up, 1);

    // Other modifiers: only the flags line.
    rig.send(56, 0x20000);
    rig.send(58, 0x80000);
    rig.send(59, 0x40000);
    rig.send(55, kCmd);
    rig.send(57, 0x10000);
    // Right Super released while Left Super is held: a second DOWN, no UP.
    rig.send(54, kCmd | 0x10000);
    rig.send(54, kCmd | 0x10000);
    processEvents();
    EXPECT_EQ(n.down, 3);
    EXPECT_EQ(n.up, 1);

    EXPECT_EQ(capture.lines(),
              (QStringList {kRegistered, flagsLine(54, kCmd), kDetected, kDown, flagsLine(54, 0), kDetected, kUp,
                            flagsLine(56, 0x20000), flagsLine(58, 0x80000), flagsLine(59, 0x40000),
                            flagsLine(55, kCmd), flagsLine(57, 0x10000), flagsLine(54, kCmd | 0x10000), kDetected,
                            kDown, flagsLine(54, kCmd | 0x10000), kDetected, kDown}));
    EXPECT_EQ(flagsLine(54, kCmd), QStringLiteral("[KeyboardMonitor] Flags changed - keyCode: 54, flags: 1048576"));
}

TEST(KeyboardMonitor, DisabledByTimeoutReenablesInPlace)
{
    Rig rig;
    KeyboardMonitor m(rig.platform());
    Counts n;
    count(m, n);
    m.startMonitoring();
    DiagnosticsCapture capture;
    rig.tap->enabled = false; // the tap switched itself off
    rig.send(IEventTap::disabledByTimeout);
    processEvents();
    EXPECT_EQ(capture.lines(), QStringList {"[KeyboardMonitor] Event tap disabled by timeout, re-enabling..."});
    EXPECT_TRUE(rig.tap->enabled);
    EXPECT_EQ(rig.tap->enables, 2);
    EXPECT_TRUE(m.isMonitoring());
    EXPECT_EQ(n.disabled, 0);
}

TEST(KeyboardMonitor, DisabledByUserInputStopsThenReportsOnce)
{
    Rig rig;
    KeyboardMonitor m(rig.platform());
    Counts n;
    bool stoppedFirst = false;
    m.onTapDisabled = [&] {
        ++n.disabled;
        stoppedFirst = !m.isMonitoring() && !m.hasEventTap();
    };
    m.startMonitoring();
    DiagnosticsCapture capture;
    rig.send(IEventTap::disabledByUserInput);
    EXPECT_TRUE(m.isMonitoring()) << "the stop runs on a later turn";
    processEvents();
    EXPECT_EQ(capture.lines(), QStringList {"[KeyboardMonitor] Event tap disabled by system (stale TCC or user revoked)"});
    EXPECT_FALSE(m.isMonitoring());
    EXPECT_FALSE(m.hasEventTap());
    EXPECT_EQ(rig.tap->destroyed, 1);
    EXPECT_EQ(n.disabled, 1);
    EXPECT_TRUE(stoppedFirst);
}

TEST(KeyboardMonitor, StartRefusalsInTheirOrder)
{
    struct Case {
        const char *name;
        bool trusted;
        int probe;
        bool tapCreated;
        QString error; // empty: starts
        QStringList lines;
        int helpOpened;
    };
    const QString stale1 = QStringLiteral("[KeyboardMonitor] AX verification failed: -13 — TCC entry likely stale");
    const QString stale2 = QStringLiteral("[KeyboardMonitor] TCC entry exists but is stale — accessibility won't work");
    const std::vector<Case> cases = {
        {"not trusted", false, 0, true, "accessibilityPermissionDenied", {}, 1},
        {"stale probe", true, -13, true, "accessibilityPermissionStale", {stale1, stale2}, 0},
        {"no tap", true, 0, false, "failedToCreateEventTap", {}, 0},
    };
    HelpFolder help;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.trust->trusted = c.trusted;
        rig.probe->code = c.probe;
        rig.tap->createResult = c.tapCreated;
        KeyboardMonitor m(rig.platform());
        DiagnosticsCapture capture;
        QString error;
        try {
            m.startMonitoring();
        } catch (const AppError &e) {
            EXPECT_EQ(e.domain(), QStringLiteral("KeyboardMonitorError"));
            EXPECT_FALSE(e.description().isEmpty());
            error = e.caseName();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(capture.lines(), c.lines);
        EXPECT_EQ(m.isMonitoring(), c.error.isEmpty());
        EXPECT_EQ(m.hasEventTap(), c.error.isEmpty());
        EXPECT_EQ(rig.opened.size(), c.helpOpened);
        EXPECT_EQ(rig.probe->calls, c.trusted ? 1 : 0);
        EXPECT_EQ(rig.tapsMade, c.trusted && c.probe != -13 ? 1 : 0);
    }
}

TEST(KeyboardMonitor, LateCallbacksAfterDestructionDoNothing)
{
    Rig rig;
    Counts n;
    {
        KeyboardMonitor m(rig.platform());
        count(m, n);
        m.startMonitoring();
        rig.send(54, kCmd);
        rig.send(IEventTap::disabledByUserInput);
    }
    EXPECT_EQ(rig.tap->destroyed, 1) << "destruction removes the tap";
    processEvents();
    EXPECT_EQ(n.down, 0);
    EXPECT_EQ(n.disabled, 0);
}

TEST(AccessibilityAccess, ChecksVerifiesAndOpensTheHelpPageOnce)
{
    HelpFolder help;
    Rig rig;
    const std::shared_ptr<AccessibilityAccess> access = rig.accessibility();

    rig.trust->trusted = false;
    EXPECT_FALSE(access->checkAccessibilityPermission());
    EXPECT_FALSE(access->verifyAccessibilityPermission());
    EXPECT_EQ(rig.probe->calls, 0);
    access->requestAccessibilityPermission(); // not trusted: the help page opens
    access->openAccessibilitySettings();      // the same button: not a second time
    ASSERT_EQ(rig.opened.size(), 1);
    const QUrl page = rig.opened.first();
    ASSERT_TRUE(page.isLocalFile());
    QFile file(page.toLocalFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    for (const char *needle : {"/dev/uinput", "/dev/input", "X11", "Wayland", "Right Super", "GNOME", "KDE", "Xfce"})
        EXPECT_TRUE(text.contains(QLatin1String(needle))) << needle;

    rig.trust->trusted = true;
    EXPECT_TRUE(access->checkAccessibilityPermission());
    EXPECT_TRUE(access->verifyAccessibilityPermission());
    rig.probe->code = -13;
    EXPECT_FALSE(access->verifyAccessibilityPermission());
    Rig other;
    const std::shared_ptr<AccessibilityAccess> trusted = other.accessibility();
    other.trust->trusted = true;
    trusted->requestAccessibilityPermission(); // trusted: nothing to show
    EXPECT_TRUE(other.opened.isEmpty());
    trusted->openAccessibilitySettings();
    EXPECT_EQ(other.opened.size(), 1);
}

TEST(KeyboardMonitor, EvdevKeyboardsEndToEnd)
{
    Rig rig;
    auto source = std::make_shared<FakeInputDeviceSource>();
    auto kb = source->add("/dev/input/event5");
    KeyboardMonitor::Platform p = rig.platform();
    p.createTap = [source] { return std::make_unique<EvdevEventTap>(source); };
    KeyboardMonitor m(p);
    Counts n;
    count(m, n);
    m.startMonitoring();

    kb->key(KEY_RIGHTMETA, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return n.down == 1; }, 3000));
    kb->key(KEY_RIGHTSHIFT, 1); // evdev 54 is Right Shift: no trigger
    kb->key(KEY_RIGHTSHIFT, 0);
    kb->key(KEY_RIGHTMETA, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return n.up == 1; }, 3000));
    EXPECT_EQ(n.down, 1);

    kb->unplug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return n.disabled == 1; }, 3000));
    EXPECT_FALSE(m.isMonitoring());
}

// --- the Linux trust check ---------------------------------------------------

TEST(LinuxAccessibilityTrust, UinputDecidesWithoutX11)
{
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    QTemporaryDir dir;
    {
        LinuxAccessibilityTrust missing(dir.filePath("uinput"));
        EXPECT_FALSE(missing.isProcessTrusted());
        EXPECT_EQ(missing.probe(), -ENOENT);
    }
    {
        // Writable but not the real device: listed, yet unusable (stale).
        QFile fake(dir.filePath("uinput"));
        ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
        fake.close();
        LinuxAccessibilityTrust stale(dir.filePath("uinput"));
        EXPECT_TRUE(stale.isProcessTrusted());
        EXPECT_EQ(stale.probe(), -ENOTTY);
    }
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
}

TEST(LinuxAccessibilityTrust, XTestDecidesOnX11)
{
    const QByteArray display = qgetenv("DISPLAY");
    XvfbServer x;
    ASSERT_TRUE(x.start());
    qputenv("DISPLAY", x.display());
    QTemporaryDir dir;
    LinuxAccessibilityTrust trust(dir.filePath("no-uinput"));
    EXPECT_TRUE(trust.isProcessTrusted());
    EXPECT_EQ(trust.probe(), 0);

    const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
    qputenv("WAYLAND_DISPLAY", "wayland-test"); // Xwayland is not an X11 session
    EXPECT_FALSE(trust.isProcessTrusted());
    if (wayland.isEmpty())
        qunsetenv("WAYLAND_DISPLAY");
    else
        qputenv("WAYLAND_DISPLAY", wayland);

    if (display.isEmpty())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", display);
}
