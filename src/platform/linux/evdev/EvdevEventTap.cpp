#include "EvdevEventTap.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <linux/input.h>

namespace {
// A node that just appeared may not carry its access rights yet (udev sets
// them a moment later): opening is tried again a few times.
constexpr int kHotPlugAttempts = 4;
constexpr int kHotPlugRetryMs = 500;
} // namespace

EvdevEventTap::EvdevEventTap(std::shared_ptr<IInputDeviceSource> source, QObject *parent)
    : QObject(parent)
    , m_source(std::move(source))
{
}

EvdevEventTap::~EvdevEventTap()
{
    destroy();
}

bool EvdevEventTap::create(Callback callback)
{
    destroy();
    for (const QString &path : m_source->candidates()) {
        int error = 0;
        addDevice(path, error);
    }
    if (m_devices.empty())
        return false;

    m_callback = std::move(callback);
    m_created = true;
    m_enabled = false;
    m_lost = false;
    QPointer<EvdevEventTap> self(this);
    m_source->watch([self](const QString &path) {
        if (self && self->m_created)
            self->addHotPluggedDevice(path, 1);
    });
    return true;
}

void EvdevEventTap::destroy()
{
    if (m_created)
        m_source->unwatch();
    m_created = false;
    m_enabled = false;
    m_callback = nullptr;
    for (auto &[id, device] : m_devices) {
        // May run inside a notifier's own signal: let it go later.
        device.notifier->setEnabled(false);
        device.notifier->deleteLater();
    }
    m_devices.clear();
    m_tracker.clear();
}

void EvdevEventTap::enable(bool on)
{
    if (!m_created || m_lost) {
        m_enabled = false;
        return;
    }
    m_enabled = on;
    if (!on)
        return;
    bool dropped = false;
    for (const auto &[id, device] : m_devices)
        dropped = dropped || device.needsResync;
    if (!dropped)
        return;
    // Catch up on a later turn, so that nothing is delivered inside enable().
    QPointer<EvdevEventTap> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->resyncDropped();
    });
}

bool EvdevEventTap::addDevice(const QString &path, int &error)
{
    for (const auto &[id, device] : m_devices) {
        if (device.input->path() == path)
            return true;
    }
    std::unique_ptr<IInputDevice> input = m_source->open(path, error);
    if (!input)
        return false;

    const int id = m_nextId++;
    // Keys already held when reading starts count as the starting state.
    if (const auto keys = input->pressedKeys())
        m_tracker.resync(id, *keys, input->capsLockOn());

    Device device;
    device.notifier = new QSocketNotifier(input->fd(), QSocketNotifier::Read, this);
    device.input = std::move(input);
    QPointer<EvdevEventTap> self(this);
    connect(device.notifier, &QSocketNotifier::activated, this, [self, id] {
        if (self)
            self->readDevice(id);
    });
    m_devices.emplace(id, std::move(device));
    return true;
}

void EvdevEventTap::addHotPluggedDevice(const QString &path, int attempt)
{
    if (!m_created || m_lost)
        return;
    int error = 0;
    if (addDevice(path, error))
        return;
    if ((error == EACCES || error == EPERM) && attempt < kHotPlugAttempts) {
        QPointer<EvdevEventTap> self(this);
        QTimer::singleShot(kHotPlugRetryMs, this, [self, path, attempt] {
            if (self)
                self->addHotPluggedDevice(path, attempt + 1);
        });
    }
}

void EvdevEventTap::readDevice(int id)
{
    QPointer<EvdevEventTap> self(this);
    for (;;) {
        auto it = m_devices.find(id);
        if (it == m_devices.end() || m_lost)
            return;
        Device &device = it->second;
        char buffer[sizeof(input_event) * 64];
        const ssize_t n = device.input->read(buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) {
            // End of the device (unplugged) or a read refused (access revoked).
            deviceLost(id);
            return;
        }
        device.pending.append(buffer, n);
        const qsizetype whole = device.pending.size() / qsizetype(sizeof(input_event)) * qsizetype(sizeof(input_event));
        const QByteArray records = device.pending.left(whole);
        device.pending.remove(0, whole);
        for (qsizetype offset = 0; offset < records.size(); offset += sizeof(input_event)) {
            input_event record;
            std::memcpy(&record, records.constData() + offset, sizeof record);
            auto again = m_devices.find(id);
            if (!self || again == m_devices.end() || m_lost)
                return;
            handleRecord(id, again->second, record.type, record.code, record.value);
        }
    }
}

void EvdevEventTap::handleRecord(int id, Device &device, uint16_t type, uint16_t code, int32_t value)
{
    if (type == EV_SYN && code == SYN_DROPPED) {
        device.dropping = true;
        return;
    }
    if (device.dropping) {
        // Everything up to the next report belongs to the lost stretch.
        if (type == EV_SYN && code == SYN_REPORT) {
            device.dropping = false;
            device.needsResync = true;
            if (m_enabled) {
                m_enabled = false;
                deliver(Event {disabledByTimeout, 0, 0});
            }
        }
        return;
    }
    if (type != EV_KEY)
        return;
    if (!m_enabled) {
        // While disabled the state is caught up later; nothing is reported.
        return;
    }
    if (const auto change = m_tracker.handleKey(id, code, value))
        deliver(Event {flagsChanged, change->keyCode, change->flags});
}

void EvdevEventTap::resyncDropped()
{
    if (!m_created || !m_enabled || m_lost)
        return;
    QPointer<EvdevEventTap> self(this);
    std::vector<int> ids;
    for (const auto &[id, device] : m_devices) {
        if (device.needsResync)
            ids.push_back(id);
    }
    for (int id : ids) {
        auto it = m_devices.find(id);
        if (!self || it == m_devices.end() || m_lost || !m_enabled)
            return;
        it->second.needsResync = false;
        const auto keys = it->second.input->pressedKeys();
        if (!keys) {
            deviceLost(id);
            return;
        }
        for (const ModifierFlagsEvent &change : m_tracker.resync(id, *keys, it->second.input->capsLockOn())) {
            if (!self || !m_enabled || m_lost)
                return;
            deliver(Event {flagsChanged, change.keyCode, change.flags});
        }
    }
}

void EvdevEventTap::deviceLost(int id)
{
    Q_UNUSED(id);
    if (m_lost)
        return;
    m_lost = true;
    m_enabled = false;
    for (auto &[other, device] : m_devices)
        device.notifier->setEnabled(false);
    deliver(Event {disabledByUserInput, 0, 0});
}

void EvdevEventTap::deliver(const Event &event)
{
    if (m_callback) {
        const Callback callback = m_callback;
        callback(event);
    }
}
