#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>

class DictationControl;

// The control interface on the session bus (app.wispel.Wispel.Control.xml):
// owns the service name, exports Start, Stop, Toggle and the State property
// of a DictationControl, and serves only callers of our own user.
class ControlService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_PROPERTY(QString State READ state)
public:
    explicit ControlService(DictationControl &control, QObject *parent = nullptr);
    ~ControlService() override;

    // Exports the object and takes the service name on `bus`. False, with a
    // diagnostic line, when the bus is unreachable or the name is taken.
    bool publish(QDBusConnection bus);

    QString state() const;

public slots:
    void Start();
    void Stop();
    void Toggle();

signals:
    void StateChanged(const QString &state);

private:
    // True for a caller of our own user; otherwise answers AccessDenied.
    bool admit();
    void answer(int outcome);
    void announce(const QString &state);

    DictationControl &m_control;
    QDBusConnection m_bus;
    bool m_published = false;
};
