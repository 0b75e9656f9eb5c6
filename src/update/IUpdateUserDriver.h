#pragma once

#include "AppError.h"
#include "UpdateItem.h"

#include <QString>

// Shows the progress and the answer of a user-initiated update check. The
// real one is a small dialog; tests use a recording fake.
class IUpdateUserDriver {
public:
    virtual ~IUpdateUserDriver() = default;
    virtual void showCheckingForUpdates() = 0;
    virtual void showUpdateFound(const UpdateItem &item, const QString &currentVersion) = 0;
    virtual void showUpToDate(const QString &currentVersion) = 0;
    virtual void showUpdateError(const AppError &error) = 0;
};
