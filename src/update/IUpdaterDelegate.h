#pragma once

#include "AppError.h"

#include <optional>

class Updater;

// Told by the updater when an update cycle has finished. The call may come
// on any thread.
class IUpdaterDelegate {
public:
    virtual ~IUpdaterDelegate() = default;
    virtual void updaterDidFinishUpdateCycle(Updater *updater, const std::optional<AppError> &error) = 0;
};
