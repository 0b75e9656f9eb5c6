#include "AppSettings.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
class AppSettingsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath("Wispel.conf"); }

    void store(const QVariantMap &values)
    {
        QSettings s(path(), QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it)
            s.setValue(it.key(), it.value());
    }
    QStringList storedKeys() const { return QSettings(path(), QSettings::IniFormat).allKeys(); }
    QVariant stored(const QString &key) const { return QSettings(path(), QSettings::IniFormat).value(key); }
};
} // namespace

TEST_F(AppSettingsTest, EmptyStoreTakesDefaultsAndWritesOnlyOnboardingKey)
{
    AppSettings settings(path());
    EXPECT_EQ(settings.whisperModel(), WhisperModel::base);
    EXPECT_EQ(settings.language(), TranscriptionLanguage::english);
    EXPECT_FALSE(settings.launchAtLogin());
    EXPECT_FALSE(settings.translateToEnglish());
    EXPECT_TRUE(settings.showNotifications());
    EXPECT_TRUE(settings.addSpaceAfterDictation());
    EXPECT_FALSE(settings.hasCompletedOnboarding());
    EXPECT_EQ(storedKeys(), QStringList{"hasCompletedOnboarding"});
    EXPECT_FALSE(stored("hasCompletedOnboarding").toBool());
}

TEST_F(AppSettingsTest, StoredTextsAreMatchedExactly)
{
    struct Case {
        const char *model;
        const char *language;
        WhisperModel expectedModel;
        TranscriptionLanguage expectedLanguage;
    };
    const Case cases[] = {
        {"large-v3_turbo", "auto", WhisperModel::largev3Turbo, TranscriptionLanguage::Auto},
        {"tiny.en", "ja", WhisperModel::tinyEn, TranscriptionLanguage::japanese},
        {"gigantic", "xx", WhisperModel::base, TranscriptionLanguage::english},       // unknown
        {"Large-V3", "EN", WhisperModel::base, TranscriptionLanguage::english},       // wrong case
        {" small ", " de", WhisperModel::base, TranscriptionLanguage::english},       // spaces
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        QTemporaryDir d;
        const QString p = d.filePath("s.conf");
        {
            QSettings s(p, QSettings::IniFormat);
            s.setValue("whisperModel", c.model);
            s.setValue("language", c.language);
        }
        AppSettings settings(p);
        EXPECT_EQ(settings.whisperModel(), c.expectedModel);
        EXPECT_EQ(settings.language(), c.expectedLanguage);
        // A valid text is written back unchanged, an unknown one is left as it was.
        QSettings after(p, QSettings::IniFormat);
        EXPECT_EQ(after.value("whisperModel").toString(), QString(c.model));
        EXPECT_EQ(after.value("language").toString(), QString(c.language));
    }
}

TEST_F(AppSettingsTest, BooleanKeysMissingVersusPresent)
{
    store({{"showNotifications", false}, {"translateToEnglish", true}, {"hasCompletedOnboarding", true},
           {"addSpaceAfterDictation", false}});
    AppSettings settings(path());
    EXPECT_FALSE(settings.showNotifications());
    EXPECT_FALSE(settings.addSpaceAfterDictation());
    EXPECT_TRUE(settings.translateToEnglish());
    EXPECT_FALSE(settings.launchAtLogin());
    EXPECT_TRUE(settings.hasCompletedOnboarding());
    // The missing key stays missing; present ones are written back.
    EXPECT_FALSE(storedKeys().contains("launchAtLogin"));
    EXPECT_FALSE(storedKeys().contains("whisperModel"));
    EXPECT_TRUE(storedKeys().contains("showNotifications"));
}

// Whatever is no boolean reads as false; no error is reported.
TEST_F(AppSettingsTest, WrongKindUnderBooleanKeyReadsAsStoreBoolean)
{
    const struct {
        QVariant stored;
        bool reads;
    } cases[] = {
        {true, true}, {false, false}, {"true", true}, {"TRUE", true}, {"yes", true}, {"1", true}, {"2.5", true},
        {1, true}, {0, false}, {"0", false}, {"false", false}, {"no", false}, {"", false}, {"garbage", false},
        {QStringList{"a", "b"}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        QFile::remove(path());
        store({{"showNotifications", c.stored}, {"translateToEnglish", c.stored}, {"hasCompletedOnboarding", c.stored}});
        AppSettings settings(path());
        EXPECT_EQ(settings.showNotifications(), c.reads);
        EXPECT_EQ(settings.translateToEnglish(), c.reads);
        EXPECT_EQ(settings.hasCompletedOnboarding(), c.reads);
    }
}

TEST_F(AppSettingsTest, ValuesSurviveARestart)
{
    {
        AppSettings settings(path());
        settings.setWhisperModel(WhisperModel::smallEn);
        settings.setLanguage(TranscriptionLanguage::french);
        settings.setShowNotifications(false);
        settings.setAddSpaceAfterDictation(false);
        settings.setHasCompletedOnboarding(true);
    }
    AppSettings settings(path());
    EXPECT_EQ(settings.whisperModel(), WhisperModel::smallEn);
    EXPECT_EQ(settings.language(), TranscriptionLanguage::french);
    EXPECT_FALSE(settings.showNotifications());
    EXPECT_FALSE(settings.addSpaceAfterDictation());
    EXPECT_TRUE(settings.hasCompletedOnboarding());
}

TEST_F(AppSettingsTest, EqualAssignmentPublishesNothingButWrites)
{
    AppSettings settings(path());
    QSignalSpy modelSpy(&settings, &AppSettings::whisperModelChanged);
    QSignalSpy flagSpy(&settings, &AppSettings::showNotificationsChanged);

    settings.setWhisperModel(WhisperModel::base);
    settings.setShowNotifications(true);
    EXPECT_EQ(modelSpy.count(), 0);
    EXPECT_EQ(flagSpy.count(), 0);
    EXPECT_EQ(stored("whisperModel").toString(), "base");
    EXPECT_TRUE(storedKeys().contains("showNotifications"));

    settings.setWhisperModel(WhisperModel::medium);
    settings.setShowNotifications(false);
    EXPECT_EQ(modelSpy.count(), 1);
    EXPECT_EQ(flagSpy.count(), 1);
    EXPECT_EQ(stored("whisperModel").toString(), "medium");
}

TEST_F(AppSettingsTest, ViewsSetModelsByRawValueAndUnknownTextsAreIgnored)
{
    AppSettings settings(path());
    settings.setProperty("whisperModel", "large-v2");
    settings.setProperty("language", "Klingon");
    EXPECT_EQ(settings.whisperModel(), WhisperModel::largev2);
    EXPECT_EQ(settings.language(), TranscriptionLanguage::english);
}
