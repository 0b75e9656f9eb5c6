#include "WhisperModel.h"

namespace {
struct Entry {
    WhisperModel::Case value;
    const char *rawValue;
    const char *displayName;
};

// The sizes in the names are what a download of the model's folder takes on
// disk (float16 weights, vocabulary and tokenizer), in decimal units.
constexpr Entry kCatalog[] = {
    {WhisperModel::tinyEn, "tiny.en", "Tiny English (~78MB)"},
    {WhisperModel::baseEn, "base.en", "Base English (~148MB)"},
    {WhisperModel::smallEn, "small.en", "Small English (~487MB)"},
    {WhisperModel::tiny, "tiny", "Tiny Multilingual (~78MB)"},
    {WhisperModel::base, "base", "Base Multilingual (~148MB)"},
    {WhisperModel::small, "small", "Small Multilingual (~487MB)"},
    {WhisperModel::medium, "medium", "Medium Multilingual (~1.5GB)"},
    {WhisperModel::largev2, "large-v2", "Large v2 (~3.1GB)"},
    {WhisperModel::largev3, "large-v3", "Large v3 (~3.1GB)"},
    {WhisperModel::largev3Turbo, "large-v3_turbo", "Large v3 Turbo (fast, ~1.6GB)"},
};

const Entry &entry(WhisperModel::Case c)
{
    return kCatalog[int(c)];
}
} // namespace

const QList<WhisperModel> &WhisperModel::allCases()
{
    static const QList<WhisperModel> all = [] {
        QList<WhisperModel> list;
        for (const Entry &e : kCatalog)
            list.append(WhisperModel(e.value));
        return list;
    }();
    return all;
}

std::optional<WhisperModel> WhisperModel::fromRawValue(const QString &text)
{
    for (const Entry &e : kCatalog) {
        if (text == QLatin1String(e.rawValue))
            return WhisperModel(e.value);
    }
    return std::nullopt;
}

QString WhisperModel::rawValue() const
{
    return QString::fromLatin1(entry(m_case).rawValue);
}

QString WhisperModel::displayName() const
{
    return QString::fromUtf8(entry(m_case).displayName);
}
