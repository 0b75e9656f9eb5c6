#include "QuickItemSearch.h"
#include "AppState.h"
#include "DiagnosticsCapture.h"
#include "FakeComponentFactory.h"
#include "FakePermissions.h"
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
    std::shared_ptr<FakePermissions> actions(bool wayland = false)
    {
        auto p = std::make_shared<FakePermissions>();
        p->microphone = true;
        p->wayland = wayland;
        return p;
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
        OnboardingWindowController controller(app, actions(wayland));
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

TEST_F(Guide, LastPageShowsTheModelDownloadAndItsFailureWithRetry)
{
    OnboardingWindowController controller(app, actions());
    controller.show();
    QQuickView *window = controller.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    OnboardingViewModel *vm = controller.viewModel();
    vm->getStarted();
    vm->continueToNext();
    vm->continueToNext();
    ASSERT_EQ(vm->currentStep(), 3);

    // Downloading: progress and its text.
    f.service->setLoadingState(true, "base", 0.42, "Downloading model...");
    QTest::qWait(20);
    auto *status = findQuickItem(window->rootObject(), "modelStatus");
    auto *progress = findQuickItem(window->rootObject(), "modelProgress");
    auto *retry = findQuickItem(window->rootObject(), "retryModelButton");
    ASSERT_TRUE(status && progress && retry);
    EXPECT_EQ(vm->modelState(), "loading");
    EXPECT_EQ(status->property("text").toString(), "Downloading model... 42%");
    EXPECT_TRUE(progress->isVisible());
    EXPECT_DOUBLE_EQ(progress->property("value").toDouble(), 0.42);
    EXPECT_FALSE(retry->isVisible());
    // The guide's own texts stay as they are.
    EXPECT_TRUE(findQuickItem(window->rootObject(), "doneDescription")->property("text").toString().startsWith(
        "Wispel is ready."));

    // Failed (offline): the reason and Retry, which loads the selected model.
    f.service->setLoadingState(false, QVariant(), 0.0, "Downloading...");
    f.service->setLoadError("The model could not be downloaded: Connection refused.", "base");
    QTest::qWait(20);
    EXPECT_EQ(vm->modelState(), "failed");
    EXPECT_EQ(status->property("text").toString(),
              "The speech model could not be loaded: The model could not be downloaded: Connection refused.");
    EXPECT_TRUE(retry->isVisible());
    EXPECT_FALSE(progress->isVisible());
    f.log.clear();
    QMetaObject::invokeMethod(retry, "clicked");
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.log.contains("service.load(base)"); }, 5000));

    // Ready: nothing more to say.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->modelState() == "ready"; }, 5000));
    EXPECT_FALSE(findQuickItem(window->rootObject(), "modelState")->isVisible());
}
