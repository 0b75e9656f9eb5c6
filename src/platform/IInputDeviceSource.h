#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sys/types.h>
#include <vector>
#include <unistd.h>

// One opened keyboard device that delivers `struct input_event` records.
class IInputDevice {
public:
    virtual ~IInputDevice() = default;
    virtual QString path() const = 0;
    // Readable when records are waiting (non-blocking).
    virtual int fd() const = 0;
    // read(2) semantics: bytes read, 0 at end, -1 with errno set.
    virtual ssize_t read(void *buffer, size_t size) { return ::read(fd(), buffer, size); }
    // The evdev codes of the keys held down now, for catching up after lost
    // events; none when the device cannot answer.
    virtual std::optional<std::set<int>> pressedKeys() = 0;
    // Whether Caps Lock is on now; none when unknown.
    virtual std::optional<bool> capsLockOn() = 0;
};

// The keyboards of the machine, and the ones plugged in later.
class IInputDeviceSource {
public:
    virtual ~IInputDeviceSource() = default;

    // Device nodes that may be keyboards, present now.
    virtual std::vector<QString> candidates() = 0;
    // Opens a node; nullptr with `error` set to an errno value when it cannot
    // be read, or to ENOTTY when it is not a keyboard.
    virtual std::unique_ptr<IInputDevice> open(const QString &path, int &error) = 0;
    // While set, called on the main thread with each node that appears.
    virtual void watch(std::function<void(const QString &path)> onAdded) = 0;
    virtual void unwatch() = 0;
};
