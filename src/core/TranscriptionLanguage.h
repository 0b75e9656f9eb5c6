#pragma once

#include <QList>
#include <QString>
#include <optional>

// The catalog of spoken languages, in catalog order; `auto` lets the engine detect it.
class TranscriptionLanguage {
public:
    enum Case { english, spanish, french, german, italian, portuguese, japanese, korean, chinese, autoDetect };
    // `auto` is a C++ keyword; this alias keeps the catalog's name usable.
    static constexpr Case Auto = autoDetect;

    constexpr TranscriptionLanguage(Case c) : m_case(c) {}

    static const QList<TranscriptionLanguage> &allCases();
    // The language whose raw value equals the text exactly (case-sensitive).
    static std::optional<TranscriptionLanguage> fromRawValue(const QString &text);

    Case value() const { return m_case; }
    QString rawValue() const;
    QString displayName() const;
    QString id() const { return rawValue(); }
    // The language code handed to the speech engine; none for automatic detection.
    std::optional<QString> engineLanguage() const;

    friend bool operator==(TranscriptionLanguage a, TranscriptionLanguage b) { return a.m_case == b.m_case; }

private:
    Case m_case;
};

inline size_t qHash(TranscriptionLanguage l, size_t seed = 0) { return ::qHash(int(l.value()), seed); }
