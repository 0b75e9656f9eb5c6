#pragma once

#include "AppError.h"

// The failures of a model download (domain "ModelDownloaderError"). Each one
// is what loadModel reports when the model could not be fetched.
class ModelDownloadError {
public:
    static QString domain();
    // The endpoint or a redirect leaves HTTPS for a host other than this machine.
    static AppError insecureUrl(const QString &url);
    // The server has no such repository or file (HTTP 404).
    static AppError notFound(const QString &repositoryFile);
    // Any other HTTP failure status.
    static AppError serverError(int status);
    // No connection, a dropped connection, a timeout, too many redirects.
    static AppError networkError(const QString &message);
    // A file's length differs from what the server announced.
    static AppError sizeMismatch(const QString &file);
    // The server announces or sends more bytes for a file than such a file
    // can hold (a misconfigured or hostile server).
    static AppError fileTooLarge(const QString &file, qint64 bytes);
    // A file's SHA-256 differs from what the server announced.
    static AppError checksumMismatch(const QString &file);
    // The model folder could not be written (disk full, permissions).
    static AppError fileSystemError(const QString &message);
};
