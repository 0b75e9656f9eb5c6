#include "EvdevDeviceSource.h"
#include "EvdevEventTap.h"
#include "FakeInputDeviceSource.h"

#include <QTemporaryDir>
#include <QtTest/QTest>
#include <gtest/gtest.h>

static void PrintTo(const IEventTap::Event &e, std::ostream *os)
{
    *os << "{type " << e.type << ", key " << e.keyCode << ", flags 0x" << std::hex << e.flags << std::dec << "}";
}

namespace {

using Event = IEventTap::Event;
constexpr uint64_t kCmd = 0x100000;

struct Recorder {
    std::vector<Event> events;
    IEventTap::Callback callback()
    {
        return [this](const Event &e) { events.push_back(e); };
    }
    bool waitFor(size_t n, int ms = 3000)
    {
        return QTest::qWaitFor([&] { return events.size() >= n; }, ms);
    }
};

Event flags(uint16_t key, uint64_t f)
{
    return Event {IEventTap::flagsChanged, key, f};
}

// Lets pending reads happen, for checks that nothing (more) arrived.
void settle()
{
    QTest::qWait(50);
}

} // namespace

TEST(EvdevEventTap, CreateFailsWithoutAReadableKeyboard)
{
    auto source = std::make_shared<FakeInputDeviceSource>();
    EvdevEventTap none(source);
    EXPECT_FALSE(none.create([](const Event &) {}));

    source->openErrors = {{"/dev/input/event0", EACCES}, {"/dev/input/event1", ENOTTY}};
    EvdevEventTap denied(source);
    EXPECT_FALSE(denied.create([](const Event &) {}));
    EXPECT_FALSE(source->onAdded) << "a failed tap watches nothing";

    source->add("/dev/input/event2");
    EvdevEventTap ok(source);
    EXPECT_TRUE(ok.create([](const Event &) {}));
    EXPECT_EQ(ok.deviceCount(), 1);
}

TEST(EvdevEventTap, TranslatesKeysAndDeliversOnlyWhileEnabled)
{
    auto source = std::make_shared<FakeInputDeviceSource>();
    auto kb = source->add("/dev/input/event3");
    EvdevEventTap tap(source);
    Recorder r;
    ASSERT_TRUE(tap.create(r.callback()));

    kb->key(KEY_RIGHTMETA, 1); // not enabled yet: not reported
    kb->key(KEY_RIGHTMETA, 0);
    settle();
    EXPECT_TRUE(r.events.empty());

    tap.enable(true);
    kb->key(KEY_RIGHTMETA, 1);
    kb->key(KEY_RIGHTMETA, 2); // auto-repeat
    kb->key(KEY_A, 1);         // not a modifier
    kb->key(KEY_A, 0);
    kb->key(KEY_RIGHTSHIFT, 1); // evdev 54: Right Shift, component code 60
    kb->key(KEY_RIGHTSHIFT, 0);
    kb->key(KEY_RIGHTMETA, 0);
    ASSERT_TRUE(r.waitFor(4));
    settle();
    EXPECT_EQ(r.events, (std::vector<Event> {flags(54, kCmd), flags(60, kCmd | 0x20000), flags(60, kCmd), flags(54, 0)}));
}

TEST(EvdevEventTap, KeysHeldAtCreationAreTheStartingState)
{
    auto source = std::make_shared<FakeInputDeviceSource>();
    auto kb = source->add("/dev/input/event3");
    kb->pressed = {KEY_LEFTMETA};
    EvdevEventTap tap(source);
    Recorder r;
    ASSERT_TRUE(tap.create(r.callback()));
    tap.enable(true);
    kb->key(KEY_RIGHTMETA, 1);
    kb->key(KEY_RIGHTMETA, 0); // Left Super still held
    ASSERT_TRUE(r.waitFor(2));
    EXPECT_EQ(r.events, (std::vector<Event> {flags(54, kCmd), flags(54, kCmd)}));
}

