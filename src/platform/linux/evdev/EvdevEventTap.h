#pragma once

#include "IEventTap.h"
#include "IInputDeviceSource.h"
#include "ModifierTracker.h"

#include <QByteArray>
#include <QObject>
#include <map>
#include <memory>

class QSocketNotifier;

// A listen-only keyboard watch over every keyboard the device source can
// open, including those plugged in later. Reads `input_event` records
// without grabbing the devices, so every application still gets its keys.
//  * SYN_DROPPED (the kernel's buffer overflowed): records are skipped up to
//    the next SYN_REPORT, then disabledByTimeout is reported; enable(true)
//    catches up with the keys' real state and carries on.
//  * A device that ends or fails to read (unplugged, access revoked):
//    disabledByUserInput is reported once and nothing more is delivered.
class EvdevEventTap : public QObject, public IEventTap {
    Q_OBJECT
public:
    explicit EvdevEventTap(std::shared_ptr<IInputDeviceSource> source, QObject *parent = nullptr);
    ~EvdevEventTap() override;

    bool create(Callback callback) override;
    void enable(bool on) override;
    bool isEnabled() const override { return m_enabled; }
    void destroy() override;

    // Keyboards being read.
    int deviceCount() const { return static_cast<int>(m_devices.size()); }

private:
    struct Device {
        std::unique_ptr<IInputDevice> input;
        QSocketNotifier *notifier = nullptr;
        QByteArray pending;
        bool dropping = false;
        bool needsResync = false;
    };

    bool addDevice(const QString &path, int &error);
    void addHotPluggedDevice(const QString &path, int attempt);
    void readDevice(int id);
    void handleRecord(int id, Device &device, uint16_t type, uint16_t code, int32_t value);
    void resyncDropped();
    void deviceLost(int id);
    void deliver(const Event &event);

    std::shared_ptr<IInputDeviceSource> m_source;
    Callback m_callback;
    std::map<int, Device> m_devices;
    ModifierTracker m_tracker;
    int m_nextId = 1;
    bool m_created = false;
    bool m_enabled = false;
    bool m_lost = false;
};
