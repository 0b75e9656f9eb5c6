#include "AppSettings.h"
#include "DiagnosticsCapture.h"
#include "FakeClipboard.h"
#include "FakeFocusedWindow.h"
#include "FakeNotificationPoster.h"
#include "FakePasteChordPoster.h"
#include "TextInjector.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <utility>
#include <gtest/gtest.h>

namespace {

const QList<QPair<QString, QByteArray>> userClipboard = {
    {"text/plain", "caf\xc3\xa9 au lait"},
    {"text/html", "<meta charset=\"utf-8\"><b>caf\xc3\xa9</b>"},
    {"image/png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
    {"text/uri-list", "file:///home/user/a%20b.txt\r\nfile:///home/user/c.pdf\r\n"},
};

class TextInjectorTest : public ::testing::Test {
protected:
    TextInjectorTest() : settings(dir.filePath("Wispel.conf")) {}

    std::unique_ptr<TextInjector> makeInjector()
    {
        return std::make_unique<TextInjector>(settings, TextInjector::Platform{clipboard, chord, notifications});
    }

    // Waits for the chords of the first `posts` deliveries (posted or not).
    bool waitForChords(int posts) const
    {
        return QTest::qWaitFor([&] { return chord->posts >= posts; }, 10000);
    }

    // Waits until the restore after the `posts`th chord has had its turn,
    // whatever it did: a timer started after the chord runs out after the
    // restore's, since timers fire in the order of their deadlines.
    void waitPastRestore(int posts) const
    {
        ASSERT_TRUE(waitForChords(posts));
        waitPastTimersDueWithin(TextInjector::restoreDelayMilliseconds);
    }

    // Returns once every timer due within `ms` from now has fired.
    static void waitPastTimersDueWithin(int ms)
    {
        QTimer after;
        after.setSingleShot(true);
        after.start(ms + 50);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !after.isActive(); }, 10000));
    }

    // Runs `step` now (during the first delivery's pause) or from the main
    // loop right after the first chord, while that delivery waits for its
    // restore: a zero timer started at the chord fires before the restore's.
    void duringThePauseOrAfterTheChord(bool duringThePause, std::function<void()> step)
    {
        if (duringThePause) {
            step();
            return;
        }
        std::function<void()> previous = chord->onPost;
        chord->onPost = [this, previous, step, started = false]() mutable {
            if (previous)
                previous();
            if (!std::exchange(started, true))
                QTimer::singleShot(0, &context, step);
        };
    }

    // Each pass of a case run twice (during the pause, after the chord)
    // starts from the user's clipboard and a chord poster that saw nothing.
    void startFromTheUsersClipboard()
    {
        clipboard->entries = userClipboard;
        clipboard->writes.clear();
        chord->posts = 0;
        chord->served = 0;
        chord->onPost = nullptr;
    }

    // Records the clipboard's text each time a chord goes out.
    void recordPastes(QStringList *pasted)
    {
        chord->onPost = [this, pasted] { *pasted << QString::fromUtf8(clipboard->contents().value("text/plain")); };
    }

    QTemporaryDir dir;
    AppSettings settings;
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakePasteChordPoster> chord = std::make_shared<FakePasteChordPoster>();
    std::shared_ptr<FakeNotificationPoster> notifications = std::make_shared<FakeNotificationPoster>();
    QObject context;
};

