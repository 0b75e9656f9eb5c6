#include "CopiedOverlayWindow.h"
#include "OverlayPanel.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

bool waitFor(const std::function<bool()> &done, int ms = 2000)
{
    return QTest::qWaitFor(done, ms);
}

} // namespace

TEST(CopiedOverlayWindow, ShowsCentredAndHidesAfterTwoAndAHalfSeconds)
{
    CopiedOverlayWindow overlay;
    QElapsedTimer clock;
    clock.start();
    overlay.show();
    OverlayPanel *panel = overlay.panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(overlay.hideTask());
    EXPECT_EQ(overlay.hideTask()->interval(), 2500);
    EXPECT_TRUE(overlay.hideTask()->isActive());

    EXPECT_EQ(panel->flags() & OverlayPanel::panelFlags, OverlayPanel::panelFlags);
    EXPECT_TRUE(panel->isVisible());
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_GE(panel->width(), 220);
    EXPECT_GE(panel->height(), 120);
    EXPECT_LE(std::abs(panel->geometry().center().x() - available.center().x()), 1);
    EXPECT_LE(std::abs(panel->geometry().center().y() - available.center().y()), 1);

    // The card fits the panel: every text is inside it (once laid out).
    QTest::qWait(40);
    for (const char *name : {"title", "pasteLine", "settingsLine"}) {
        auto *item = panel->view()->findChild<QQuickItem *>(QString::fromLatin1(name));
        ASSERT_TRUE(item) << name;
        const QRectF r = item->mapRectToItem(panel->view(), QRectF(0, 0, item->width(), item->height()));
        EXPECT_TRUE(QRectF(0, 0, panel->width(), panel->height()).contains(r))
            << name << " " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << " in " << panel->width() << "x" << panel->height();
    }
    EXPECT_EQ(panel->view()->findChild<QQuickItem *>("title")->property("text").toString(), "Copied!");

    EXPECT_TRUE(waitFor([&] { return panel->alpha() == 1.0; }));
    // Still up shortly before 2.5 s, fading right after.
    ASSERT_TRUE(waitFor([&] { return panel->isFadingOut(); }, 4000));
    EXPECT_GE(clock.elapsed(), 2450);
    EXPECT_EQ(overlay.panel(), panel);
    EXPECT_EQ(overlay.hideTask(), nullptr);
    EXPECT_TRUE(waitFor([&] { return overlay.panel() == nullptr; }));
}

TEST(CopiedOverlayWindow, SecondShowKeepsThePanelAndRearmsTheTimer)
{
    CopiedOverlayWindow overlay;
    QElapsedTimer clock;
    clock.start();
    overlay.show();
    OverlayPanel *panel = overlay.panel();
    ASSERT_TRUE(panel);
    const QRect where = panel->geometry();
    QTest::qWait(1000);
    overlay.show();
    EXPECT_EQ(overlay.panel(), panel);
    EXPECT_EQ(panel->geometry(), where);
    const qint64 second = clock.elapsed();

    ASSERT_TRUE(waitFor([&] { return panel->isFadingOut(); }, 5000));
    EXPECT_GE(clock.elapsed() - second, 2450) << "visible until 2.5 s after the second show";
    ASSERT_TRUE(waitFor([&] { return overlay.panel() == nullptr; }));

    // A new panel for the next appearance.
    overlay.show();
    EXPECT_NE(overlay.panel(), nullptr);
    overlay.hide();
    EXPECT_TRUE(waitFor([&] { return overlay.panel() == nullptr; }));
}

TEST(CopiedOverlayWindow, ShowDuringFadeOutBringsThePanelBack)
{
    CopiedOverlayWindow overlay;
    overlay.show();
    OverlayPanel *panel = overlay.panel();
    ASSERT_TRUE(panel);
    overlay.hide();
    EXPECT_EQ(overlay.hideTask(), nullptr);
    ASSERT_TRUE(panel->isFadingOut());
    QTest::qWait(50);

    overlay.show();
    EXPECT_EQ(overlay.panel(), panel);
    EXPECT_FALSE(panel->isFadingOut());
    ASSERT_TRUE(overlay.hideTask());
    EXPECT_TRUE(waitFor([&] { return panel->alpha() == 1.0; }));
    QTest::qWait(300);
    EXPECT_EQ(overlay.panel(), panel) << "the abandoned fade-out does not remove it";
    overlay.hide();
    EXPECT_TRUE(waitFor([&] { return overlay.panel() == nullptr; }));
}

TEST(CopiedOverlayWindow, NoScreenShowsNothingAndSchedulesNothing)
{
    CopiedOverlayWindow overlay;
    overlay.setScreenLocator([] { return nullptr; });
    overlay.show();
    EXPECT_EQ(overlay.panel(), nullptr);
    EXPECT_EQ(overlay.hideTask(), nullptr);
    overlay.hide();
    EXPECT_EQ(overlay.panel(), nullptr);
}

TEST(CopiedOverlayWindow, DestroyedWithATimerPendingOrDuringTheFade)
{
    QPointer<OverlayPanel> panel;
    QPointer<QTimer> task;
    {
        CopiedOverlayWindow overlay;
        overlay.show();
        panel = overlay.panel();
        task = overlay.hideTask();
    }
    // The pending hide goes with the overlay and never runs.
    EXPECT_TRUE(waitFor([&] { return panel.isNull() && task.isNull(); }));

    {
        CopiedOverlayWindow overlay;
        overlay.show();
        panel = overlay.panel();
        overlay.hide();
    }
    // The fade-out finishes on its own and discards the panel.
    ASSERT_FALSE(panel.isNull());
    EXPECT_TRUE(waitFor([&] { return panel.isNull(); }));
}
