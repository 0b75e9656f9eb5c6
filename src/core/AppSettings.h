#pragma once

#include "TranscriptionLanguage.h"
#include "WhisperModel.h"

#include <QObject>
#include <QSettings>
#include <memory>

// The user's persisted choices. Every setter publishes only on change and
// writes its key through to the store in every case.
class AppSettings : public QObject {
    Q_OBJECT
    // Models and languages are exposed to the views by raw value.
    Q_PROPERTY(QString whisperModel READ whisperModelRawValue WRITE setWhisperModelRawValue NOTIFY whisperModelChanged)
    Q_PROPERTY(QString language READ languageRawValue WRITE setLanguageRawValue NOTIFY languageChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool translateToEnglish READ translateToEnglish WRITE setTranslateToEnglish NOTIFY translateToEnglishChanged)
    Q_PROPERTY(bool showNotifications READ showNotifications WRITE setShowNotifications NOTIFY showNotificationsChanged)
    Q_PROPERTY(bool addSpaceAfterDictation READ addSpaceAfterDictation WRITE setAddSpaceAfterDictation NOTIFY addSpaceAfterDictationChanged)
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE setHasCompletedOnboarding NOTIFY hasCompletedOnboardingChanged)

public:
    // The one instance of the process, over the real store; created on first access.
    static AppSettings &shared();

    // The settings file of the real store: $XDG_CONFIG_HOME/Wispel/Wispel.conf.
    static QString defaultStorePath();

    // An instance over the INI file at `storePath` (tests, and the shared instance).
    explicit AppSettings(const QString &storePath, QObject *parent = nullptr);
    ~AppSettings() override;

    QString storePath() const;

    WhisperModel whisperModel() const { return m_whisperModel; }
    void setWhisperModel(WhisperModel model);
    TranscriptionLanguage language() const { return m_language; }
    void setLanguage(TranscriptionLanguage language);
    bool launchAtLogin() const { return m_launchAtLogin; }
    void setLaunchAtLogin(bool value);
    bool translateToEnglish() const { return m_translateToEnglish; }
    void setTranslateToEnglish(bool value);
    bool showNotifications() const { return m_showNotifications; }
    void setShowNotifications(bool value);
    // One space after each delivered text, so that consecutive dictations
    // read as separate sentences.
    bool addSpaceAfterDictation() const { return m_addSpaceAfterDictation; }
    void setAddSpaceAfterDictation(bool value);
    bool hasCompletedOnboarding() const { return m_hasCompletedOnboarding; }
    void setHasCompletedOnboarding(bool value);

    QString whisperModelRawValue() const { return m_whisperModel.rawValue(); }
    void setWhisperModelRawValue(const QString &rawValue);
    QString languageRawValue() const { return m_language.rawValue(); }
    void setLanguageRawValue(const QString &rawValue);

    // The desktop portal's token for reopening the paste keyboard session
    // without asking the user again; empty when there is none. It lets only
    // this application, through the same portal, skip the consent dialog.
    QString remoteDesktopRestoreToken() const;
    void setRemoteDesktopRestoreToken(const QString &token);

    // The name under which the global-shortcut facility keeps the custom shortcut.
    static constexpr const char *pushToTalkShortcutName = "pushToTalk";

signals:
    void whisperModelChanged();
    void languageChanged();
    void launchAtLoginChanged();
    void translateToEnglishChanged();
    void showNotificationsChanged();
    void addSpaceAfterDictationChanged();
    void hasCompletedOnboardingChanged();

private:
    void writeKey(const char *key, const QVariant &value);
    void setFlag(bool &field, bool value, const char *key, void (AppSettings::*changed)());

    std::unique_ptr<QSettings> m_defaults;
    WhisperModel m_whisperModel = WhisperModel::base;
    TranscriptionLanguage m_language = TranscriptionLanguage::english;
    bool m_launchAtLogin = false;
    bool m_translateToEnglish = false;
    bool m_showNotifications = true;
    bool m_addSpaceAfterDictation = true;
    bool m_hasCompletedOnboarding = false;
};