TEST_F(TextInjectorTest, PastesTheTextThenPutsEveryTypeBackByteForByte)
{
    clipboard->entries = userClipboard;
    const auto original = clipboard->contents();
    auto injector = makeInjector();
    QSignalSpy changed(injector.get(), &TextInjector::savedPasteboardContentsChanged);

    IClipboard::Contents seenByChord;
    chord->onPost = [&] { seenByChord = clipboard->contents(); };
    injector->injectText(QStringLiteral("Hello wörld"));
    // The snapshot and the write come at once, the chord after the pause.
    EXPECT_EQ(clipboard->writes, QStringList{"string:Hello wörld"});
    EXPECT_EQ(chord->posts, 0);

    ASSERT_TRUE(waitForChords(1));
    EXPECT_EQ(seenByChord, (IClipboard::Contents{{"text/plain", QByteArray("Hello w\xc3\xb6rld")}}));
    ASSERT_TRUE(injector->savedPasteboardContents());
    EXPECT_EQ(*injector->savedPasteboardContents(), original);
    EXPECT_EQ(injector->savedPasteboardContentsVariant().toMap().value("image/png").toByteArray(),
              original.value("image/png"));

    // Nothing is put back before the delay.
    EXPECT_EQ(clipboard->writes, QStringList{"string:Hello wörld"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !injector->savedPasteboardContents(); }, 3000));
    EXPECT_EQ(clipboard->contents(), original);
    EXPECT_EQ(clipboard->writes.size(), 2);
    // A key bound for the chord is unbound a while after the restore.
    EXPECT_EQ(chord->served, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return chord->served == 1; }, TextInjector::keyBindingHoldMilliseconds + 5000));
    EXPECT_FALSE(injector->savedPasteboardContentsVariant().isValid());
    EXPECT_GE(changed.count(), 2);
}

TEST_F(TextInjectorTest, EmptyClipboardKeepsTheTextAndAnEmptySnapshot)
{
    auto injector = makeInjector();
    injector->injectText(QStringLiteral("dictated"));
    waitPastRestore(1);

    ASSERT_TRUE(injector->savedPasteboardContents());
    EXPECT_TRUE(injector->savedPasteboardContents()->isEmpty());
    EXPECT_EQ(clipboard->writes, QStringList{"string:dictated"});
    EXPECT_EQ(clipboard->contents(), (IClipboard::Contents{{"text/plain", "dictated"}}));

    // The next delivery snapshots what the clipboard holds now (the first
    // text) and puts it back.
    injector->injectText(QStringLiteral("second"));
    EXPECT_EQ(injector->savedPasteboardContents(), (IClipboard::Contents{{"text/plain", "dictated"}}));
    waitPastRestore(2);
    EXPECT_EQ(clipboard->contents(), (IClipboard::Contents{{"text/plain", "dictated"}}));
}

TEST_F(TextInjectorTest, TypeThatRefusesItsDataIsLeftOutOfTheSnapshot)
{
    clipboard->entries = userClipboard;
    clipboard->refusing = {"image/png"};
    auto injector = makeInjector();
    injector->injectText(QStringLiteral("x"));

    ASSERT_TRUE(injector->savedPasteboardContents());
    EXPECT_FALSE(injector->savedPasteboardContents()->contains("image/png"));
    EXPECT_EQ(injector->savedPasteboardContents()->size(), userClipboard.size() - 1);
}

TEST_F(TextInjectorTest, ClipboardChangedByTheUserBeforeTheRestoreIsLeftAlone)
{
    for (const bool duringThePause : {true, false}) {
        SCOPED_TRACE(duringThePause ? "during the pause" : "after the chord");
        startFromTheUsersClipboard();
        auto injector = makeInjector();
        const auto userCopies = [&] { clipboard->setByUser({{"text/plain", "copied meanwhile"}}); };
        chord->onPost = duringThePause ? std::function<void()>() : userCopies;
        injector->injectText(QStringLiteral("dictated"));
        if (duringThePause)
            userCopies();

        waitPastRestore(1);
        EXPECT_EQ(clipboard->contents(), (IClipboard::Contents{{"text/plain", "copied meanwhile"}}));
        EXPECT_EQ(clipboard->writes, QStringList{"string:dictated"});
        EXPECT_FALSE(injector->savedPasteboardContents());
    }
}

