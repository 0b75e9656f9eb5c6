#include "UpdaterError.h"

namespace {

AppError make(const char *caseName, std::optional<QString> payload, const QString &description)
{
    return AppError(QString::fromLatin1(UpdaterError::domain), QString::fromLatin1(caseName), std::move(payload),
                    description);
}

} // namespace

AppError UpdaterError::insecureFeed(const QString &url)
{
    return make("insecureFeed", url,
                QStringLiteral("The update feed address %1 is not secure: updates are only checked over HTTPS.").arg(url));
}

AppError UpdaterError::networkFailure(const QString &detail)
{
    return make("networkFailure", detail, QStringLiteral("The update server could not be reached: %1").arg(detail));
}

AppError UpdaterError::httpStatus(int status)
{
    return make("httpStatus", QString::number(status),
                QStringLiteral("The update server answered with HTTP status %1.").arg(status));
}

AppError UpdaterError::timedOut(int seconds)
{
    return make("timedOut", QString::number(seconds),
                QStringLiteral("The update server did not answer within %1 seconds.").arg(seconds));
}

AppError UpdaterError::feedTooLarge(qint64 limitBytes)
{
    const QString limit = limitBytes % (1024 * 1024) == 0
        ? QStringLiteral("%1 MiB").arg(limitBytes / (1024 * 1024))
        : QStringLiteral("%1 bytes").arg(limitBytes);
    return make("feedTooLarge", QString::number(limitBytes),
                QStringLiteral("The update feed is larger than %1 and was not read.").arg(limit));
}

AppError UpdaterError::malformedFeed(const QString &reason)
{
    QString detail = reason.trimmed();
    while (detail.endsWith(QLatin1Char('.')))
        detail.chop(1);
    return make("malformedFeed", detail, QStringLiteral("The update feed could not be read: %1.").arg(detail));
}

AppError UpdaterError::invalidCurrentVersion(const QString &version)
{
    return make("invalidCurrentVersion", version,
                QStringLiteral("This build's version \"%1\" cannot be compared with the feed.").arg(version));
}
