#pragma once

#include "IInputDeviceSource.h"

#include <QString>
#include <cerrno>
#include <fcntl.h>
#include <linux/input.h>
#include <map>
#include <memory>
#include <unistd.h>

// A keyboard behind a pipe: the test writes `input_event` records into it
// and the reader under test reads them as from an evdev node.
struct FakeKeyboard {
    int readFd = -1;
    int writeFd = -1;
    std::set<int> pressed;          // what a key-state query answers
    std::optional<bool> capsLock;   // what a LED query answers
    bool stateUnavailable = false;  // key-state queries fail
    int readErrno = 0;              // reads fail with this error (access revoked)

    ~FakeKeyboard()
    {
        if (readFd >= 0)
            ::close(readFd);
        if (writeFd >= 0)
            ::close(writeFd);
    }
    void record(uint16_t type, uint16_t code, int32_t value)
    {
        input_event ev {};
        ev.type = type;
        ev.code = code;
        ev.value = value;
        if (::write(writeFd, &ev, sizeof ev) != sizeof ev)
            abort();
    }
    void key(uint16_t code, int32_t value)
    {
        record(EV_KEY, code, value);
        record(EV_SYN, SYN_REPORT, 0);
    }
    // Unplugged: the reader sees the end of the device.
    void unplug()
    {
        ::close(writeFd);
        writeFd = -1;
    }
    // Access revoked: the next read fails.
    void revoke()
    {
        readErrno = EACCES;
        record(EV_SYN, SYN_REPORT, 0); // wakes the reader
    }
};

class FakeInputDevice : public IInputDevice {
public:
    FakeInputDevice(QString path, std::shared_ptr<FakeKeyboard> keyboard)
        : m_path(std::move(path))
        , m_keyboard(std::move(keyboard))
    {
    }
    QString path() const override { return m_path; }
    int fd() const override { return m_keyboard->readFd; }
    ssize_t read(void *buffer, size_t size) override
    {
        if (m_keyboard->readErrno) {
            errno = m_keyboard->readErrno;
            return -1;
        }
        return IInputDevice::read(buffer, size);
    }
    std::optional<std::set<int>> pressedKeys() override
    {
        if (m_keyboard->stateUnavailable)
            return std::nullopt;
        return m_keyboard->pressed;
    }
    std::optional<bool> capsLockOn() override { return m_keyboard->capsLock; }

private:
    QString m_path;
    std::shared_ptr<FakeKeyboard> m_keyboard;
};

class FakeInputDeviceSource : public IInputDeviceSource {
public:
    std::map<QString, std::shared_ptr<FakeKeyboard>> keyboards;
    std::map<QString, int> openErrors; // nodes that cannot be opened (errno), ENOTTY: not a keyboard
    std::function<void(const QString &)> onAdded;
    int opens = 0;

    std::shared_ptr<FakeKeyboard> add(const QString &path)
    {
        auto k = std::make_shared<FakeKeyboard>();
        int fds[2];
        if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
            abort();
        k->readFd = fds[0];
        k->writeFd = fds[1];
        keyboards[path] = k;
        return k;
    }
    // A keyboard plugged in while watched.
    std::shared_ptr<FakeKeyboard> plug(const QString &path)
    {
        auto k = add(path);
        if (onAdded)
            onAdded(path);
        return k;
    }

    std::vector<QString> candidates() override
    {
        std::vector<QString> paths;
        for (const auto &[path, k] : keyboards)
            paths.push_back(path);
        for (const auto &[path, e] : openErrors)
            paths.push_back(path);
        return paths;
    }
    std::unique_ptr<IInputDevice> open(const QString &path, int &error) override
    {
        ++opens;
        if (auto it = openErrors.find(path); it != openErrors.end()) {
            error = it->second;
            return nullptr;
        }
        auto it = keyboards.find(path);
        if (it == keyboards.end()) {
            error = ENOENT;
            return nullptr;
        }
        return std::make_unique<FakeInputDevice>(path, it->second);
    }
    void watch(std::function<void(const QString &)> added) override { onAdded = std::move(added); }
    void unwatch() override { onAdded = nullptr; }
};