TEST_F(TextInjectorTest, SecondDeliveryBeforeTheRestoreKeepsTheUsersContents)
{
    // The second delivery comes during the first one's pause, or once its
    // chord is out and its restore is still to come.
    for (const bool duringThePause : {true, false}) {
        SCOPED_TRACE(duringThePause ? "during the pause" : "after the chord");
        startFromTheUsersClipboard();
        const auto original = clipboard->contents();
        auto injector = makeInjector();
        QStringList pasted;
        recordPastes(&pasted);
        injector->injectText(QStringLiteral("first"));
        bool secondSent = false;
        duringThePauseOrAfterTheChord(duringThePause, [&] {
            injector->injectText(QStringLiteral("second"));
            secondSent = true;
            // The second text waits: the first chord's paste may still be
            // reading the first text.
            EXPECT_EQ(clipboard->contents(), (IClipboard::Contents{{"text/plain", "first"}}));
            EXPECT_EQ(*injector->savedPasteboardContents(), original);
        });

        waitPastRestore(2);
        EXPECT_TRUE(secondSent);
        EXPECT_EQ(pasted, (QStringList{"first", "second"}));
        EXPECT_FALSE(injector->savedPasteboardContents());
        EXPECT_EQ(clipboard->contents(), original);
        EXPECT_EQ(clipboard->writes, (QStringList{"string:first", "string:second", "contents:" + original.keys().join(',')}));
    }
}

TEST_F(TextInjectorTest, DeliveriesInQuickSuccessionArriveInOrderAndNothingIsLost)
{
    clipboard->entries = userClipboard;
    settings.setShowNotifications(true);
    auto injector = makeInjector();
    QStringList events;
    chord->onPost = [&] { events << "paste " + QString::fromUtf8(clipboard->contents().value("text/plain")); };
    injector->onClipboardCopy = [&] { events << "copy " + QString::fromUtf8(clipboard->contents().value("text/plain")); };

    injector->injectText(QStringLiteral("one"));
    injector->injectText(QStringLiteral("two"));
    injector->copyToClipboard(QStringLiteral("three"));
    injector->injectText(QStringLiteral("four"));
    EXPECT_TRUE(events.isEmpty());

    waitPastRestore(3);
    EXPECT_EQ(events, (QStringList{"paste one", "paste two", "copy three", "paste four"}));
    // The copied text is what the user has on the clipboard in the end: the
    // paste after it put it back.
    EXPECT_EQ(clipboard->contents(), (IClipboard::Contents{{"text/plain", "three"}}));
    EXPECT_FALSE(injector->savedPasteboardContents());
    EXPECT_EQ(notifications->posted.size(), 1);
}

TEST_F(TextInjectorTest, EventLoopRunsDuringThePause)
{
    clipboard->entries = userClipboard;
    auto injector = makeInjector();
    int postsSeenByTheLoop = -1;
    QTimer::singleShot(0, injector.get(), [&] { postsSeenByTheLoop = chord->posts; });
    int postsSeenByAQueuedCall = -1;
    QMetaObject::invokeMethod(
        injector.get(), [&] { postsSeenByAQueuedCall = chord->posts; }, Qt::QueuedConnection);
    injector->injectText(QStringLiteral("dictated"));
    EXPECT_EQ(chord->posts, 0);

    ASSERT_TRUE(waitForChords(1));
    EXPECT_EQ(postsSeenByTheLoop, 0);
    EXPECT_EQ(postsSeenByAQueuedCall, 0);
}

TEST_F(TextInjectorTest, LaterDeliveryAfterTheRestoreTakesAFreshSnapshot)
{
    clipboard->entries = userClipboard;
    auto injector = makeInjector();
    injector->injectText(QStringLiteral("first"));
    waitPastRestore(1);
    clipboard->setByUser({{"text/plain", "new copy"}});
    injector->injectText(QStringLiteral("second"));
    waitPastRestore(2);
    EXPECT_EQ(clipboard->contents(), (IClipboard::Contents{{"text/plain", "new copy"}}));
}

