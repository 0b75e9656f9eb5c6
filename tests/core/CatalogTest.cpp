#include "TranscriptionLanguage.h"
#include "WhisperModel.h"

#include <gtest/gtest.h>

TEST(Catalog, ModelsInCatalogOrderWithRawValuesAndNames)
{
    const QStringList raw = {"tiny.en", "base.en", "small.en", "tiny", "base", "small", "medium", "large-v2", "large-v3", "large-v3_turbo"};
    const auto &all = WhisperModel::allCases();
    ASSERT_EQ(all.size(), raw.size());
    for (int i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].rawValue(), raw[i]);
        EXPECT_EQ(all[i].id(), raw[i]);
        EXPECT_EQ(WhisperModel::fromRawValue(raw[i]), all[i]);
    }
    EXPECT_EQ(WhisperModel(WhisperModel::largev3Turbo).displayName(), "Large v3 Turbo (fast, ~1.6GB)");
    EXPECT_EQ(WhisperModel(WhisperModel::tinyEn).displayName(), "Tiny English (~78MB)");
    EXPECT_TRUE(WhisperModel(WhisperModel::smallEn).isEnglishOnly());
    EXPECT_FALSE(WhisperModel(WhisperModel::small).isEnglishOnly());
}

TEST(Catalog, LanguagesInCatalogOrderAndAutoGivesNoEngineLanguage)
{
    const QStringList raw = {"en", "es", "fr", "de", "it", "pt", "ja", "ko", "zh", "auto"};
    const auto &all = TranscriptionLanguage::allCases();
    ASSERT_EQ(all.size(), raw.size());
    for (int i = 0; i < all.size(); ++i)
        EXPECT_EQ(all[i].rawValue(), raw[i]);
    EXPECT_EQ(TranscriptionLanguage(TranscriptionLanguage::Auto).displayName(), "Auto-detect");
    EXPECT_EQ(TranscriptionLanguage(TranscriptionLanguage::Auto).engineLanguage(), std::nullopt);
    EXPECT_EQ(TranscriptionLanguage(TranscriptionLanguage::german).engineLanguage(), QString("de"));
}

TEST(Catalog, LookupFromTextIsExact)
{
    for (const char *text : {"Base", "BASE", " base", "base ", "large-v3-turbo", "", "EN", " en"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(WhisperModel::fromRawValue(text).has_value());
        EXPECT_FALSE(TranscriptionLanguage::fromRawValue(text).has_value());
    }
}
