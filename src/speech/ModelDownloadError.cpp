#include "ModelDownloadError.h"

#include <QLocale>

QString ModelDownloadError::domain()
{
    return QStringLiteral("ModelDownloaderError");
}

AppError ModelDownloadError::insecureUrl(const QString &url)
{
    return AppError(domain(), QStringLiteral("insecureUrl"), url,
                    QStringLiteral("The model server must be reached over HTTPS: %1").arg(url));
}

AppError ModelDownloadError::notFound(const QString &repositoryFile)
{
    return AppError(domain(), QStringLiteral("notFound"), repositoryFile,
                    QStringLiteral("The model server does not have %1.").arg(repositoryFile));
}

AppError ModelDownloadError::serverError(int status)
{
    return AppError(domain(), QStringLiteral("serverError"), QString::number(status),
                    QStringLiteral("The model server answered with an error (HTTP %1). Please try again later.").arg(status));
}

AppError ModelDownloadError::networkError(const QString &message)
{
    return AppError(domain(), QStringLiteral("networkError"), message,
                    QStringLiteral("The model could not be downloaded: %1. Check your internet connection and try again.")
                        .arg(message));
}

AppError ModelDownloadError::sizeMismatch(const QString &file)
{
    return AppError(domain(), QStringLiteral("sizeMismatch"), file,
                    QStringLiteral("The downloaded file %1 has the wrong size. Please try again.").arg(file));
}

AppError ModelDownloadError::fileTooLarge(const QString &file, qint64 bytes)
{
    return AppError(domain(), QStringLiteral("fileTooLarge"), file,
                    QStringLiteral("The model server offers %1 with %2, more than such a file can hold. "
                                   "The server may be misconfigured.")
                        .arg(file, QLocale::system().formattedDataSize(bytes)));
}

AppError ModelDownloadError::checksumMismatch(const QString &file)
{
    return AppError(domain(), QStringLiteral("checksumMismatch"), file,
                    QStringLiteral("The downloaded file %1 is damaged (checksum mismatch). Please try again.").arg(file));
}

AppError ModelDownloadError::fileSystemError(const QString &message)
{
    return AppError(domain(), QStringLiteral("fileSystemError"), message,
                    QStringLiteral("The model could not be saved: %1").arg(message));
}
