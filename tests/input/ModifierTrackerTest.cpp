#include "ModifierTracker.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

TEST(ModifierTracker, TranslatesEvdevCodesIntoTheComponentVocabulary)
{
    struct Row {
        int evdev;
        std::optional<uint16_t> keyCode;
        uint64_t flag;
    };
    const Row rows[] = {
        {KEY_RIGHTMETA, 54, 0x100000}, {KEY_LEFTMETA, 55, 0x100000},  {KEY_LEFTSHIFT, 56, 0x20000},
        {KEY_RIGHTSHIFT, 60, 0x20000}, {KEY_LEFTCTRL, 59, 0x40000},   {KEY_RIGHTCTRL, 62, 0x40000},
        {KEY_LEFTALT, 58, 0x80000},    {KEY_RIGHTALT, 61, 0x80000},   {KEY_CAPSLOCK, 57, 0x10000},
        {KEY_FN, 63, 0x800000},        {KEY_V, 9, 0},                 {KEY_A, std::nullopt, 0},
        {KEY_SPACE, std::nullopt, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.evdev);
        EXPECT_EQ(ModifierTracker::keyCodeFor(row.evdev), row.keyCode);
        EXPECT_EQ(ModifierTracker::flagFor(row.evdev), row.flag);
    }
    // evdev 54 is Right Shift, never the trigger.
    EXPECT_EQ(KEY_RIGHTSHIFT, 54);
    EXPECT_EQ(ModifierTracker::keyCodeFor(54), uint16_t(60));
}

TEST(ModifierTracker, ReportsModifierChangesWithTheFlagsInForceAfterThem)
{
    ModifierTracker t;
    auto e = t.handleKey(0, KEY_RIGHTMETA, 1);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->keyCode, 54);
    EXPECT_EQ(e->flags, 0x100000u);

    EXPECT_FALSE(t.handleKey(0, KEY_RIGHTMETA, 2)) << "auto-repeat is no change";
    EXPECT_FALSE(t.handleKey(0, KEY_RIGHTMETA, 1)) << "a second press of a held key is no change";
    EXPECT_FALSE(t.handleKey(0, KEY_A, 1)) << "other keys are not modifiers";

    e = t.handleKey(0, KEY_LEFTSHIFT, 1);
    EXPECT_EQ(e->flags, 0x120000u);

    // Left Super on another keyboard keeps the Super bit after Right Super goes up.
    t.handleKey(1, KEY_LEFTMETA, 1);
    e = t.handleKey(0, KEY_RIGHTMETA, 0);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->keyCode, 54);
    EXPECT_EQ(e->flags, 0x120000u);

    EXPECT_FALSE(t.handleKey(0, KEY_RIGHTMETA, 0)) << "release of a key not held";
}

TEST(ModifierTracker, CapsLockReportsOnThePressThatTogglesTheLock)
{
    ModifierTracker t;
    auto e = t.handleKey(0, KEY_CAPSLOCK, 1);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->keyCode, 57);
    EXPECT_EQ(e->flags, 0x10000u);
    EXPECT_FALSE(t.handleKey(0, KEY_CAPSLOCK, 0));
    EXPECT_EQ(t.flags(), 0x10000u);
    e = t.handleKey(0, KEY_CAPSLOCK, 1);
    EXPECT_EQ(e->flags, 0u);
}

TEST(ModifierTracker, ResyncReportsEveryDifferenceReleasesFirst)
{
    ModifierTracker t;
    t.handleKey(0, KEY_RIGHTMETA, 1);
    t.handleKey(0, KEY_LEFTCTRL, 1);
    const auto changes = t.resync(0, {KEY_LEFTCTRL, KEY_LEFTALT, KEY_A}, true);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].keyCode, 54);
    EXPECT_EQ(changes[0].flags, 0x40000u);
    EXPECT_EQ(changes[1].keyCode, 58);
    EXPECT_EQ(changes[1].flags, 0xC0000u);
    EXPECT_EQ(changes[2].keyCode, 57);
    EXPECT_EQ(changes[2].flags, 0xD0000u);
    EXPECT_TRUE(t.resync(0, {KEY_LEFTCTRL, KEY_LEFTALT}, std::nullopt).empty());

    t.removeDevice(0);
    EXPECT_EQ(t.flags(), 0x10000u);
}