TEST_F(TextInjectorTest, InjectorDestroyedBeforeTheRestoreRestoresNothing)
{
    // Destroyed (the application quits) during the pause, or after the chord;
    // a second delivery waits behind the first either way.
    for (const bool duringThePause : {true, false}) {
        SCOPED_TRACE(duringThePause ? "during the pause" : "after the chord");
        startFromTheUsersClipboard();
        auto injector = makeInjector();
        injector->injectText(QStringLiteral("dictated"));
        bool destroyed = false;
        duringThePauseOrAfterTheChord(duringThePause, [&] {
            injector->injectText(QStringLiteral("waiting"));
            injector.reset();
            destroyed = true;
            // A key bound for the chord is unbound at once.
            EXPECT_EQ(chord->served, 1);
        });
        ASSERT_TRUE(QTest::qWaitFor([&] { return destroyed; }, 10000));

        // Past the pause and the restore the injector had running.
        waitPastTimersDueWithin(TextInjector::pasteDelayMicroseconds / 1000 + TextInjector::restoreDelayMilliseconds);
        EXPECT_EQ(chord->posts, duringThePause ? 0 : 1);
        EXPECT_EQ(chord->served, 1);
        EXPECT_EQ(clipboard->writes, QStringList{"string:dictated"});
    }
}

TEST_F(TextInjectorTest, ChordThatCannotBeSentLeavesTheTextOnTheClipboardAndSaysSo)
{
    const struct {
        IPasteChordPoster::Result result;
        QString line;
    } cases[] = {
        {IPasteChordPoster::Result::noEventSource, "TextInjector: Failed to create event source"},
        {IPasteChordPoster::Result::noKeyEvents, "TextInjector: Failed to create key events"},
    };
    settings.setShowNotifications(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        clipboard->entries = userClipboard;
        clipboard->writes.clear();
        notifications->posted.clear();
        chord->result = IPasteChordPoster::Result::posted;
        chord->posts = 0;
        chord->onPost = nullptr;
        auto injector = makeInjector();
        int copies = 0;
        injector->onClipboardCopy = [&] {
            EXPECT_EQ(clipboard->contents(), (IClipboard::Contents{{"text/plain", "dictated"}}));
            ++copies;
        };
        // An earlier delivery's restore is pending too: it must not bring the
        // old clipboard back over the text either.
        injector->injectText(QStringLiteral("earlier"));
        DiagnosticsCapture capture;
        duringThePauseOrAfterTheChord(false, [&] {
            chord->result = c.result;
            injector->injectText(QStringLiteral("dictated"));
        });

        ASSERT_TRUE(QTest::qWaitFor([&] { return copies > 0; }, 10000));
        EXPECT_EQ(capture.lines(), QStringList{c.line});
        EXPECT_EQ(copies, 1);
        EXPECT_EQ(notifications->posted,
                  (QList<QPair<QString, QString>>{{"Wispel", "Transcription copied — press Ctrl+V to paste"}}));
        EXPECT_FALSE(injector->savedPasteboardContents());
        waitPastRestore(2);
        EXPECT_EQ(clipboard->contents(), (IClipboard::Contents{{"text/plain", "dictated"}}));
        EXPECT_EQ(clipboard->writes, (QStringList{"string:earlier", "string:dictated"}));
        EXPECT_GE(chord->served, 1);
    }
}

