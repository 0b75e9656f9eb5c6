#include "IDesktopWindows.h"
#include "OverlayPanel.h"
#include "StreamingOverlayWindow.h"

#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Waits for the fade of a panel to settle (0.15 s plus slack) without
// hanging when it never does.
bool waitFor(const std::function<bool()> &done, int ms = 2000)
{
    return QTest::qWaitFor(done, ms);
}

QQuickItem *find(OverlayPanel *panel, const char *name)
{
    return panel->view()->findChild<QQuickItem *>(QString::fromLatin1(name));
}

// Lets the view lay itself out (positioners arrange their children before
// the next frame is drawn).
void settle()
{
    QTest::qWait(40);
}

bool shown(OverlayPanel *panel, const char *name)
{
    QQuickItem *item = find(panel, name);
    return item && item->isVisible();
}

// A desktop with or without a compositing manager that records the shapes
// given to its windows.
struct FakeDesktopWindows : IDesktopWindows {
    bool compositor = true;
    QList<QRegion> regions;
    bool hasCompositor() const override { return compositor; }
    void keepOffTaskbar(QWindow *) override {}
    void setVisibleRegion(QWindow *, const QRegion &region) override { regions << region; }
};

} // namespace

TEST(StreamingOverlayWindow, ShowBuildsAFloatingPanelOverTheScreenMiddle)
{
    StreamingOverlayWindow overlay;
    overlay.textModel()->setConfirmedText("left over");
    overlay.textModel()->setUnconfirmedText("from before");

    overlay.show(true);
    OverlayPanel *panel = overlay.panel();
    ASSERT_NE(panel, nullptr);

    // Texts of an earlier cycle are never shown; the flag is taken.
    EXPECT_EQ(overlay.textModel()->confirmedText(), "");
    EXPECT_EQ(overlay.textModel()->unconfirmedText(), "");
    EXPECT_TRUE(overlay.textModel()->isClipboardMode());

    EXPECT_EQ(panel->flags() & OverlayPanel::panelFlags, OverlayPanel::panelFlags);
    EXPECT_TRUE(panel->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(panel->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->color(), QColor(Qt::transparent));

    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(panel->geometry().size(), QSize(440, 600));
    EXPECT_EQ(panel->geometry().center().x(), available.center().x());
    // The badge's centre (120 below the top) is at the screen's vertical middle.
    EXPECT_NEAR(panel->geometry().top() + overlay.earCenterFromTop(), QRectF(available).center().y(), 1.0);
    settle();
    QQuickItem *badge = find(panel, "badge");
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->mapToItem(panel->view(), QPointF(100, 100)), QPointF(220, 120));

    // Fades in from transparent.
    EXPECT_LT(panel->alpha(), 1.0);
    EXPECT_TRUE(waitFor([&] { return panel->alpha() == 1.0; }));

    overlay.hide();
    EXPECT_TRUE(waitFor([&] { return overlay.panel() == nullptr; }));
}

TEST(StreamingOverlayWindow, StateMachine)
{
    StreamingOverlayWindow overlay;

    // Hide with no panel does nothing.
    overlay.hide();
    EXPECT_EQ(overlay.panel(), nullptr);

    // A second show while shown changes nothing, not even the flag or texts.
    overlay.show(false);
    OverlayPanel *first = overlay.panel();
    ASSERT_TRUE(first);
    overlay.textModel()->setConfirmedText("hello");
    overlay.show(true);
    EXPECT_EQ(overlay.panel(), first);
    EXPECT_FALSE(overlay.textModel()->isClipboardMode());
    EXPECT_EQ(overlay.textModel()->confirmedText(), "hello");

    // Hide: the panel fades out and stays until the fade completes.
    overlay.textModel()->setUnconfirmedText("world");
    overlay.hide();
    EXPECT_EQ(overlay.panel(), first);
    EXPECT_TRUE(first->isFadingOut());
    // A press during the fade-out is ignored.
    overlay.show(true);
    EXPECT_EQ(overlay.panel(), first);
    EXPECT_FALSE(overlay.textModel()->isClipboardMode());
    EXPECT_EQ(overlay.textModel()->confirmedText(), "hello");

    QPointer<OverlayPanel> gone(first);
    ASSERT_TRUE(waitFor([&] { return overlay.panel() == nullptr; }));
    EXPECT_EQ(overlay.textModel()->confirmedText(), "");
    EXPECT_EQ(overlay.textModel()->unconfirmedText(), "");
    EXPECT_FALSE(overlay.textModel()->isClipboardMode());
    EXPECT_TRUE(waitFor([&] { return gone.isNull(); })) << "the faded panel is discarded";

    // The flag survives the fade-out until the next show; each show builds a
    // new panel over the same model.
    StreamingTextModel *model = overlay.textModel();
    overlay.show(true);
    ASSERT_TRUE(overlay.panel());
    overlay.hide();
    ASSERT_TRUE(waitFor([&] { return overlay.panel() == nullptr; }));
    EXPECT_TRUE(overlay.textModel()->isClipboardMode());
    EXPECT_EQ(overlay.textModel(), model);
}

