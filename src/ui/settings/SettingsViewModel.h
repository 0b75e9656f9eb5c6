#pragma once

#include "AppSettings.h"
#include "CompositorBindings.h"
#include "DesktopShortcutModel.h"
#include "IPermissions.h"
#include "ModelRowList.h"
#include "SettingsServices.h"
#include "ShortcutRecorderModel.h"
#include "WhisperModel.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVariantList>
#include <memory>

class AppState;
class OnboardingWindowController;

// State and actions of the settings window's four tabs. The view binds to
// `settings` directly for the language and the two toggles.
class SettingsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(AppSettings *settings READ settings CONSTANT)
    Q_PROPERTY(QString selectedModel READ selectedModelRawValue NOTIFY selectedModelChanged)
    Q_PROPERTY(QStringList cachedModels READ cachedModelList NOTIFY cachedModelsChanged)
    Q_PROPERTY(bool hasAccessibilityPermission READ hasAccessibilityPermission NOTIFY hasAccessibilityPermissionChanged)
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)
    Q_PROPERTY(ModelRowList *englishModelRows READ englishModelRows CONSTANT)
    Q_PROPERTY(ModelRowList *multilingualModelRows READ multilingualModelRows CONSTANT)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    Q_PROPERTY(ShortcutRecorderModel *shortcutRecorder READ shortcutRecorder CONSTANT)
    Q_PROPERTY(DesktopShortcutModel *desktopShortcut READ desktopShortcut CONSTANT)
    Q_PROPERTY(bool isAccessibilityPolling READ isAccessibilityPolling NOTIFY isAccessibilityPollingChanged)
    Q_PROPERTY(bool isWaylandSession READ isWaylandSession CONSTANT)
    Q_PROPERTY(QString bindingDesktop READ bindingDesktop CONSTANT)
    Q_PROPERTY(QString bindingWhere READ bindingWhere CONSTANT)
    Q_PROPERTY(QString bindingLines READ bindingLines CONSTANT)
    Q_PROPERTY(QString triggerTitle READ triggerTitle CONSTANT)
    Q_PROPERTY(QString triggerAdvice READ triggerAdvice CONSTANT)
    Q_PROPERTY(QString deliveryTitle READ deliveryTitle NOTIFY deliveryChanged)
    Q_PROPERTY(QString deliveryAdvice READ deliveryAdvice NOTIFY deliveryChanged)
    Q_PROPERTY(QString uinputRuleCommand READ uinputRuleCommand NOTIFY deliveryChanged)

public:
    SettingsViewModel(AppState &appState, SettingsServices services, std::shared_ptr<IPermissions> permissions,
                      QObject *parent = nullptr);
    ~SettingsViewModel() override;

    AppSettings *settings() const;
    WhisperModel selectedModel() const { return m_selectedModel; }
    QString selectedModelRawValue() const { return m_selectedModel.rawValue(); }
    const QSet<QString> &cachedModels() const { return m_cachedModels; }
    QStringList cachedModelList() const;
    bool hasAccessibilityPermission() const { return m_hasAccessibilityPermission; }
    QVariantList languages() const;
    ModelRowList *englishModelRows() const { return m_englishRows; }
    ModelRowList *multilingualModelRows() const { return m_multilingualRows; }
    bool canCheckForUpdates() const;
    QString versionLine() const;
    ShortcutRecorderModel *shortcutRecorder() const { return m_shortcutRecorder; }
    // Shortcuts tab: the desktop's own push-to-talk shortcut, where it keeps one.
    DesktopShortcutModel *desktopShortcut() const { return m_desktopShortcut; }
    OnboardingWindowController *onboardingController() const { return m_onboardingController.get(); }
    bool isAccessibilityPolling() const { return m_poll.isActive(); }
    // The Accessibility steps differ between X11 and Wayland sessions.
    bool isWaylandSession() const { return m_permissions && m_permissions->isWaylandSession(); }
    // Shortcuts tab: the lines that bind this desktop's shortcuts to Wispel.
    QString bindingDesktop() const { return m_bindings.desktop; }
    QString bindingWhere() const { return m_bindings.where; }
    QString bindingLines() const { return m_bindings.lines; }
    // Accessibility tab: the trigger in use and how to get a better one.
    QString triggerTitle() const { return m_permissions ? m_permissions->triggerTitle() : QString(); }
    QString triggerAdvice() const { return m_permissions ? m_permissions->triggerAdvice() : QString(); }
    // Accessibility tab: how auto-paste reaches other windows, what to do
    // where it does not, and the command that installs the /dev/uinput rule
    // (empty unless nothing else can type).
    QString deliveryTitle() const { return m_permissions ? m_permissions->deliveryTitle() : QString(); }
    QString deliveryAdvice() const { return m_permissions ? m_permissions->deliveryAdvice() : QString(); }
    QString uinputRuleCommand() const { return m_permissions ? m_permissions->uinputRuleCommand() : QString(); }
    Q_INVOKABLE void copyUinputRuleCommand();

    // General tab.
    Q_INVOKABLE void showSetupGuide();
    Q_INVOKABLE void checkForUpdates();
    // Model tab.
    Q_INVOKABLE void modelTabShown();
    Q_INVOKABLE void refreshCachedModels();
    Q_INVOKABLE void selectModel(const QString &rawValue);
    Q_INVOKABLE void deleteModel(const QString &rawValue);
    // Shortcuts tab: puts the binding lines on the clipboard.
    Q_INVOKABLE void copyBindingLines();
    // Accessibility tab.
    Q_INVOKABLE void accessibilityTabShown();
    Q_INVOKABLE void accessibilityTabHidden();
    Q_INVOKABLE void openSystemSettings();
    Q_INVOKABLE void checkAgain();

    static constexpr int accessibilityPollMs = 2000;

signals:
    void selectedModelChanged();
    void cachedModelsChanged();
    void hasAccessibilityPermissionChanged();
    // The rows of either list were built again.
    void modelRowsChanged();
    void canCheckForUpdatesChanged();
    void isAccessibilityPollingChanged();
    // How auto-paste reaches other windows changed (the desktop refused or
    // ended the session it went through).
    void deliveryChanged();

private:
    QList<ModelRow> modelRows(bool englishOnly) const;
    void refreshModelRows();
    void setSelectedModel(WhisperModel model);
    void setHasAccessibilityPermission(bool value);
    bool trusted() const;
    void pollAccessibility();

    AppState &m_appState;
    SettingsServices m_services;
    std::shared_ptr<IPermissions> m_permissions;
    CompositorBindings m_bindings;
    WhisperModel m_selectedModel;
    QSet<QString> m_cachedModels;
    bool m_hasAccessibilityPermission = false;
    std::unique_ptr<OnboardingWindowController> m_onboardingController;
    ShortcutRecorderModel *m_shortcutRecorder = nullptr;
    DesktopShortcutModel *m_desktopShortcut = nullptr;
    ModelRowList *m_englishRows = nullptr;
    ModelRowList *m_multilingualRows = nullptr;
    QTimer m_poll;
};
