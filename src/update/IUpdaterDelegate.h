#pragma once

#include "AppError.h"

#include <optional>

class Updater;

// The kind of check that ended an update cycle.
enum class UpdateCheckKind { updates, updatesInBackground, updateInformation };

// Told by the updater when an update cycle has finished. The call may come
// on any thread.
class IUpdaterDelegate {
public:
    virtual ~IUpdaterDelegate() = default;
    virtual void updaterDidFinishUpdateCycle(Updater *updater, UpdateCheckKind kind,
                                             const std::optional<AppError> &error) = 0;
};
