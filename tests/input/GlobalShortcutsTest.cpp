#include "GlobalShortcuts.h"
#include "X11KeyGrabber.h"
#include "XTestKeys.h"
#include "XvfbServer.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

const QString kName = QStringLiteral("pushToTalk");

class FakeKeyGrabber : public IKeyGrabber {
public:
    struct State {
        Callback callback;
        QList<QKeySequence> grabbed;
        QList<QKeySequence> taken; // chords another application holds
        bool available = true;
    };
    explicit FakeKeyGrabber(std::shared_ptr<State> s)
        : m_s(std::move(s))
    {
    }
    void setCallback(Callback callback) override { m_s->callback = std::move(callback); }
    Result grab(const QKeySequence &chord) override
    {
        if (!m_s->available)
            return Result::unavailable;
        if (m_s->taken.contains(chord))
            return Result::takenByAnotherApplication;
        if (!m_s->grabbed.contains(chord))
            m_s->grabbed << chord;
        return Result::grabbed;
    }
    void ungrab(const QKeySequence &chord) override { m_s->grabbed.removeAll(chord); }

private:
    std::shared_ptr<State> m_s;
};

struct Fixture {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("Wispel.conf"));
    std::shared_ptr<FakeKeyGrabber::State> grabber = std::make_shared<FakeKeyGrabber::State>();
    int downs = 0, ups = 0;

    std::unique_ptr<GlobalShortcuts> make()
    {
        auto s = std::make_unique<GlobalShortcuts>(path, std::make_unique<FakeKeyGrabber>(grabber));
        s->onKeyDown(kName, [this] { ++downs; });
        s->onKeyUp(kName, [this] { ++ups; });
        return s;
    }
    QVariant stored()
    {
        QSettings file(path, QSettings::IniFormat);
        return file.value(QStringLiteral("KeyboardShortcuts/pushToTalk"));
    }
    void play(const QKeySequence &chord)
    {
        grabber->callback(chord, true);
        grabber->callback(chord, false);
    }
};

const QKeySequence kCtrlAltSpace(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Space));
const QKeySequence kCtrlF9(QKeyCombination(Qt::ControlModifier, Qt::Key_F9));

} // namespace

TEST(GlobalShortcuts, RecordChangeAndResetTakeEffectWithoutRegisteringAgain)
{
    Fixture f;
    auto s = f.make();
    QSignalSpy changed(s.get(), &GlobalShortcuts::shortcutChanged);
    EXPECT_FALSE(s->shortcut(kName));
    EXPECT_TRUE(f.grabber->grabbed.isEmpty());

    EXPECT_EQ(s->setShortcut(kName, Qt::Key_Space, int(Qt::ControlModifier | Qt::AltModifier)), GlobalShortcuts::SetResult::set);
    EXPECT_EQ(f.stored().toString(), QStringLiteral("Ctrl+Alt+Space"));
    EXPECT_EQ(s->displayTextFor(kName), QStringLiteral("Ctrl+Alt+Space"));
    EXPECT_EQ(f.grabber->grabbed, QList<QKeySequence> {kCtrlAltSpace});
    f.play(kCtrlAltSpace);
    EXPECT_EQ(f.downs, 1);
    EXPECT_EQ(f.ups, 1);

    EXPECT_EQ(s->setShortcut(kName, kCtrlF9), GlobalShortcuts::SetResult::set);
    EXPECT_EQ(f.grabber->grabbed, QList<QKeySequence> {kCtrlF9}) << "the old chord is released";
    f.play(kCtrlAltSpace);
    f.play(kCtrlF9);
    EXPECT_EQ(f.downs, 2);

    s->reset(kName);
    EXPECT_FALSE(f.stored().isValid());
    EXPECT_FALSE(s->shortcut(kName));
    EXPECT_TRUE(f.grabber->grabbed.isEmpty());
    EXPECT_EQ(changed.count(), 3);
    s->reset(kName); // nothing recorded: nothing changes
    EXPECT_EQ(changed.count(), 3);
}

