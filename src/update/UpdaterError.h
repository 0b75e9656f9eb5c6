#pragma once

#include "AppError.h"

#include <QString>

// The cases of the updater's error enumeration (domain "UpdaterError"), each
// with a user-readable description.
class UpdaterError {
public:
    static constexpr const char *domain = "UpdaterError";

    // The feed address is not HTTPS (plain HTTP is accepted only on loopback).
    static AppError insecureFeed(const QString &url);
    // The server could not be reached or the transfer broke off.
    static AppError networkFailure(const QString &detail);
    // The server answered with a status other than 200.
    static AppError httpStatus(int status);
    // No complete answer within the time limit.
    static AppError timedOut(int seconds);
    // The feed is larger than the accepted size.
    static AppError feedTooLarge(qint64 limitBytes);
    // The feed is not a readable update feed.
    static AppError malformedFeed(const QString &detail);
    // The version of this build cannot be compared.
    static AppError invalidCurrentVersion(const QString &version);
};
