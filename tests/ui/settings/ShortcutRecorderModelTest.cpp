#include "ShortcutRecorderModel.h"

#include <QHash>
#include <gtest/gtest.h>

namespace {
struct Recorder {
    std::optional<QKeySequence> stored;
    QList<QKeySequence> taken{QKeySequence("Ctrl+Alt+T")};
    ShortcutRecorderModel model{"pushToTalk", services()};

    SettingsServices services()
    {
        SettingsServices s;
        s.shortcut = [this](const QString &name) { return name == "pushToTalk" ? stored : std::nullopt; };
        s.displayText = [](const QKeySequence &k) { return k.toString(QKeySequence::NativeText); };
        s.setShortcut = [this](const QString &, const QKeySequence &k) {
            if (taken.contains(k))
                return SettingsServices::ShortcutOutcome::takenByDesktop;
            stored = k;
            return SettingsServices::ShortcutOutcome::stored;
        };
        s.resetShortcut = [this](const QString &) { stored.reset(); };
        return s;
    }
};
constexpr int Ctrl = Qt::ControlModifier;
constexpr int Alt = Qt::AltModifier;
} // namespace

TEST(ShortcutRecorder, RecordsAChordAndRefusesWhatCannotBeAShortcut)
{
    struct Case {
        const char *name;
        QList<std::tuple<bool, int, int>> events; // (press?, key, modifiers)
        std::optional<QKeySequence> stored;
        bool stillRecording;
        bool message;
    };
    const Case cases[] = {
        {"chord", {{true, Qt::Key_Control, Ctrl}, {true, Qt::Key_D, Ctrl | Alt}}, QKeySequence("Ctrl+Alt+D"), false, false},
        {"bare modifier", {{true, Qt::Key_Control, Ctrl}, {false, Qt::Key_Control, 0}}, std::nullopt, true, true},
        {"plain letter", {{true, Qt::Key_A, 0}}, std::nullopt, true, true},
        {"function key alone", {{true, Qt::Key_F9, 0}}, QKeySequence("F9"), false, false},
        {"taken by the desktop", {{true, Qt::Key_T, Ctrl | Alt}}, std::nullopt, true, true},
        {"escape cancels", {{true, Qt::Key_Escape, 0}}, QKeySequence("Ctrl+Shift+K"), false, false},
        {"backspace clears", {{true, Qt::Key_Backspace, 0}}, std::nullopt, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        r.stored = QKeySequence("Ctrl+Shift+K");
        if (QString(c.name) != "escape cancels")
            r.stored.reset();
        r.model.startRecording();
        for (auto [press, key, mods] : c.events)
            press ? r.model.keyPressed(key, mods) : r.model.keyReleased(key, mods);
        EXPECT_EQ(r.stored, c.stored);
        EXPECT_EQ(r.model.isRecording(), c.stillRecording);
        EXPECT_EQ(!r.model.message().isEmpty(), c.message);
    }
}

TEST(ShortcutRecorder, DisplayTextShowsRecordedChordAndResetRemovesIt)
{
    Recorder r;
    EXPECT_EQ(r.model.displayText(), "Record Shortcut");
    r.model.startRecording();
    r.model.keyPressed(Qt::Key_Space, Ctrl);
    EXPECT_EQ(r.model.displayText(), QKeySequence("Ctrl+Space").toString(QKeySequence::NativeText));
    r.model.reset();
    EXPECT_FALSE(r.stored.has_value());
    EXPECT_EQ(r.model.displayText(), "Record Shortcut");
    // Keys are ignored when not recording.
    EXPECT_FALSE(r.model.keyPressed(Qt::Key_D, Ctrl));
}
