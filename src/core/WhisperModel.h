#pragma once

#include <QList>
#include <QString>
#include <optional>

// The catalog of selectable speech models, in catalog order.
class WhisperModel {
public:
    enum Case { tinyEn, baseEn, smallEn, tiny, base, small, medium, largev2, largev3, largev3Turbo };

    constexpr WhisperModel(Case c) : m_case(c) {}

    static const QList<WhisperModel> &allCases();
    // The model whose raw value equals the text exactly (case-sensitive).
    static std::optional<WhisperModel> fromRawValue(const QString &text);

    Case value() const { return m_case; }
    QString rawValue() const;
    QString displayName() const;
    QString id() const { return rawValue(); }
    // English-only models are those whose raw value ends in ".en".
    bool isEnglishOnly() const { return rawValue().endsWith(QLatin1String(".en")); }

    friend bool operator==(WhisperModel a, WhisperModel b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};

inline size_t qHash(WhisperModel m, size_t seed = 0) { return ::qHash(int(m.value()), seed); }
