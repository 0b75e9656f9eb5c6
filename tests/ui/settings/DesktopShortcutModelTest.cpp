// The Shortcuts tab's view of the shortcut the desktop keeps: it shows the
// trigger the desktop reports as it changes, and hands changes over to the
// desktop's dialog, or says where to change it when there is none.
#include "DesktopShortcutModel.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

// A stand-in for the desktop's shortcut: its trigger, its dialog (present
// or not, opening or not), and who watches the trigger.
struct FakeDesktop : QObject {
    Q_OBJECT
public:
    QString trigger;
    bool hasDialog = true;
    bool dialogOpens = true;
    int dialogRequests = 0;

    void changeTrigger(const QString &text)
    {
        trigger = text;
        emit triggerChanged();
    }

    SettingsServices::DesktopShortcut services()
    {
        SettingsServices::DesktopShortcut s;
        s.trigger = [this] { return trigger; };
        s.watchTrigger = [this](QObject *receiver, std::function<void()> changed) {
            connect(this, &FakeDesktop::triggerChanged, receiver, std::move(changed));
        };
        s.canConfigure = [this] { return hasDialog; };
        s.configure = [this] {
            ++dialogRequests;
            return dialogOpens;
        };
        return s;
    }

signals:
    void triggerChanged();
};

} // namespace

TEST(DesktopShortcutModel, ShowsTheDesktopsTriggerAsItChanges)
{
    FakeDesktop desktop;
    desktop.trigger = QStringLiteral("Ctrl+Alt+Space");
    DesktopShortcutModel model(desktop.services());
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
        FakeDesktop desktop;
        desktop.hasDialog = c.hasDialog;
        desktop.dialogOpens = c.dialogOpens;
        DesktopShortcutModel model(desktop.services());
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
    DesktopShortcutModel model(std::nullopt);
    EXPECT_FALSE(model.isAvailable());
    EXPECT_FALSE(model.canConfigure());
    model.configure(); // asks nothing, and does not crash
    EXPECT_FALSE(model.canConfigure());
}

TEST(DesktopShortcutModel, AWatcherLeftBehindDoesNotReachAGoneModel)
{
    FakeDesktop desktop;
    {
        DesktopShortcutModel model(desktop.services());
    }
    desktop.changeTrigger(QStringLiteral("Ctrl+Alt+Space")); // the settings window closed first
    SUCCEED();
}

#include "DesktopShortcutModelTest.moc"
