#pragma once

#include <QString>
#include <exception>
#include <optional>
#include <string>

// A failure reported by a component: one case of that component's error
// enumeration, with an optional payload and a user-readable description.
// Thrown out of asynchronous operations and kept by the controller.
class AppError : public std::exception {
public:
    AppError(QString domain, QString caseName, std::optional<QString> payload, QString description);

    // The failure of an operation that was cancelled before it finished.
    static AppError cancellation();
    // The exception being handled, as an AppError (call inside a catch block);
    // foreign exceptions become case "unexpected" with their message.
    static AppError fromCurrentException();

    const QString &domain() const { return m_domain; }
    const QString &caseName() const { return m_caseName; }
    const std::optional<QString> &payload() const { return m_payload; }
    const QString &description() const { return m_description; }
    bool isCancellation() const;

    // The textual form used in diagnostic lines: the case identifier, with the
    // payload in parentheses when the case carries one, e.g. "recordingFailed(disk full)".
    QString text() const;

    const char *what() const noexcept override { return m_what.c_str(); }

    bool operator==(const AppError &other) const;

private:
    QString m_domain;
    QString m_caseName;
    std::optional<QString> m_payload;
    QString m_description;
    std::string m_what;
};
