#include "AppSettings.h"

#include <QStandardPaths>

namespace {
constexpr const char *kWhisperModel = "whisperModel";
constexpr const char *kLanguage = "language";
constexpr const char *kLaunchAtLogin = "launchAtLogin";
constexpr const char *kTranslateToEnglish = "translateToEnglish";
constexpr const char *kShowNotifications = "showNotifications";
constexpr const char *kAddSpaceAfterDictation = "addSpaceAfterDictation";
constexpr const char *kHasCompletedOnboarding = "hasCompletedOnboarding";
constexpr const char *kRemoteDesktopRestoreToken = "remoteDesktopRestoreToken";

// What a stored value means as a boolean: true, "true" or "yes" (any case) or
// a non-zero number; anything else, text that is no boolean included, is
// false. (Qt's own reading takes any text but "false" and "0" for true.)
bool booleanReading(const QVariant &value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    const QString text = value.toString().trimmed();
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
        || text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0)
        return true;
    bool isNumber = false;
    const double number = text.toDouble(&isNumber);
    return isNumber && number != 0;
}
} // namespace

AppSettings &AppSettings::shared()
{
    // Never destroyed: the settings live until the process ends.
    static AppSettings *instance = new AppSettings(defaultStorePath());
    return *instance;
}

QString AppSettings::defaultStorePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Wispel/Wispel.conf");
}

AppSettings::AppSettings(const QString &storePath, QObject *parent)
    : QObject(parent)
    , m_defaults(std::make_unique<QSettings>(storePath, QSettings::IniFormat))
{
    // Stored texts that are no raw value of the catalog leave the default in
    // place and are not rewritten.
    const QVariant model = m_defaults->value(kWhisperModel);
    if (model.isValid()) {
        if (auto m = WhisperModel::fromRawValue(model.toString()))
            setWhisperModel(*m);
    }
    const QVariant language = m_defaults->value(kLanguage);
    if (language.isValid()) {
        if (auto l = TranscriptionLanguage::fromRawValue(language.toString()))
            setLanguage(*l);
    }
    if (m_defaults->contains(kLaunchAtLogin))
        setLaunchAtLogin(booleanReading(m_defaults->value(kLaunchAtLogin)));
    if (m_defaults->contains(kTranslateToEnglish))
        setTranslateToEnglish(booleanReading(m_defaults->value(kTranslateToEnglish)));
    if (m_defaults->contains(kShowNotifications))
        setShowNotifications(booleanReading(m_defaults->value(kShowNotifications)));
    if (m_defaults->contains(kAddSpaceAfterDictation))
        setAddSpaceAfterDictation(booleanReading(m_defaults->value(kAddSpaceAfterDictation)));
    // Always assigned, so this key is written at every start.
    setHasCompletedOnboarding(booleanReading(m_defaults->value(kHasCompletedOnboarding, false)));
}

AppSettings::~AppSettings() = default;

QString AppSettings::storePath() const
{
    return m_defaults->fileName();
}

void AppSettings::writeKey(const char *key, const QVariant &value)
{
    m_defaults->setValue(QLatin1String(key), value);
    m_defaults->sync();
}

QString AppSettings::remoteDesktopRestoreToken() const
{
    return m_defaults->value(QLatin1String(kRemoteDesktopRestoreToken)).toString();
}

void AppSettings::setRemoteDesktopRestoreToken(const QString &token)
{
    writeKey(kRemoteDesktopRestoreToken, token);
}

void AppSettings::setFlag(bool &field, bool value, const char *key, void (AppSettings::*changed)())
{
    const bool differs = field != value;
    field = value;
    if (differs)
        emit(this->*changed)();
    writeKey(key, value);
}

void AppSettings::setWhisperModel(WhisperModel model)
{
    const bool differs = !(m_whisperModel == model);
    m_whisperModel = model;
    if (differs)
        emit whisperModelChanged();
    writeKey(kWhisperModel, model.rawValue());
}

void AppSettings::setLanguage(TranscriptionLanguage language)
{
    const bool differs = !(m_language == language);
    m_language = language;
    if (differs)
        emit languageChanged();
    writeKey(kLanguage, language.rawValue());
}

void AppSettings::setWhisperModelRawValue(const QString &rawValue)
{
    if (auto m = WhisperModel::fromRawValue(rawValue))
        setWhisperModel(*m);
}

void AppSettings::setLanguageRawValue(const QString &rawValue)
{
    if (auto l = TranscriptionLanguage::fromRawValue(rawValue))
        setLanguage(*l);
}

void AppSettings::setLaunchAtLogin(bool value)
{
    setFlag(m_launchAtLogin, value, kLaunchAtLogin, &AppSettings::launchAtLoginChanged);
}

void AppSettings::setTranslateToEnglish(bool value)
{
    setFlag(m_translateToEnglish, value, kTranslateToEnglish, &AppSettings::translateToEnglishChanged);
}

void AppSettings::setShowNotifications(bool value)
{
    setFlag(m_showNotifications, value, kShowNotifications, &AppSettings::showNotificationsChanged);
}

void AppSettings::setAddSpaceAfterDictation(bool value)
{
    setFlag(m_addSpaceAfterDictation, value, kAddSpaceAfterDictation, &AppSettings::addSpaceAfterDictationChanged);
}

void AppSettings::setHasCompletedOnboarding(bool value)
{
    setFlag(m_hasCompletedOnboarding, value, kHasCompletedOnboarding, &AppSettings::hasCompletedOnboardingChanged);
}
