#include "AppError.h"

namespace {
const QString kCancellationDomain = QStringLiteral("CancellationError");
}

AppError::AppError(QString domain, QString caseName, std::optional<QString> payload, QString description)
    : m_domain(std::move(domain))
    , m_caseName(std::move(caseName))
    , m_payload(std::move(payload))
    , m_description(std::move(description))
{
    m_what = text().toStdString();
}

AppError AppError::cancellation()
{
    return AppError(kCancellationDomain, QStringLiteral("cancelled"), std::nullopt,
                    QStringLiteral("The operation was cancelled."));
}

AppError AppError::fromCurrentException()
{
    try {
        throw;
    } catch (const AppError &e) {
        return e;
    } catch (const std::exception &e) {
        const QString message = QString::fromUtf8(e.what());
        return AppError(QStringLiteral("Error"), QStringLiteral("unexpected"), message, message);
    } catch (...) {
        return AppError(QStringLiteral("Error"), QStringLiteral("unexpected"), std::nullopt,
                        QStringLiteral("An unexpected error occurred."));
    }
}

bool AppError::isCancellation() const
{
    return m_domain == kCancellationDomain;
}

QString AppError::text() const
{
    if (!m_payload)
        return m_caseName;
    return m_caseName + QLatin1Char('(') + *m_payload + QLatin1Char(')');
}

bool AppError::operator==(const AppError &other) const
{
    return m_domain == other.m_domain && m_caseName == other.m_caseName && m_payload == other.m_payload;
}
