#pragma once

#include "IListenEventAccess.h"

#include <QString>

// Session-wide key events come from evdev devices: access means at least one
// input event device under /dev/input can be read (the `input` group or an
// ACL). No request exists; granting is a change of group membership.
class LinuxListenEventAccess : public IListenEventAccess {
public:
    explicit LinuxListenEventAccess(QString inputDirectory = QStringLiteral("/dev/input"));
    bool preflight() override;
    void request() override {}

private:
    QString m_inputDirectory;
};
