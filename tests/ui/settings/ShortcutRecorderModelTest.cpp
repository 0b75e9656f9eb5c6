#include "ShortcutRecorderModel.h"

#include <QHash>
#include <gtest/gtest.h>

namespace {
// The recorder over a store that keeps one chord and finds some chords taken.
struct Recorder {
    struct Store : IShortcutStore {
        std::optional<QKeySequence> stored;
        QList<QKeySequence> taken{QKeySequence("Ctrl+Alt+T")};
        std::optional<QKeySequence> shortcut(const QString &name) const override
        {
            return name == "pushToTalk" ? stored : std::nullopt;
        }
        QString displayText(const QKeySequence &k) const override { return k.toString(QKeySequence::NativeText); }
        Outcome setShortcut(const QString &, const QKeySequence &k) override
        {
            if (taken.contains(k))
                return Outcome::takenByDesktop;
            stored = k;
            return Outcome::stored;
        }
        void resetShortcut(const QString &) override { stored.reset(); }
    };
    std::shared_ptr<Store> store = std::make_shared<Store>();
    std::optional<QKeySequence> &stored = store->stored;
    QList<QKeySequence> &taken = store->taken;
    ShortcutRecorderModel model{"pushToTalk", store};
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
