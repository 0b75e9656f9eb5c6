#include "WhisperModel.h"

namespace {
struct Entry {
    WhisperModel::Case value;
    const char *rawValue;
    const char *displayName;
};

constexpr Entry kCatalog[] = {
    {WhisperModel::tinyEn, "tiny.en", "Tiny English (~39MB)"},
    {WhisperModel::baseEn, "base.en", "Base English (~74MB)"},
    {WhisperModel::smallEn, "small.en", "Small English (~244MB)"},
    {WhisperModel::tiny, "tiny", "Tiny Multilingual (~39MB)"},
    {WhisperModel::base, "base", "Base Multilingual (~74MB)"},
    {WhisperModel::small, "small", "Small Multilingual (~244MB)"},
    {WhisperModel::medium, "medium", "Medium Multilingual (~769MB)"},
    {WhisperModel::largev2, "large-v2", "Large v2 (~1.5GB)"},
    {WhisperModel::largev3, "large-v3", "Large v3 (~1.5GB)"},
    {WhisperModel::largev3Turbo, "large-v3_turbo", "Large v3 Turbo (fast, ~1.5GB)"},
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
