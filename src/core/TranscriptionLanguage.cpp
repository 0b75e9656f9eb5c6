#include "TranscriptionLanguage.h"

namespace {
struct Entry {
    TranscriptionLanguage::Case value;
    const char *rawValue;
    const char *displayName;
};

constexpr Entry kCatalog[] = {
    {TranscriptionLanguage::english, "en", "English"},
    {TranscriptionLanguage::spanish, "es", "Spanish"},
    {TranscriptionLanguage::french, "fr", "French"},
    {TranscriptionLanguage::german, "de", "German"},
    {TranscriptionLanguage::italian, "it", "Italian"},
    {TranscriptionLanguage::portuguese, "pt", "Portuguese"},
    {TranscriptionLanguage::japanese, "ja", "Japanese"},
    {TranscriptionLanguage::korean, "ko", "Korean"},
    {TranscriptionLanguage::chinese, "zh", "Chinese"},
    {TranscriptionLanguage::autoDetect, "auto", "Auto-detect"},
};

const Entry &entry(TranscriptionLanguage::Case c)
{
    return kCatalog[int(c)];
}
} // namespace

const QList<TranscriptionLanguage> &TranscriptionLanguage::allCases()
{
    static const QList<TranscriptionLanguage> all = [] {
        QList<TranscriptionLanguage> list;
        for (const Entry &e : kCatalog)
            list.append(TranscriptionLanguage(e.value));
        return list;
    }();
    return all;
}

std::optional<TranscriptionLanguage> TranscriptionLanguage::fromRawValue(const QString &text)
{
    for (const Entry &e : kCatalog) {
        if (text == QLatin1String(e.rawValue))
            return TranscriptionLanguage(e.value);
    }
    return std::nullopt;
}

QString TranscriptionLanguage::rawValue() const
{
    return QString::fromLatin1(entry(m_case).rawValue);
}

QString TranscriptionLanguage::displayName() const
{
    return QString::fromUtf8(entry(m_case).displayName);
}

std::optional<QString> TranscriptionLanguage::engineLanguage() const
{
    if (m_case == autoDetect)
        return std::nullopt;
    return rawValue();
}
