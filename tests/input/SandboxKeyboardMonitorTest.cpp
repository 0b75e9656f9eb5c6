#include "DiagnosticsCapture.h"
#include "SandboxKeyboardMonitor.h"
#include "X11ModifierMonitors.h"
#include "XTestKeys.h"
#include "XvfbServer.h"

#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <map>

namespace {

const QString kDown = QStringLiteral("[SandboxKeyboardMonitor] Right Command DOWN");
const QString kUp = QStringLiteral("[SandboxKeyboardMonitor] Right Command UP");
const QString kStarted = QStringLiteral("[SandboxKeyboardMonitor] Started monitoring (global + local, no permissions required)");
const QString kStopped = QStringLiteral("[SandboxKeyboardMonitor] Stopped monitoring");

// Monitors whose events the test plays.
class FakeModifierMonitors : public IModifierMonitors {
public:
    bool offerGlobal = true;
    bool offerLocal = true;
    std::map<Token, Handler> handlers;
    Token next = 1;
    int removed = 0;

    std::optional<Token> addGlobalMonitor(Handler h) override { return add(offerGlobal, std::move(h)); }
    std::optional<Token> addLocalMonitor(Handler h) override { return add(offerLocal, std::move(h)); }
    void removeMonitor(Token token) override
    {
        ++removed;
        handlers.erase(token);
    }
    // Delivers through the first monitor only (as a change is seen once).
    void send(uint16_t keyCode, uint64_t flags)
    {
        if (!handlers.empty())
            handlers.begin()->second(ModifierFlagsEvent {keyCode, flags});
    }

private:
    std::optional<Token> add(bool offer, Handler h)
    {
        if (!offer)
            return std::nullopt;
        handlers.emplace(next, std::move(h));
        return next++;
    }
};

struct Counts {
    int down = 0;
    int up = 0;
};

void count(SandboxKeyboardMonitor &m, Counts &c)
{
    m.onKeyDown = [&c] { ++c.down; };
    m.onKeyUp = [&c] { ++c.up; };
}

constexpr uint64_t kCmd = 0x100000;

} // namespace

TEST(SandboxKeyboardMonitor, ReportsTheTriggerOnceAndIgnoresOtherKeys)
{
    struct Step {
        uint16_t keyCode;
        uint64_t flags;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        int down, up;
        QStringList lines;
    };
    const std::vector<Case> cases = {
        {"alone", {{54, kCmd}, {54, 0}}, 1, 1, {kDown, kUp}},
        {"other modifiers, also while held",
         {{55, kCmd}, {55, 0}, {56, 0x20000}, {58, 0x80000}, {59, 0x40000}, {57, 0x10000}, {63, 0x800000},
          {54, kCmd}, {56, kCmd | 0x20000}, {55, kCmd}, {54, 0}},
         1, 1, {kDown, kUp}},
        {"Left Super held over the release", {{55, kCmd}, {54, kCmd}, {54, kCmd}, {55, 0}, {54, 0}}, 1, 1, {kDown, kUp}},
        {"Left Super still held", {{55, kCmd}, {54, kCmd}, {54, kCmd}}, 1, 0, {kDown}},
        {"repeats reported once", {{54, kCmd}, {54, kCmd}, {54, 0}, {54, 0}}, 1, 1, {kDown, kUp}},
        {"release while not held", {{54, 0}}, 0, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_shared<FakeModifierMonitors>();
        SandboxKeyboardMonitor m(fake);
        Counts n;
        count(m, n);
        m.startMonitoring();
        DiagnosticsCapture capture;
        for (const Step &s : c.steps)
            fake->send(s.keyCode, s.flags);
        EXPECT_EQ(n.down, c.down);
        EXPECT_EQ(n.up, c.up);
        EXPECT_EQ(capture.lines(), c.lines);
    }
}

TEST(SandboxKeyboardMonitor, StartStopAndLifecycle)
{
    auto fake = std::make_shared<FakeModifierMonitors>();
    Counts n;
    {
        DiagnosticsCapture capture;
        SandboxKeyboardMonitor m(fake);
        count(m, n);
        m.stopMonitoring(); // not monitoring: the line still comes
        m.startMonitoring();
        m.startMonitoring(); // changes nothing, prints nothing
        EXPECT_TRUE(m.isMonitoring());
        EXPECT_TRUE(m.hasGlobalMonitor());
        EXPECT_TRUE(m.hasLocalMonitor());
        EXPECT_EQ(fake->handlers.size(), 2u);

        fake->send(54, kCmd);
        EXPECT_TRUE(m.isKeyHeld());
        m.stopMonitoring(); // held: forgotten without UP
        EXPECT_FALSE(m.isKeyHeld());
        EXPECT_FALSE(m.isMonitoring());
        EXPECT_FALSE(m.hasGlobalMonitor());
        EXPECT_TRUE(fake->handlers.empty());
        EXPECT_EQ(n.up, 0);

        m.startMonitoring();
        fake->send(54, kCmd); // a fresh DOWN
        EXPECT_EQ(n.down, 2);
        EXPECT_EQ(capture.lines(), (QStringList {kStopped, kStarted, kDown, kStopped, kStarted, kDown}));
        capture.clear();
        // Destruction stops monitoring, with its line.
    }
    EXPECT_TRUE(fake->handlers.empty());
}

TEST(SandboxKeyboardMonitor, LateEventAfterDestructionDoesNothing)
{
    auto fake = std::make_shared<FakeModifierMonitors>();
    IModifierMonitors::Handler kept;
    Counts n;
    {
        SandboxKeyboardMonitor m(fake);
        count(m, n);
        m.startMonitoring();
        kept = fake->handlers.begin()->second; // a handler the platform still holds
    }
    DiagnosticsCapture capture;
    kept(ModifierFlagsEvent {54, kCmd});
    EXPECT_EQ(n.down, 0);
    EXPECT_TRUE(capture.lines().isEmpty());
}

TEST(SandboxKeyboardMonitor, WithoutTokensNothingArrivesAndNothingFails)
{
    auto fake = std::make_shared<FakeModifierMonitors>();
    fake->offerGlobal = false;
    fake->offerLocal = false;
    SandboxKeyboardMonitor m(fake);
    m.startMonitoring();
    EXPECT_TRUE(m.isMonitoring());
    EXPECT_FALSE(m.hasGlobalMonitor());
    EXPECT_FALSE(m.hasLocalMonitor());
    m.stopMonitoring();
    EXPECT_EQ(fake->removed, 0);
}

TEST(SandboxKeyboardMonitor, NoX11DisplayMeansNoToken)
{
    const QByteArray saved = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    X11ModifierMonitors x11;
    EXPECT_FALSE(x11.addGlobalMonitor([](const ModifierFlagsEvent &) {}));
    EXPECT_FALSE(x11.addLocalMonitor([](const ModifierFlagsEvent &) {}));
    SandboxKeyboardMonitor m(std::make_shared<X11ModifierMonitors>());
    m.startMonitoring();
    EXPECT_FALSE(m.hasGlobalMonitor());
    if (!saved.isEmpty())
        qputenv("DISPLAY", saved);
}

// --- against a real X server ------------------------------------------------

namespace {
// X11 keycodes (evdev + 8).
constexpr uint8_t kRightSuper = 134, kLeftSuper = 133, kLeftShift = 50, kRightShift = 62, kLeftCtrl = 37,
                  kLeftAlt = 64, kCapsLock = 66, kKeyA = 38;

class SandboxOnXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = qgetenv("DISPLAY");
        ASSERT_TRUE(x.start());
        qputenv("DISPLAY", x.display());
        keys = std::make_unique<XTestKeys>(x.display());
        ASSERT_TRUE(keys->isConnected());
    }
    void TearDown() override
    {
        keys.reset();
        x.stop();
        if (m_saved.isEmpty())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", m_saved);
    }
    XvfbServer x;
    std::unique_ptr<XTestKeys> keys;
    QByteArray m_saved;
};
} // namespace

