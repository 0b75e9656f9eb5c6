#include "QuickItemSearch.h"
#include "AppState.h"
#include "DiagnosticsCapture.h"
#include "FakeComponentFactory.h"
#include "OnboardingViewModel.h"
#include "OnboardingWindowController.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <gtest/gtest.h>

namespace {
QStringList g_warnings;
void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // The offscreen platform cannot raise windows; that is not the view's fault.
    if (type != QtDebugMsg && type != QtInfoMsg && !message.contains("does not support"))
        g_warnings << message;
}

struct Guide : ::testing::Test {
    DiagnosticsCapture diag;
    FakeComponentFactory f;
    AppState app{f};
    PermissionActions actions()
    {
        PermissionActions a;
        a.isAccessibilityTrusted = [] { return false; };
        a.isMicrophoneAuthorized = [] { return true; };
        return a;
    }
    int retries() const { return diag.lines().count("[Talvio] Retrying keyboard monitoring (accessibility upgrade)..."); }
};
} // namespace

TEST_F(Guide, WindowIsFixedTitledAndLoadsWithoutWarnings)
{
    g_warnings.clear();
    auto previous = qInstallMessageHandler(collect);
    OnboardingWindowController controller(app, actions());
    controller.show();
    QQuickView *window = controller.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_NE(window->rootObject(), nullptr) << g_warnings.join("\n").toStdString();
    EXPECT_EQ(window->title(), "Welcome to Wispel");
    EXPECT_EQ(window->size(), QSize(500, 400));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_TRUE(window->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(window->flags() & Qt::WindowMinimizeButtonHint);
    // Walk every step so each page is built once.
    OnboardingViewModel *vm = controller.viewModel();
    vm->getStarted();
    vm->continueToNext();
    vm->continueToNext();
    QTest::qWait(50);
    EXPECT_EQ(vm->currentStep(), 3);
    auto *capsule3 = findQuickItem(window->rootObject(), "capsule3");
    ASSERT_NE(capsule3, nullptr);
    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join("\n").toStdString();
}

TEST_F(Guide, LastButtonCompletesExactlyOnce)
{
    OnboardingWindowController controller(app, actions());
    controller.show();
    QPointer<QQuickView> window = controller.window();
    controller.viewModel()->startUsing();
    EXPECT_TRUE(f.appSettings->hasCompletedOnboarding());
    EXPECT_EQ(retries(), 1);
    EXPECT_EQ(controller.window(), nullptr);
    QTest::qWait(20);
    EXPECT_TRUE(window.isNull() || !window->isVisible());
    EXPECT_EQ(retries(), 1); // hiding is no close: no second completion
}

TEST_F(Guide, ClosingTheWindowOnStepZeroCompletes)
{
    OnboardingWindowController controller(app, actions());
    controller.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
    controller.window()->close();
    QTest::qWait(20);
    EXPECT_TRUE(f.appSettings->hasCompletedOnboarding());
    EXPECT_EQ(retries(), 1);
    EXPECT_EQ(controller.window(), nullptr);
}

TEST_F(Guide, AReleasedControllerIgnoresItsButton)
{
    auto controller = std::make_unique<OnboardingWindowController>(app, actions());
    controller->show();
    QPointer<OnboardingViewModel> vm = controller->viewModel();
    QPointer<QQuickView> window = controller->window();
    // The owner drops the controller; its window goes with it.
    controller.reset();
    QTest::qWait(20);
    if (vm)
        vm->startUsing();
    EXPECT_FALSE(f.appSettings->hasCompletedOnboarding());
    EXPECT_EQ(retries(), 0);
}

TEST_F(Guide, PasteHintFitsTheSession)
{
    for (const bool wayland : {false, true}) {
        SCOPED_TRACE(wayland ? "Wayland" : "X11");
        PermissionActions a = actions();
        a.waylandSession = wayland;
        OnboardingWindowController controller(app, a);
        controller.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.window()));
        controller.viewModel()->getStarted();
        controller.viewModel()->continueToNext();
        QQuickItem *x11 = nullptr, *waylandHint = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            x11 = findQuickItem(controller.window()->rootObject(), "x11PasteHint");
            waylandHint = findQuickItem(controller.window()->rootObject(), "waylandPasteHint");
            return x11 && waylandHint;
        }, 2000));
        EXPECT_EQ(x11->isVisible(), !wayland);
        EXPECT_EQ(waylandHint->isVisible(), wayland);
    }
}
