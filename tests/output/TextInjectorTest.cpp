#include "AppSettings.h"
#include "DiagnosticsCapture.h"
#include "FakeClipboard.h"
#include "FakeNotificationPoster.h"
#include "FakePasteChordPoster.h"
#include "TextInjector.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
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

    // Lets the 0.3 s restore run (or not) with a wide margin.
    static void waitPastRestore() { QTest::qWait(TextInjector::restoreDelayMilliseconds + 300); }

    QTemporaryDir dir;
    AppSettings settings;
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakePasteChordPoster> chord = std::make_shared<FakePasteChordPoster>();
    std::shared_ptr<FakeNotificationPoster> notifications = std::make_shared<FakeNotificationPoster>();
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

    EXPECT_EQ(chord->posts, 1);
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
    EXPECT_FALSE(injector->savedPasteboardContentsVariant().isValid());
    EXPECT_GE(changed.count(), 2);
}

TEST_F(TextInjectorTest, EmptyClipboardKeepsTheTextAndAnEmptySnapshot)
{
    auto injector = makeInjector();
    injector->injectText(QStringLiteral("dictated"));
    waitPastRestore();

    ASSERT_TRUE(injector->savedPasteboardContents());
    EXPECT_TRUE(injector->savedPasteboardContents()->isEmpty());
    EXPECT_EQ(clipboard->writes, QStringList{"string:dictated"});
    EXPECT_EQ(clipboard->contents(), (IClipboard::Contents{{"text/plain", "dictated"}}));

    // The next delivery snapshots what the clipboard holds now (the first
    // text) and puts it back.
    injector->injectText(QStringLiteral("second"));
    EXPECT_EQ(injector->savedPasteboardContents(), (IClipboard::Contents{{"text/plain", "dictated"}}));
    waitPastRestore();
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
    clipboard->entries = userClipboard;
    auto injector = makeInjector();
    injector->injectText(QStringLiteral("dictated"));
    clipboard->setByUser({{"text/plain", "copied meanwhile"}});

    waitPastRestore();
    EXPECT_EQ(clipboard->contents(), (IClipboard::Contents{{"text/plain", "copied meanwhile"}}));
    EXPECT_EQ(clipboard->writes, QStringList{"string:dictated"});
    EXPECT_FALSE(injector->savedPasteboardContents());
}

TEST_F(TextInjectorTest, SecondDeliveryBeforeTheRestoreKeepsTheUsersContents)
{
    clipboard->entries = userClipboard;
    const auto original = clipboard->contents();
    auto injector = makeInjector();
    injector->injectText(QStringLiteral("first"));
    injector->injectText(QStringLiteral("second"));

    EXPECT_EQ(*injector->savedPasteboardContents(), original);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !injector->savedPasteboardContents(); }, 3000));
    waitPastRestore();
    EXPECT_EQ(clipboard->contents(), original);
    EXPECT_EQ(clipboard->writes.size(), 3) << clipboard->writes.join(" | ").toStdString();
    EXPECT_EQ(chord->posts, 2);
}

TEST_F(TextInjectorTest, LaterDeliveryAfterTheRestoreTakesAFreshSnapshot)
{
    clipboard->entries = userClipboard;
    auto injector = makeInjector();
    injector->injectText(QStringLiteral("first"));
    waitPastRestore();
    clipboard->setByUser({{"text/plain", "new copy"}});
    injector->injectText(QStringLiteral("second"));
    waitPastRestore();
    EXPECT_EQ(clipboard->contents(), (IClipboard::Contents{{"text/plain", "new copy"}}));
}

TEST_F(TextInjectorTest, InjectorDestroyedBeforeTheRestoreRestoresNothing)
{
    clipboard->entries = userClipboard;
    auto injector = makeInjector();
    injector->injectText(QStringLiteral("dictated"));
    injector.reset();
    waitPastRestore();
    EXPECT_EQ(clipboard->writes, QStringList{"string:dictated"});
}

TEST_F(TextInjectorTest, ChordFailuresPrintTheirLineAndStillRestore)
{
    const struct {
        IPasteChordPoster::Result result;
        QStringList lines;
    } cases[] = {
        {IPasteChordPoster::Result::posted, {}},
        {IPasteChordPoster::Result::noEventSource, {"TextInjector: Failed to create event source"}},
        {IPasteChordPoster::Result::noKeyEvents, {"TextInjector: Failed to create key events"}},
    };
    for (const auto &c : cases) {
        clipboard->entries = userClipboard;
        clipboard->writes.clear();
        chord->result = c.result;
        DiagnosticsCapture capture;
        auto injector = makeInjector();
        injector->injectText(QStringLiteral("dictated"));
        EXPECT_EQ(capture.lines(), c.lines);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !injector->savedPasteboardContents(); }, 3000));
        EXPECT_EQ(clipboard->contents().value("text/plain"), userClipboard.first().second);
    }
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
        waitPastRestore();
        EXPECT_EQ(clipboard->contents(), (IClipboard::Contents{{"text/plain", "dictated"}}));
        EXPECT_EQ(chord->posts, 0);
    }
}

TEST_F(TextInjectorTest, CopyDuringAPendingRestoreWins)
{
    clipboard->entries = userClipboard;
    auto injector = makeInjector();
    injector->injectText(QStringLiteral("pasted"));
    injector->copyToClipboard(QStringLiteral("copied"));
    waitPastRestore();
    EXPECT_EQ(clipboard->contents(), (IClipboard::Contents{{"text/plain", "copied"}}));
}

} // namespace
