// Renders every settings tab and every first-run guide step on a private X
// server and writes them as PNG files under build/artifacts/ui/ for review.
#include "AppState.h"
#include "DeliveryPathText.h"
#include "DiagnosticsCapture.h"
#include "FakeComponentFactory.h"
#include "FakeModelCache.h"
#include "FakePermissions.h"
#include "OnboardingViewModel.h"
#include "OnboardingWindowController.h"
#include "SettingsViewModel.h"
#include "SettingsWindow.h"
#include "XvfbServer.h"

#include <QApplication>
#include <QDir>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QString artifactsDir()
{
    const QString dir = QStringLiteral(WISPEL_ARTIFACTS_DIR "/ui");
    QDir().mkpath(dir);
    return dir;
}

// A rendering that is not one flat colour.
bool hasContent(const QImage &image)
{
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

QImage capture(QQuickView *view)
{
    QTest::qWait(150); // let animations settle
    return view->grabWindow();
}

} // namespace

TEST(Screenshots, EverySettingsTabAndGuideStep)
{
    DiagnosticsCapture diag;
    FakeComponentFactory f;
    AppState app(f);
    SettingsServices services;
    auto cache = std::make_shared<FakeModelCache>();
    cache->onDisk = {WhisperModel(WhisperModel::base).rawValue(), WhisperModel(WhisperModel::tinyEn).rawValue()};
    services.models = cache;
    services.infoDictionary = {{"CFBundleShortVersionString", "0.1.0"}, {"CFBundleVersion", "1"}};
    auto permissions = std::make_shared<FakePermissions>();
    bool &microphone = permissions->microphone;
    permissions->delivery = DeliveryPathText::title(DeliveryPath::xtest);

    SettingsWindow settings(app, services, permissions);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings.window()));
    f.service->setLoadingState(true, QVariant("small"), 0.42, "Downloading");
    QObject *tabs = settings.window()->rootObject()->findChild<QObject *>("tabs");
    ASSERT_NE(tabs, nullptr);
    const char *names[] = {"general", "shortcuts", "model", "accessibility"};
    for (int i = 0; i < 4; ++i) {
        tabs->setProperty("currentIndex", i);
        const QImage image = capture(settings.window());
        EXPECT_TRUE(hasContent(image)) << names[i];
        EXPECT_TRUE(image.save(artifactsDir() + QStringLiteral("/settings-%1.png").arg(names[i])));
    }

    OnboardingWindowController guide(app, permissions);
    guide.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(guide.window()));
    OnboardingViewModel *vm = guide.viewModel();
    auto shoot = [&] {
        const QImage image = capture(guide.window());
        EXPECT_TRUE(hasContent(image)) << vm->currentStep();
        EXPECT_TRUE(image.save(artifactsDir() + QStringLiteral("/guide-step%1.png").arg(vm->currentStep())));
    };
    shoot();
    vm->getStarted();
    shoot(); // microphone not yet granted
    microphone = true;
    vm->appear();
    vm->continueToNext();
    shoot(); // Accessibility not granted
    vm->continueToNext();
    shoot();
    EXPECT_EQ(vm->currentStep(), 3);
}

// A Wayland session where nothing can type: the Accessibility tab and the
// guide's auto-paste step say so and offer the /dev/uinput rule.
TEST(Screenshots, WaylandSessionWithClipboardOnly)
{
    DiagnosticsCapture diag;
    FakeComponentFactory f;
    AppState app(f);
    SettingsServices services;
    services.models = std::make_shared<FakeModelCache>();
    auto permissions = std::make_shared<FakePermissions>();
    permissions->microphone = true;
    permissions->wayland = true;
    permissions->title = QStringLiteral("Your desktop's global shortcut");
    permissions->delivery = DeliveryPathText::title(DeliveryPath::clipboardOnly);
    permissions->deliveryHelp = DeliveryPathText::advice(DeliveryPath::clipboardOnly);
    permissions->ruleCommand = DeliveryPathText::uinputRuleCommand();

    SettingsWindow settings(app, services, permissions);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings.window()));
    settings.window()->rootObject()->findChild<QObject *>("tabs")->setProperty("currentIndex", 3);
    const QImage tab = capture(settings.window());
    EXPECT_TRUE(hasContent(tab));
    EXPECT_TRUE(tab.save(artifactsDir() + QStringLiteral("/settings-accessibility-wayland-clipboard.png")));

    permissions->delivery = DeliveryPathText::title(DeliveryPath::remoteDesktopPortal);
    permissions->deliveryHelp = DeliveryPathText::advice(DeliveryPath::remoteDesktopPortal);
    permissions->ruleCommand.clear();
    OnboardingWindowController guide(app, permissions);
    guide.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(guide.window()));
    OnboardingViewModel *vm = guide.viewModel();
    vm->getStarted();
    vm->appear();
    vm->continueToNext();
    const QImage step = capture(guide.window());
    EXPECT_TRUE(hasContent(step));
    EXPECT_TRUE(step.save(artifactsDir() + QStringLiteral("/guide-step2-wayland-portal.png")));
}

int main(int argc, char **argv)
{
    XvfbServer x;
    if (!x.start()) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    qputenv("DISPLAY", x.display());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("XDG_SESSION_TYPE");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