TEST(EvdevEventTap, DroppedEventsDisableUntilReenabledThenCatchUp)
{
    auto source = std::make_shared<FakeInputDeviceSource>();
    auto kb = source->add("/dev/input/event3");
    EvdevEventTap tap(source);
    Recorder r;
    ASSERT_TRUE(tap.create(r.callback()));
    tap.enable(true);

    kb->key(KEY_LEFTCTRL, 1);
    kb->record(EV_SYN, SYN_DROPPED, 0);
    kb->record(EV_KEY, KEY_LEFTCTRL, 0); // part of the lost stretch
    kb->record(EV_KEY, KEY_RIGHTMETA, 1);
    kb->record(EV_SYN, SYN_REPORT, 0);
    kb->key(KEY_LEFTALT, 1); // while disabled: caught up later, not reported
    kb->pressed = {KEY_RIGHTMETA, KEY_LEFTALT};
    ASSERT_TRUE(r.waitFor(2));
    settle();
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[0], flags(59, 0x40000));
    EXPECT_EQ(r.events[1].type, IEventTap::disabledByTimeout);
    EXPECT_FALSE(tap.isEnabled());

    tap.enable(true);
    EXPECT_EQ(r.events.size(), 2u) << "nothing is delivered inside enable()";
    ASSERT_TRUE(r.waitFor(5));
    EXPECT_EQ(std::vector<Event>(r.events.begin() + 2, r.events.end()),
              (std::vector<Event> {flags(59, 0), flags(58, 0x80000), flags(54, kCmd | 0x80000)}));

    kb->key(KEY_RIGHTMETA, 0); // monitoring goes on
    ASSERT_TRUE(r.waitFor(6));
    EXPECT_EQ(r.events.back(), flags(54, 0x80000));
}

TEST(EvdevEventTap, LostDeviceOrAccessDisablesOnce)
{
    for (const bool revoke : {false, true}) {
        SCOPED_TRACE(revoke ? "access revoked" : "unplugged");
        auto source = std::make_shared<FakeInputDeviceSource>();
        auto kb = source->add("/dev/input/event3");
        auto other = source->add("/dev/input/event4");
        EvdevEventTap tap(source);
        Recorder r;
        ASSERT_TRUE(tap.create(r.callback()));
        tap.enable(true);
        if (revoke)
            kb->revoke();
        else
            kb->unplug();
        ASSERT_TRUE(r.waitFor(1));
        other->key(KEY_RIGHTMETA, 1);
        settle();
        ASSERT_EQ(r.events.size(), 1u);
        EXPECT_EQ(r.events[0].type, IEventTap::disabledByUserInput);
        tap.enable(true);
        EXPECT_FALSE(tap.isEnabled()) << "a lost tap stays off";
    }
}

TEST(EvdevEventTap, HotPluggedKeyboardsArePickedUp)
{
    auto source = std::make_shared<FakeInputDeviceSource>();
    source->add("/dev/input/event3");
    EvdevEventTap tap(source);
    Recorder r;
    ASSERT_TRUE(tap.create(r.callback()));
    tap.enable(true);
    ASSERT_TRUE(source->onAdded);

    auto plugged = source->plug("/dev/input/event7");
    EXPECT_EQ(tap.deviceCount(), 2);
    plugged->key(KEY_RIGHTMETA, 1);
    ASSERT_TRUE(r.waitFor(1));
    EXPECT_EQ(r.events[0], flags(54, kCmd));

    // A node whose access rights arrive a moment later is tried again.
    source->openErrors["/dev/input/event8"] = EACCES;
    source->onAdded("/dev/input/event8");
    EXPECT_EQ(tap.deviceCount(), 2);
    source->openErrors.clear();
    source->add("/dev/input/event8");
    ASSERT_TRUE(QTest::qWaitFor([&] { return tap.deviceCount() == 3; }, 3000));

    tap.destroy();
    EXPECT_FALSE(source->onAdded);
}

TEST(EvdevDeviceSource, ListsEventNodesAndReportsNewOnes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto touch = [&](const char *name) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    touch("event0");
    touch("mouse0");
    EvdevDeviceSource source(dir.path());
    EXPECT_EQ(source.candidates(), std::vector<QString> {dir.filePath("event0")});

    int error = 0;
    EXPECT_FALSE(source.open(dir.filePath("event0"), error));
    EXPECT_EQ(error, ENOTTY) << "a file that is no input device is not a keyboard";
    EXPECT_FALSE(source.open(dir.filePath("event9"), error));
    EXPECT_EQ(error, ENOENT);

    QStringList added;
    source.watch([&](const QString &path) { added << path; });
    touch("event1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !added.isEmpty(); }, 5000));
    EXPECT_EQ(added, QStringList {dir.filePath("event1")});
    source.unwatch();
}
