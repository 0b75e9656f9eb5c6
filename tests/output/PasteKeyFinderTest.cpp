#include "PasteKeyFinder.h"
#include "UinputPasteChordPoster.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Keymap {
    Keymap(const char *layout, const char *variant)
        : context(xkb_context_new(XKB_CONTEXT_NO_FLAGS))
        , keymap(PasteKeyFinder::keymapFromNames(context, layout, variant))
    {
    }
    ~Keymap()
    {
        if (keymap)
            xkb_keymap_unref(keymap);
        xkb_context_unref(context);
    }
    xkb_context *context;
    xkb_keymap *keymap;
};

TEST(PasteKeyFinderTest, FindsTheKeyThatTypesVInTheActiveLayout)
{
    // X11 keycodes: QWERTY V is 55, the QWERTY "." key 60, the QWERTY W key 25.
    const struct {
        const char *layout;
        const char *variant;
        xkb_layout_index_t active;
        xkb_keycode_t v;
    } cases[] = {
        {"us", "", 0, 55},
        {"fr", "", 0, 55},
        {"us", "dvorak", 0, 60},
        {"de", "neo", 0, 25},
        {"us,us", ",dvorak", 1, 60},
        {"us,us", "dvorak,", 1, 55},
        // No "v" in the active (Cyrillic) layout: the Latin layout's key.
        {"ru,us", ",", 0, 55},
        {"ru,us", ",dvorak", 0, 60},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.layout) + "/" + c.variant + " group " + std::to_string(c.active));
        Keymap k(c.layout, c.variant);
        ASSERT_NE(k.keymap, nullptr);
        const auto keys = PasteKeyFinder::find(k.keymap, c.active);
        ASSERT_TRUE(keys);
        EXPECT_EQ(keys->v, c.v);
        EXPECT_EQ(keys->control, 37u);
    }
}

TEST(PasteKeyFinderTest, LayoutWithoutAnyVFindsNothing)
{
    Keymap k("ru", "");
    ASSERT_NE(k.keymap, nullptr);
    EXPECT_FALSE(PasteKeyFinder::find(k.keymap, 0));
    EXPECT_FALSE(PasteKeyFinder::find(nullptr, 0));
}

TEST(PasteKeyFinderTest, TellsModifiersFromLocksAndLetters)
{
    Keymap k("fr", "");
    const struct {
        xkb_keycode_t key;
        bool modifier;
        bool control;
    } cases[] = {
        {50, true, false},  // Shift_L
        {37, true, true},   // Control_L
        {105, true, true},  // Control_R
        {64, true, false},  // Alt_L
        {133, true, false}, // Super_L
        {134, true, false}, // Super_R
        {108, true, false}, // AltGr (ISO_Level3_Shift)
        {66, false, false}, // Caps_Lock
        {55, false, false}, // v
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(PasteKeyFinder::isModifierKey(k.keymap, c.key, 0), c.modifier);
        EXPECT_EQ(PasteKeyFinder::isControlKey(k.keymap, c.key, 0), c.control);
    }
}

TEST(PasteKeyFinderTest, UinputLayoutComesFromTheEnvironmentOrTheKeyboardFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("keyboard");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("# KEYBOARD CONFIGURATION FILE\nXKBMODEL=\"pc105\"\nXKBLAYOUT=\"us,ru\"\nXKBVARIANT=\"dvorak,\"\nXKBOPTIONS=\"\"\n");
    f.close();

    qunsetenv("XKB_DEFAULT_LAYOUT");
    qunsetenv("XKB_DEFAULT_VARIANT");
    auto names = UinputPasteChordPoster::configuredLayout(file);
    EXPECT_EQ(names.layout, "us");
    EXPECT_EQ(names.variant, "dvorak");
    EXPECT_EQ(UinputPasteChordPoster::evdevCodeForV(names), 52); // KEY_DOT

    names = UinputPasteChordPoster::configuredLayout(dir.filePath("missing"));
    EXPECT_EQ(names.layout, "us");
    EXPECT_EQ(UinputPasteChordPoster::evdevCodeForV(names), 47); // KEY_V

    qputenv("XKB_DEFAULT_LAYOUT", "de");
    qputenv("XKB_DEFAULT_VARIANT", "neo");
    names = UinputPasteChordPoster::configuredLayout(file);
    qunsetenv("XKB_DEFAULT_LAYOUT");
    qunsetenv("XKB_DEFAULT_VARIANT");
    EXPECT_EQ(names.layout, "de");
    EXPECT_EQ(UinputPasteChordPoster::evdevCodeForV(names), 17); // the QWERTY W key
}

} // namespace
