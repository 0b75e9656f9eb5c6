#pragma once

#include "IInputDeviceSource.h"

#include <QObject>
#include <QSet>
#include <QString>

class QFileSystemWatcher;

// The keyboards under /dev/input (event nodes with the keys of a keyboard),
// read without grabbing. New nodes are reported through a watch on the
// folder, so keyboards plugged in later are picked up.
class EvdevDeviceSource : public QObject, public IInputDeviceSource {
    Q_OBJECT
public:
    explicit EvdevDeviceSource(QString folder = QStringLiteral("/dev/input"), QObject *parent = nullptr);
    ~EvdevDeviceSource() override;

    std::vector<QString> candidates() override;
    std::unique_ptr<IInputDevice> open(const QString &path, int &error) override;
    void watch(std::function<void(const QString &path)> onAdded) override;
    void unwatch() override;

private:
    void folderChanged();

    QString m_folder;
    QFileSystemWatcher *m_watcher = nullptr;
    std::function<void(const QString &)> m_onAdded;
    QSet<QString> m_known;
};