TEST(StreamingOverlayWindow, NoScreenShowsNothingAndLeavesTheModel)
{
    StreamingOverlayWindow overlay;
    overlay.setScreenLocator([] { return nullptr; });
    overlay.textModel()->setConfirmedText("kept");
    overlay.show(true);
    EXPECT_EQ(overlay.panel(), nullptr);
    EXPECT_EQ(overlay.textModel()->confirmedText(), "kept");
    EXPECT_FALSE(overlay.textModel()->isClipboardMode());
    overlay.hide();
    EXPECT_EQ(overlay.panel(), nullptr);
}

TEST(StreamingOverlayWindow, WindowDestroyedDuringFadeOutLeavesNothingBehind)
{
    QPointer<OverlayPanel> panel;
    {
        auto overlay = std::make_unique<StreamingOverlayWindow>();
        overlay->show(false);
        panel = overlay->panel();
        overlay->textModel()->setConfirmedText("some words");
        overlay->hide();
    }
    // The fade completes without the window and the panel goes away.
    ASSERT_FALSE(panel.isNull());
    EXPECT_TRUE(waitFor([&] { return panel.isNull(); }));

    // Destroyed while shown: the panel goes with it.
    {
        auto overlay = std::make_unique<StreamingOverlayWindow>();
        overlay->show(false);
        panel = overlay->panel();
    }
    EXPECT_TRUE(waitFor([&] { return panel.isNull(); }));
}

TEST(StreamingOverlayWindow, ViewShowsListeningTextAndHint)
{
    struct Case {
        const char *confirmed;
        const char *unconfirmed;
        bool clipboard;
        bool listening, confirmedShown, unconfirmedShown;
    };
    const Case cases[] = {
        {"", "", false, true, false, false},
        {"", "", true, true, false, false},
        {"", "maybe this", false, false, false, true},
        {"Hello there.", "", true, false, true, false},
        {"Hello there.", "and more", false, false, true, true},
    };
    StreamingOverlayWindow overlay;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.confirmed) + "|" + c.unconfirmed + (c.clipboard ? "|clipboard" : ""));
        overlay.show(c.clipboard);
        OverlayPanel *panel = overlay.panel();
        ASSERT_TRUE(panel);
        overlay.textModel()->setConfirmedText(QString::fromUtf8(c.confirmed));
        overlay.textModel()->setUnconfirmedText(QString::fromUtf8(c.unconfirmed));
        EXPECT_EQ(shown(panel, "listening"), c.listening);
        EXPECT_EQ(shown(panel, "liveText"), !c.listening);
        EXPECT_EQ(shown(panel, "confirmedText"), c.confirmedShown);
        EXPECT_EQ(shown(panel, "unconfirmedText"), c.unconfirmedShown);
        EXPECT_EQ(shown(panel, "pasteHint"), c.clipboard);
        overlay.hide();
        ASSERT_TRUE(waitFor([&] { return overlay.panel() == nullptr; }));
    }
}

TEST(StreamingOverlayWindow, ANoticeTakesThePlaceOfListeningAndWrapsAtTheTextWidth)
{
    StreamingOverlayWindow overlay;
    overlay.show(false);
    OverlayPanel *panel = overlay.panel();
    ASSERT_TRUE(panel);
    QQuickItem *text = find(panel, "listeningText");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->property("text").toString(), "Listening...");

    overlay.textModel()->setNotice("Downloading model… 45%\nYour words are kept until it is ready");
    EXPECT_EQ(text->property("text").toString(), "Downloading model… 45%\nYour words are kept until it is ready");
    EXPECT_TRUE(shown(panel, "listening"));
    EXPECT_LE(find(panel, "listening")->width(), 360.0);

    overlay.textModel()->setNotice("");
    EXPECT_EQ(text->property("text").toString(), "Listening...");
    overlay.hide();
    ASSERT_TRUE(waitFor([&] { return overlay.panel() == nullptr; }));
}

// A press during a transcription: "Transcribing..." instead of
// "Listening...", above the previous dictation's text when there is one.
TEST(StreamingOverlayWindow, TranscribingStateShowsOverThePreviousText)
{
    StreamingOverlayWindow overlay;
    for (const char *previous : {"Please schedule a meeting", ""}) {
        SCOPED_TRACE(previous);
        overlay.show(false);
        OverlayPanel *panel = overlay.panel();
        ASSERT_TRUE(panel);
        overlay.textModel()->setIsTranscribing(true);
        overlay.textModel()->setConfirmedText(QString::fromUtf8(previous));
        settle();
        ASSERT_TRUE(shown(panel, "transcribing"));
        EXPECT_EQ(find(panel, "transcribing")->property("contentItem").value<QQuickItem *>()->property("text").toString(),
                  "Transcribing...");
        EXPECT_FALSE(shown(panel, "listening"));
        EXPECT_EQ(shown(panel, "liveText"), *previous != 0);
        overlay.textModel()->setIsTranscribing(false);
        EXPECT_FALSE(shown(panel, "transcribing"));
        EXPECT_EQ(shown(panel, "listening"), *previous == 0);
        overlay.hide();
        ASSERT_TRUE(waitFor([&] { return overlay.panel() == nullptr; }));
    }
}

