#include "AppState.h"
#include "DiagnosticsCapture.h"
#include "FakeComponentFactory.h"
#include "FakeDesktopShortcut.h"
#include "FakeModelCache.h"
#include "FakePermissions.h"
#include "QuickItemSearch.h"
#include "SettingsViewModel.h"
#include "SettingsWindow.h"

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

} // namespace

TEST(SettingsView, LoadsCleanlyAndTabsDriveTheViewModel)
{
    DiagnosticsCapture diag;
    FakeComponentFactory f;
    AppState app(f);
    auto cache = std::make_shared<FakeModelCache>();
    QSet<QString> &onDisk = cache->onDisk;
    onDisk = {"base"};
    SettingsServices services;
    services.models = cache;
    services.infoDictionary = {{"CFBundleShortVersionString", "0.1.0"}, {"CFBundleVersion", "7"}};
    auto permissions = std::make_shared<FakePermissions>();

    g_warnings.clear();
    auto previous = qInstallMessageHandler(collect);
    SettingsWindow window(app, services, permissions);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window()));
    QQuickItem *root = window.window()->rootObject();
    ASSERT_NE(root, nullptr) << g_warnings.join("\n").toStdString();
    EXPECT_EQ(window.window()->title(), "Wispel Settings");

    auto *tabs = root->findChild<QObject *>("tabs");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->property("currentIndex").toInt(), 0);
    EXPECT_EQ(root->findChild<QObject *>("versionLine")->property("text").toString(), "Wispel 0.1.0 (7)");

    // "Add a space after each dictation": on by default, bound to the setting,
    // and within the window.
    auto *addSpace = findQuickItem(root, "addSpaceToggle");
    ASSERT_NE(addSpace, nullptr);
    EXPECT_EQ(addSpace->property("text").toString(), "Add a space after each dictation");
    EXPECT_TRUE(addSpace->property("checked").toBool());
    const QRectF inWindow = addSpace->mapRectToScene(QRectF(0, 0, addSpace->width(), addSpace->height()));
    EXPECT_LE(inWindow.bottom(), window.window()->height());
    QMetaObject::invokeMethod(addSpace, "toggle");
    QMetaObject::invokeMethod(addSpace, "toggled");
    EXPECT_FALSE(f.settings().addSpaceAfterDictation());

    tabs->setProperty("currentIndex", 2);
    QTest::qWait(50);
    auto *deleteBase = findQuickItem(root, "delete_base");
    auto *deleteTiny = findQuickItem(root, "delete_tiny");
    ASSERT_NE(deleteBase, nullptr);
    ASSERT_NE(deleteTiny, nullptr);
    EXPECT_TRUE(deleteBase->isVisible());
    EXPECT_FALSE(deleteTiny->isVisible());
    // Delete is drawn as a destructive button: a red label.
    const QColor label = deleteBase->property("labelColor").value<QColor>();
    EXPECT_GT(label.red(), 200);
    EXPECT_LT(label.green(), 100);

    tabs->setProperty("currentIndex", 3);
    EXPECT_TRUE(window.viewModel()->isAccessibilityPolling());
    EXPECT_EQ(root->findChild<QObject *>("accessibilityStatus")->property("text").toString(), "Not Granted");
    tabs->setProperty("currentIndex", 1);
    EXPECT_FALSE(window.viewModel()->isAccessibilityPolling());

    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join("\n").toStdString();
}

TEST(SettingsView, WithTheDesktopsShortcutTheTabShowsItInsteadOfTheRecorder)
{
    DiagnosticsCapture diag;
    FakeComponentFactory f;
    AppState app(f);
    struct Case {
        const char *name;
        bool desktopKeepsIt;
        bool hasDialog;
    };
    const Case cases[] = {{"recorder", false, false}, {"desktop with dialog", true, true}, {"desktop without dialog", true, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SettingsServices services;
        services.models = std::make_shared<FakeModelCache>();
        if (c.desktopKeepsIt) {
            auto desktop = std::make_shared<FakeDesktopShortcut>();
            desktop->currentTrigger = QStringLiteral("Ctrl+Alt+Space");
            desktop->hasDialog = c.hasDialog;
            services.desktopShortcut = desktop;
        }
        auto permissions = std::make_shared<FakePermissions>();
        g_warnings.clear();
        auto previous = qInstallMessageHandler(collect);
        SettingsWindow window(app, services, permissions);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.window()));
        QQuickItem *root = window.window()->rootObject();
        ASSERT_NE(root, nullptr) << g_warnings.join("\n").toStdString();
        root->findChild<QObject *>("tabs")->setProperty("currentIndex", 1);
        QTest::qWait(50);

        QQuickItem *section = findQuickItem(root, "desktopShortcutSection");
        QQuickItem *recorder = findQuickItem(root, "shortcutRecorder");
        ASSERT_NE(section, nullptr);
        ASSERT_NE(recorder, nullptr);
        EXPECT_EQ(section->isVisible(), c.desktopKeepsIt);
        EXPECT_EQ(recorder->isVisible(), !c.desktopKeepsIt);
        if (c.desktopKeepsIt) {
            EXPECT_EQ(findQuickItem(root, "desktopTrigger")->property("text").toString(), "Ctrl+Alt+Space");
            EXPECT_EQ(findQuickItem(root, "configureDesktopShortcutButton")->isVisible(), c.hasDialog);
            EXPECT_EQ(findQuickItem(root, "desktopShortcutElsewhere")->isVisible(), !c.hasDialog);
        }
        qInstallMessageHandler(previous);
        EXPECT_TRUE(g_warnings.isEmpty()) << g_warnings.join("\n").toStdString();
    }
}