TEST(GlobalShortcuts, RefusedChordsKeepThePreviousShortcut)
{
    Fixture f;
    auto s = f.make();
    ASSERT_EQ(s->setShortcut(kName, kCtrlF9), GlobalShortcuts::SetResult::set);
    f.grabber->taken << kCtrlAltSpace;

    struct Case {
        QKeySequence chord;
        GlobalShortcuts::SetResult result;
    };
    const Case cases[] = {
        {QKeySequence(), GlobalShortcuts::SetResult::empty},
        {QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Control)), GlobalShortcuts::SetResult::bareModifier},
        {QKeySequence(QKeyCombination(Qt::NoModifier, Qt::Key_Super_R)), GlobalShortcuts::SetResult::bareModifier},
        {QKeySequence(QKeyCombination(Qt::ShiftModifier, Qt::Key_Shift)), GlobalShortcuts::SetResult::bareModifier},
        {QKeySequence(Qt::CTRL | Qt::Key_A, Qt::CTRL | Qt::Key_B), GlobalShortcuts::SetResult::notRepresentable},
        {kCtrlAltSpace, GlobalShortcuts::SetResult::takenByAnotherApplication},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chord.toString().toStdString());
        EXPECT_EQ(s->setShortcut(kName, c.chord), c.result);
        EXPECT_EQ(s->shortcut(kName), kCtrlF9);
        EXPECT_TRUE(s->isActive(kName));
    }
    f.grabber->available = false;
    EXPECT_EQ(s->setShortcut(kName, Qt::Key_F10, int(Qt::ControlModifier)), GlobalShortcuts::SetResult::unavailable);
    EXPECT_EQ(s->shortcut(kName), kCtrlF9);
}

TEST(GlobalShortcuts, StoredShortcutIsGrabbedOnceActionsAreRegistered)
{
    Fixture f;
    {
        QSettings file(f.path, QSettings::IniFormat);
        file.setValue(QStringLiteral("KeyboardShortcuts/pushToTalk"), QStringLiteral("Ctrl+F9"));
    }
    GlobalShortcuts s(f.path, std::make_unique<FakeKeyGrabber>(f.grabber));
    EXPECT_EQ(s.shortcut(kName), kCtrlF9);
    EXPECT_TRUE(f.grabber->grabbed.isEmpty()) << "nobody listens yet";
    s.onKeyDown(kName, [&] { ++f.downs; });
    s.onKeyUp(kName, [&] { ++f.ups; });
    EXPECT_EQ(f.grabber->grabbed, QList<QKeySequence> {kCtrlF9});
    f.play(kCtrlF9);
    EXPECT_EQ(f.downs, 1);
    EXPECT_EQ(f.ups, 1);
}

// A settings file edited by hand may hold what the recorder never stores:
// such a chord counts as none, and nothing is grabbed for it.
TEST(GlobalShortcuts, StoredChordTheRecorderWouldRefuseCountsAsNone)
{
    const struct {
        const char *stored;
        bool usable;
    } cases[] = {
        {"Ctrl+F9", true}, {"F9", true}, {"Meta+Shift+D", true}, {"A", false}, {"1", false},
        {"Space", false},  {"Shift", false}, {"Ctrl+Shift", false}, {"Ctrl+A, B", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        Fixture f;
        {
            QSettings file(f.path, QSettings::IniFormat);
            file.setValue(QStringLiteral("KeyboardShortcuts/pushToTalk"), QString::fromLatin1(c.stored));
        }
        GlobalShortcuts s(f.path, std::make_unique<FakeKeyGrabber>(f.grabber));
        s.onKeyDown(kName, [] {});
        EXPECT_EQ(s.shortcut(kName).has_value(), c.usable);
        EXPECT_EQ(f.grabber->grabbed.size(), c.usable ? 1 : 0);
    }
}

TEST(GlobalShortcuts, DisplayTextUsesTheDesktopsNames)
{
    Fixture f;
    auto s = f.make();
    EXPECT_EQ(s->displayText(kCtrlAltSpace), QStringLiteral("Ctrl+Alt+Space"));
    EXPECT_EQ(s->displayText(QKeySequence(QKeyCombination(Qt::MetaModifier | Qt::ShiftModifier, Qt::Key_D))),
              QStringLiteral("Super+Shift+D"));
    EXPECT_EQ(s->displayText(QKeySequence(Qt::Key_F9)), QStringLiteral("F9"));
}

// --- on a real X server -----------------------------------------------------

namespace {
// X11 keycodes (evdev + 8).
constexpr uint8_t kCtrl = 37, kAlt = 64, kSpace = 65, kCapsLock = 66, kF9 = 75;

class ShortcutsOnXvfb : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = qgetenv("DISPLAY");
        ASSERT_TRUE(x.start());
        qputenv("DISPLAY", x.display());
        keys = std::make_unique<XTestKeys>(x.display());
        ASSERT_TRUE(keys->isConnected());
        shortcuts = std::make_unique<GlobalShortcuts>(dir.filePath("Wispel.conf"), std::make_unique<X11KeyGrabber>());
        shortcuts->onKeyDown(kName, [this] { ++downs; });
        shortcuts->onKeyUp(kName, [this] { ++ups; });
    }
    void TearDown() override
    {
        shortcuts.reset();
        keys.reset();
        x.stop();
        if (m_saved.isEmpty())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", m_saved);
    }
    void chord(std::initializer_list<uint8_t> modifiers, uint8_t key)
    {
        for (uint8_t m : modifiers)
            keys->press(m);
        keys->press(key);
        keys->release(key);
        for (uint8_t m : modifiers)
            keys->release(m);
    }
    bool waitUps(int n) { return QTest::qWaitFor([&] { return ups >= n; }, 5000); }

    QTemporaryDir dir;
    XvfbServer x;
    std::unique_ptr<XTestKeys> keys;
    std::unique_ptr<GlobalShortcuts> shortcuts;
    int downs = 0, ups = 0;
    QByteArray m_saved;
};
} // namespace

