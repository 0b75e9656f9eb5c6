#include "EvdevDeviceSource.h"

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QPointer>
#include <cerrno>
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

class EvdevDevice : public IInputDevice {
public:
    EvdevDevice(int fd, QString path)
        : m_fd(fd)
        , m_path(std::move(path))
    {
    }
    ~EvdevDevice() override { ::close(m_fd); }

    QString path() const override { return m_path; }
    int fd() const override { return m_fd; }

    std::optional<std::set<int>> pressedKeys() override
    {
        unsigned char bits[KEY_MAX / 8 + 1] = {};
        if (ioctl(m_fd, EVIOCGKEY(sizeof bits), bits) < 0)
            return std::nullopt;
        std::set<int> keys;
        for (int code = 0; code <= KEY_MAX; ++code) {
            if (bits[code / 8] & (1 << (code % 8)))
                keys.insert(code);
        }
        return keys;
    }

    std::optional<bool> capsLockOn() override
    {
        unsigned char bits[LED_MAX / 8 + 1] = {};
        if (ioctl(m_fd, EVIOCGLED(sizeof bits), bits) < 0)
            return std::nullopt;
        return (bits[LED_CAPSL / 8] & (1 << (LED_CAPSL % 8))) != 0;
    }

private:
    int m_fd;
    QString m_path;
};

bool looksLikeKeyboard(int fd)
{
    libevdev *dev = nullptr;
    if (libevdev_new_from_fd(fd, &dev) < 0)
        return false;
    const bool keyboard = libevdev_has_event_type(dev, EV_KEY)
        && (libevdev_has_event_code(dev, EV_KEY, KEY_LEFTMETA) || libevdev_has_event_code(dev, EV_KEY, KEY_RIGHTMETA)
            || libevdev_has_event_code(dev, EV_KEY, KEY_LEFTSHIFT));
    libevdev_free(dev);
    return keyboard;
}

} // namespace

EvdevDeviceSource::EvdevDeviceSource(QString folder, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
{
}

EvdevDeviceSource::~EvdevDeviceSource() = default;

std::vector<QString> EvdevDeviceSource::candidates()
{
    std::vector<QString> paths;
    const QStringList names = QDir(m_folder).entryList({QStringLiteral("event*")}, QDir::System | QDir::Files, QDir::Name);
    for (const QString &name : names)
        paths.push_back(m_folder + QLatin1Char('/') + name);
    return paths;
}

std::unique_ptr<IInputDevice> EvdevDeviceSource::open(const QString &path, int &error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    if (!looksLikeKeyboard(fd)) {
        ::close(fd);
        error = ENOTTY;
        return nullptr;
    }
    error = 0;
    return std::make_unique<EvdevDevice>(fd, path);
}

void EvdevDeviceSource::watch(std::function<void(const QString &path)> onAdded)
{
    unwatch();
    m_onAdded = std::move(onAdded);
    m_known.clear();
    for (const QString &path : candidates())
        m_known.insert(path);
    m_watcher = new QFileSystemWatcher(this);
    m_watcher->addPath(m_folder);
    QPointer<EvdevDeviceSource> self(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [self] {
        if (self)
            self->folderChanged();
    });
}

void EvdevDeviceSource::unwatch()
{
    if (m_watcher) {
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
    m_onAdded = nullptr;
    m_known.clear();
}

void EvdevDeviceSource::folderChanged()
{
    QSet<QString> now;
    for (const QString &path : candidates())
        now.insert(path);
    QStringList added;
    for (const QString &path : now) {
        if (!m_known.contains(path))
            added << path;
    }
    m_known = now;
    added.sort();
    QPointer<EvdevDeviceSource> self(this);
    for (const QString &path : added) {
        if (!self || !m_onAdded)
            return;
        const auto onAdded = m_onAdded;
        onAdded(path);
    }
}