TEST_F(SandboxOnXvfb, RightSuperAloneAndWithOtherKeys)
{
    SandboxKeyboardMonitor m(std::make_shared<X11ModifierMonitors>());
    Counts n;
    count(m, n);
    m.startMonitoring();
    ASSERT_TRUE(m.hasGlobalMonitor());
    EXPECT_FALSE(m.hasLocalMonitor()) << "raw events already cover our own windows";

    DiagnosticsCapture capture;
    // Keys that are not the trigger: nothing, also Right Shift (evdev 54).
    for (uint8_t k : {kLeftSuper, kLeftShift, kRightShift, kLeftCtrl, kLeftAlt, kCapsLock, kKeyA})
        keys->tap(k);
    keys->tap(kCapsLock); // unlock again

    keys->press(kRightSuper);
    ASSERT_TRUE(QTest::qWaitFor([&] { return n.down == 1; }, 5000));
    keys->tap(kLeftShift); // another key while held changes nothing
    keys->release(kRightSuper);
    ASSERT_TRUE(QTest::qWaitFor([&] { return n.up == 1; }, 5000));
    EXPECT_EQ(capture.lines(), (QStringList {kDown, kUp}));
    EXPECT_EQ(n.down, 1);
}

TEST_F(SandboxOnXvfb, LeftSuperHeldKeepsTheTriggerDown)
{
    SandboxKeyboardMonitor m(std::make_shared<X11ModifierMonitors>());
    Counts n;
    count(m, n);
    m.startMonitoring();
    DiagnosticsCapture capture;

    keys->press(kLeftSuper);
    keys->press(kRightSuper);
    keys->release(kRightSuper); // Super still held: no UP
    keys->release(kLeftSuper);
    keys->tap(kRightSuper); // a later Right Super event without Super ends the hold
    ASSERT_TRUE(QTest::qWaitFor([&] { return n.up == 1; }, 5000));
    EXPECT_EQ(n.down, 1);
    EXPECT_EQ(capture.lines(), (QStringList {kDown, kUp}));
}

TEST_F(SandboxOnXvfb, NothingArrivesAfterStop)
{
    SandboxKeyboardMonitor m(std::make_shared<X11ModifierMonitors>());
    Counts n;
    count(m, n);
    m.startMonitoring();
    m.stopMonitoring();
    keys->tap(kRightSuper);

    // The second monitor sees the key; the stopped one must not have.
    SandboxKeyboardMonitor other(std::make_shared<X11ModifierMonitors>());
    Counts o;
    count(other, o);
    other.startMonitoring();
    keys->tap(kRightSuper);
    ASSERT_TRUE(QTest::qWaitFor([&] { return o.up == 1; }, 5000));
    EXPECT_EQ(n.down, 0);
}
