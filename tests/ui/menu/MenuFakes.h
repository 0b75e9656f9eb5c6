#pragma once

#include "AppSettings.h"
#include "CallLog.h"
#include "FakeAppState.h"
#include "FakePermissions.h"
#include "FakeTranscriptionService.h"
#include "FakeUpdateManager.h"

#include <QTemporaryDir>

// The menu's surroundings as fakes: the controller with its speech service,
// update manager and settings, and the permissions.
struct MenuFakes {
    CallLog log;
    FakeTranscriptionService service{log};
    FakeUpdateManager updates{log};
    QTemporaryDir storeDir;
    AppSettings settings{storeDir.filePath(QStringLiteral("settings.conf"))};
    FakeAppState state{&service, &updates, &settings};
    FakePermissions permissions;

    MenuFakes() { updates.canCheck = false; }
    int updateChecks() const { return int(log.count(QStringLiteral("updates.check"))); }
};