TEST_F(ShortcutsOnXvfb, GrabPressReleaseAndAutoRepeat)
{
    ASSERT_EQ(shortcuts->setShortcut(kName, kCtrlAltSpace), GlobalShortcuts::SetResult::set);

    chord({kCtrl, kAlt}, kSpace);
    ASSERT_TRUE(waitUps(1));
    EXPECT_EQ(downs, 1);

    // Held with repeats: one press, one release.
    keys->press(kCtrl);
    keys->press(kAlt);
    keys->press(kSpace);
    keys->press(kSpace);
    keys->press(kSpace);
    keys->release(kCtrl); // modifiers let go first: the release still counts
    keys->release(kAlt);
    keys->release(kSpace);
    ASSERT_TRUE(waitUps(2));
    EXPECT_EQ(downs, 2);

    // Caps Lock on: the lock variant of the grab answers.
    keys->tap(kCapsLock);
    chord({kCtrl, kAlt}, kSpace);
    ASSERT_TRUE(waitUps(3));
    keys->tap(kCapsLock);

    // Space alone is not the chord; the next real chord proves nothing came.
    keys->tap(kSpace);
    chord({kCtrl, kAlt}, kSpace);
    ASSERT_TRUE(waitUps(4));
    EXPECT_EQ(downs, 4);
}

TEST_F(ShortcutsOnXvfb, ChangedChordAndReset)
{
    ASSERT_EQ(shortcuts->setShortcut(kName, kCtrlAltSpace), GlobalShortcuts::SetResult::set);
    ASSERT_EQ(shortcuts->setShortcut(kName, kCtrlF9), GlobalShortcuts::SetResult::set);
    chord({kCtrl, kAlt}, kSpace); // the old chord no longer triggers
    chord({kCtrl}, kF9);
    ASSERT_TRUE(waitUps(1));
    EXPECT_EQ(downs, 1);

    shortcuts->reset(kName);
    chord({kCtrl}, kF9);
    // A second facility (another application) can now take the chord.
    X11KeyGrabber other;
    EXPECT_EQ(other.grab(kCtrlF9), IKeyGrabber::Result::grabbed);
    QTest::qWait(100);
    EXPECT_EQ(downs, 1);
}

TEST_F(ShortcutsOnXvfb, ResetWhileHeldReportsTheRelease)
{
    ASSERT_EQ(shortcuts->setShortcut(kName, kCtrlF9), GlobalShortcuts::SetResult::set);
    keys->press(kCtrl);
    keys->press(kF9);
    ASSERT_TRUE(QTest::qWaitFor([&] { return downs == 1; }, 5000));
    shortcuts->reset(kName);
    EXPECT_EQ(ups, 1);
    keys->release(kF9);
    keys->release(kCtrl);
    QTest::qWait(100);
    EXPECT_EQ(ups, 1);
}

TEST_F(ShortcutsOnXvfb, ChordHeldByAnotherApplicationIsRefused)
{
    X11KeyGrabber other;
    ASSERT_EQ(other.grab(kCtrlAltSpace), IKeyGrabber::Result::grabbed);
    EXPECT_EQ(shortcuts->setShortcut(kName, kCtrlAltSpace), GlobalShortcuts::SetResult::takenByAnotherApplication);
    EXPECT_FALSE(shortcuts->shortcut(kName));
}

TEST(X11KeyGrabber, NoX11SessionMeansUnavailable)
{
    const QByteArray saved = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    X11KeyGrabber g;
    EXPECT_EQ(g.grab(kCtrlAltSpace), IKeyGrabber::Result::unavailable);
    EXPECT_EQ(g.grab(QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_MediaPlay))),
              IKeyGrabber::Result::notRepresentable);
    if (!saved.isEmpty())
        qputenv("DISPLAY", saved);
}