TEST_F(TextInjectorTest, TerminalsGetTheirOwnChord)
{
    using Chord = IPasteChordPoster::Chord;
    QFile user(TerminalPasteChords::userFileBeside(settings.storePath()));
    ASSERT_TRUE(user.open(QIODevice::WriteOnly));
    user.write("# my terminals\n"
               "  MyTerm = Ctrl+Shift+V\n"
               "xterm = ctrl+shift+v\n" // a user entry overrides the table
               "oldterm=shift + insert\n"
               "broken line\n"
               "bad = ctrl+alt+v\n"
               "= shift+insert\n");
    user.close();
    const struct {
        QStringList windowClass;
        Chord chord;
    } cases[] = {
        {{"gnome-terminal-server", "Gnome-terminal"}, Chord::controlShiftV},
        {{"lxterminal", "Lxterminal"}, Chord::controlShiftV},
        {{"xfce4-terminal", "Xfce4-terminal"}, Chord::controlShiftV},
        {{"konsole", "konsole"}, Chord::controlShiftV},
        {{"Alacritty", "Alacritty"}, Chord::controlShiftV},
        {{"kitty", "kitty"}, Chord::controlShiftV},
        {{"urxvt", "URxvt"}, Chord::shiftInsert},
        {{"xterm", "XTerm"}, Chord::controlShiftV},
        {{"myterm", "MyTerm"}, Chord::controlShiftV},
        {{"oldterm", "Oldterm"}, Chord::shiftInsert},
        {{"bad", "Bad"}, Chord::controlV},
        {{"mousepad", "Mousepad"}, Chord::controlV},
        {{"zenity", "Zenity"}, Chord::controlV},
        {{}, Chord::controlV},
    };
    auto focused = std::make_shared<FakeFocusedWindow>();
    auto injector = std::make_unique<TextInjector>(settings, TextInjector::Platform{clipboard, chord, notifications, focused});
    DiagnosticsCapture capture;
    for (const auto &c : cases) {
        // The focus moves on once the chord is out (a delivery takes the
        // window focused when it starts).
        focused->names = c.windowClass;
        injector->injectText(QStringLiteral("ls"));
        ASSERT_TRUE(waitForChords(int(chord->posts) + 1));
    }
    ASSERT_EQ(chord->chords.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(chord->chords[qsizetype(i)], cases[i].chord) << cases[i].windowClass.join(' ').toStdString();
    // Each bad line is named once, when the file is read.
    const QStringList lines = capture.lines();
    ASSERT_EQ(lines.size(), 3) << lines.join('\n').toStdString();
    for (int number : {5, 6, 7})
        EXPECT_TRUE(lines[number - 5].startsWith(QStringLiteral("TextInjector: Ignoring line %1 of ").arg(number)))
            << lines[number - 5].toStdString();

    // An edited file is read again.
    ASSERT_TRUE(user.open(QIODevice::WriteOnly));
    user.write("mousepad = shift+insert\n");
    user.close();
    focused->names = {"xterm", "XTerm"};
    injector->injectText(QStringLiteral("ls"));
    ASSERT_TRUE(waitForChords(int(std::size(cases)) + 1));
    focused->names = {"mousepad", "Mousepad"};
    injector->injectText(QStringLiteral("ls"));
    ASSERT_TRUE(waitForChords(int(std::size(cases)) + 2));
    EXPECT_EQ(chord->chords.mid(qsizetype(std::size(cases))), (QList<Chord>{Chord::shiftInsert, Chord::shiftInsert}));
}

TEST_F(TextInjectorTest, ShiftInsertPutsTheTextOnPrimaryAndRestoresBothSelections)
{
    auto primary = std::make_shared<FakeClipboard>();
    auto focused = std::make_shared<FakeFocusedWindow>();
    focused->names = {"xterm", "XTerm"};
    const QList<QPair<QString, QByteArray>> selected = {{"text/plain", "selected words"},
                                                        {"UTF8_STRING", "selected words"}};
    auto makeTerminalInjector = [&] {
        return std::make_unique<TextInjector>(settings,
                                              TextInjector::Platform{clipboard, chord, notifications, focused, primary});
    };

    // Both selections come back byte for byte.
    clipboard->entries = userClipboard;
    primary->entries = selected;
    const auto originalPrimary = primary->contents();
    auto injector = makeTerminalInjector();
    IClipboard::Contents primarySeenByChord;
    chord->onPost = [&] { primarySeenByChord = primary->contents(); };
    injector->injectText(QStringLiteral("echo hi"));
    ASSERT_TRUE(waitForChords(1));
    EXPECT_EQ(primarySeenByChord, (IClipboard::Contents{{"text/plain", "echo hi"}}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !injector->savedPasteboardContents(); }, 3000));
    EXPECT_EQ(primary->contents(), originalPrimary);
    EXPECT_EQ(clipboard->contents().value("image/png"), userClipboard[2].second);

    // A selection the user makes meanwhile is kept; so is a newer copy.
    primary->setByUser(selected);
    clipboard->entries = userClipboard;
    injector->injectText(QStringLiteral("echo two"));
    ASSERT_TRUE(waitForChords(2));
    primary->setByUser({{"text/plain", "newer selection"}});
    waitPastRestore(2);
    EXPECT_EQ(primary->contents(), (IClipboard::Contents{{"text/plain", "newer selection"}}));

    // Ctrl+V deliveries leave PRIMARY alone.
    focused->names = {"mousepad", "Mousepad"};
    primary->writes.clear();
    injector->injectText(QStringLiteral("plain"));
    waitPastRestore(3);
    EXPECT_TRUE(primary->writes.isEmpty());

    // Without a PRIMARY selection the delivery still goes through.
    focused->names = {"xterm", "XTerm"};
    auto noPrimary = std::make_unique<TextInjector>(settings, TextInjector::Platform{clipboard, chord, notifications, focused});
    chord->onPost = nullptr;
    noPrimary->injectText(QStringLiteral("echo three"));
    ASSERT_TRUE(waitForChords(4));
    EXPECT_EQ(chord->chords.last(), IPasteChordPoster::Chord::shiftInsert);
}

