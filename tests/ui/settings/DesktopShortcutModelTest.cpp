// The Shortcuts tab's view of the shortcut the desktop keeps: it shows the
// trigger the desktop reports as it changes, and hands changes over to the
// desktop's dialog, or says where to change it when there is none.
#include "DesktopShortcutModel.h"
#include "FakeDesktopShortcut.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(DesktopShortcutModel, ShowsTheDesktopsTriggerAsItChanges)
{
    auto shared = std::make_shared<FakeDesktopShortcut>();
    FakeDesktopShortcut &desktop = *shared;
    desktop.currentTrigger = QStringLiteral("Ctrl+Alt+Space");
    DesktopShortcutModel model(shared);
    EXPECT_TRUE(model.isAvailable());
    EXPECT_EQ(model.trigger(), QStringLiteral("Ctrl+Alt+Space"));

    QSignalSpy changed(&model, &DesktopShortcutModel::triggerChanged);
    desktop.changeTrigger(QStringLiteral("Meta+F9"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.trigger(), QStringLiteral("Meta+F9"));
    // The user removed it in the desktop's settings.
    desktop.changeTrigger({});
    EXPECT_EQ(model.trigger(), QStringLiteral("None assigned yet"));
}

TEST(DesktopShortcutModel, TheButtonOpensTheDesktopsDialogOnlyWhereItCan)
{
    struct Case {
        const char *name;
        bool hasDialog;
        bool dialogOpens;
        bool buttonBefore;
        int requests;
        bool buttonAfter;
    };
    const Case cases[] = {
        {"dialog opens", true, true, true, 1, true},
        // The desktop was asked but the request failed (no open session).
        {"dialog refused", true, false, true, 1, false},
        // An older portal without a dialog: no button, nothing asked.
        {"no dialog", false, true, false, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto shared = std::make_shared<FakeDesktopShortcut>();
    FakeDesktopShortcut &desktop = *shared;
        desktop.hasDialog = c.hasDialog;
        desktop.dialogOpens = c.dialogOpens;
        DesktopShortcutModel model(shared);
        EXPECT_EQ(model.canConfigure(), c.buttonBefore);
        QSignalSpy changed(&model, &DesktopShortcutModel::canConfigureChanged);
        model.configure();
        EXPECT_EQ(desktop.dialogRequests, c.requests);
        EXPECT_EQ(model.canConfigure(), c.buttonAfter);
        EXPECT_EQ(changed.count(), c.buttonBefore != c.buttonAfter ? 1 : 0);
    }
}

TEST(DesktopShortcutModel, WithoutTheDesktopsShortcutThereIsNothingToShowOrAsk)
{
    DesktopShortcutModel model(nullptr);
    EXPECT_FALSE(model.isAvailable());
    EXPECT_FALSE(model.canConfigure());
    model.configure(); // asks nothing, and does not crash
    EXPECT_FALSE(model.canConfigure());
}

TEST(DesktopShortcutModel, AWatcherLeftBehindDoesNotReachAGoneModel)
{
    auto shared = std::make_shared<FakeDesktopShortcut>();
    FakeDesktopShortcut &desktop = *shared;
    {
        DesktopShortcutModel model(shared);
    }
    desktop.changeTrigger(QStringLiteral("Ctrl+Alt+Space")); // the settings window closed first
    SUCCEED();
}