// Without a compositing manager the panel is cut to its cards (badge, text
// box, hint) and follows the text box as it grows; with one it is never cut.
TEST(StreamingOverlayWindow, WithoutCompositorThePanelIsCutToItsCards)
{
    auto desktop = std::make_shared<FakeDesktopWindows>();
    StreamingOverlayWindow overlay(desktop);

    overlay.show(true);
    settle();
    EXPECT_TRUE(desktop->regions.isEmpty());
    EXPECT_FALSE(overlay.panel()->isCutToCards());
    overlay.hide();
    ASSERT_TRUE(waitFor([&] { return overlay.panel() == nullptr; }));

    desktop->compositor = false;
    overlay.show(true);
    OverlayPanel *panel = overlay.panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitFor([&] { return !desktop->regions.isEmpty() && desktop->regions.last() == panel->cardRegion(); }));
    EXPECT_TRUE(panel->isCutToCards());
    const auto centreOf = [&](const char *name) {
        QQuickItem *item = find(panel, name);
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    };
    QRegion cut = desktop->regions.last();
    EXPECT_TRUE(cut.contains(QPoint(220, 120))) << "the badge";
    EXPECT_TRUE(cut.contains(centreOf("listening")));
    EXPECT_TRUE(cut.contains(centreOf("pasteHint")));
    for (const QPoint outside : {QPoint(2, 2), QPoint(437, 2), QPoint(2, 597), QPoint(437, 597), QPoint(220, 590)})
        EXPECT_FALSE(cut.contains(outside)) << outside.x() << "," << outside.y();
    // The badge is round: its bounding box's corner is not drawn on.
    EXPECT_FALSE(cut.contains(QPoint(220 - 88, 120 - 88)));

    overlay.textModel()->setConfirmedText(QStringLiteral(
        "A long dictation that wraps over several lines of the live text box, so the box grows downwards "
        "and the cut must follow it to keep every line in view."));
    QQuickItem *text = find(panel, "liveText");
    ASSERT_TRUE(waitFor([&] {
        const QPoint bottom = text->mapToScene(QPointF(text->width() / 2, text->height() - 4)).toPoint();
        return text->height() > 100 && desktop->regions.last().contains(bottom);
    }));
    overlay.hide();
    ASSERT_TRUE(waitFor([&] { return overlay.panel() == nullptr; }));
}

TEST(StreamingOverlayWindow, LiveTextWrapsAtTheWidthAndKeepsItsNewestWordsInView)
{
    StreamingOverlayWindow overlay;
    overlay.show(true);
    OverlayPanel *panel = overlay.panel();
    ASSERT_TRUE(panel);
    QQuickItem *box = find(panel, "liveText");
    QQuickItem *unconfirmed = find(panel, "unconfirmedText");
    QQuickItem *hint = find(panel, "pasteHint");
    ASSERT_TRUE(box && unconfirmed && hint);

    // Short text: the box hugs it.
    overlay.textModel()->setUnconfirmedText("Hi");
    settle();
    const qreal shortWidth = box->width();
    const qreal oneLine = box->height();
    EXPECT_LT(shortWidth, 200);

    // Growing text: the box widens up to 360, then wraps and grows downwards.
    QString text;
    qreal lastHeight = oneLine;
    for (int i = 0; i < 12; ++i) {
        text += "the quick brown fox jumps ";
        overlay.textModel()->setUnconfirmedText(text);
        settle();
        EXPECT_LE(box->width(), 360.0);
        EXPECT_GE(box->height(), lastHeight) << "grows monotonically while text is added";
        lastHeight = box->height();
    }
    EXPECT_EQ(box->width(), 360.0);
    EXPECT_GT(box->height(), 2 * oneLine);

    // Rewriting the unconfirmed tail re-lays out in place: same width, the
    // box's top does not move.
    const qreal top = box->mapToItem(panel->view(), QPointF(0, 0)).y();
    overlay.textModel()->setUnconfirmedText(text + "over the lazy dog");
    settle();
    EXPECT_EQ(box->width(), 360.0);
    EXPECT_EQ(box->mapToItem(panel->view(), QPointF(0, 0)).y(), top);

    // Far more than fits: box and hint stay inside the panel, and the end of
    // the text is what is visible.
    overlay.textModel()->setConfirmedText(text.repeated(6));
    settle();
    const QRectF boxRect = box->mapRectToItem(panel->view(), QRectF(0, 0, box->width(), box->height()));
    const QRectF hintRect = hint->mapRectToItem(panel->view(), QRectF(0, 0, hint->width(), hint->height()));
    EXPECT_LE(hintRect.bottom(), 600.0);
    EXPECT_LE(boxRect.bottom(), hintRect.top());
    const QRectF tail = unconfirmed->mapRectToItem(panel->view(), QRectF(0, 0, unconfirmed->width(), unconfirmed->height()));
    EXPECT_NEAR(tail.bottom(), boxRect.bottom() - 12, 1.0);

    overlay.hide();
    ASSERT_TRUE(waitFor([&] { return overlay.panel() == nullptr; }));
}