TEST_F(TextInjectorTest, CopyLeavesTheTextCallsBackAndNotifiesWhenWanted)
{
    const struct {
        bool showNotifications;
        bool callbackSet;
    } cases[] = {{true, true}, {false, true}, {true, false}, {false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "notifications " << c.showNotifications << ", callback " << c.callbackSet);
        clipboard->entries = userClipboard;
        notifications->posted.clear();
        settings.setShowNotifications(c.showNotifications);
        auto injector = makeInjector();
        int calls = 0;
        if (c.callbackSet)
            injector->onClipboardCopy = [&] {
                // The text is already there when the controller hears of it.
                EXPECT_EQ(clipboard->contents(), (IClipboard::Contents{{"text/plain", "dictated"}}));
                ++calls;
            };
        injector->copyToClipboard(QStringLiteral("dictated"));

        EXPECT_EQ(calls, c.callbackSet ? 1 : 0);
        if (c.showNotifications)
            EXPECT_EQ(notifications->posted,
                      (QList<QPair<QString, QString>>{{"Wispel", "Transcription copied — press Ctrl+V to paste"}}));
        else
            EXPECT_TRUE(notifications->posted.isEmpty());
        EXPECT_FALSE(injector->savedPasteboardContents());
        waitPastRestore(0);
        EXPECT_EQ(clipboard->contents(), (IClipboard::Contents{{"text/plain", "dictated"}}));
        EXPECT_EQ(chord->posts, 0);
    }
}

TEST_F(TextInjectorTest, CopyDuringAPendingRestoreWins)
{
    for (const bool duringThePause : {true, false}) {
        SCOPED_TRACE(duringThePause ? "during the pause" : "after the chord");
        clipboard->entries = userClipboard;
        chord->posts = 0;
        auto injector = makeInjector();
        QStringList pasted;
        recordPastes(&pasted);
        int copies = 0;
        injector->onClipboardCopy = [&] { ++copies; };
        injector->injectText(QStringLiteral("pasted"));
        duringThePauseOrAfterTheChord(duringThePause, [&] {
            injector->copyToClipboard(QStringLiteral("copied"));
            // The copy waits for the paste, which may still be reading its text.
            EXPECT_EQ(copies, 0);
            EXPECT_EQ(clipboard->contents(), (IClipboard::Contents{{"text/plain", "pasted"}}));
        });

        ASSERT_TRUE(QTest::qWaitFor([&] { return copies == 1; }, 10000));
        EXPECT_EQ(pasted, QStringList{"pasted"});
        EXPECT_EQ(clipboard->contents(), (IClipboard::Contents{{"text/plain", "copied"}}));
        EXPECT_FALSE(injector->savedPasteboardContents());
        waitPastRestore(1);
        EXPECT_EQ(clipboard->contents(), (IClipboard::Contents{{"text/plain", "copied"}}));
    }
}

} // namespace
