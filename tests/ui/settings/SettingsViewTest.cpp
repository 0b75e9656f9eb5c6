#include "AppState.h"
#include "DiagnosticsCapture.h"
#include "FakeComponentFactory.h"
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
    QSet<QString> onDisk{"base"};
    SettingsServices services;
    services.isModelCached = [&](WhisperModel m) { return onDisk.contains(m.rawValue()); };
    services.infoDictionary = {{"CFBundleShortVersionString", "0.1.0"}, {"CFBundleVersion", "7"}};
    PermissionActions permissions;
    permissions.isAccessibilityTrusted = [] { return false; };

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
