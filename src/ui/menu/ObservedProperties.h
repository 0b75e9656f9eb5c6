#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>

// Reads named properties of an object whose class the reader does not know
// and calls `onChange` whenever one of them announces a change. A property
// the object lacks reads as an invalid QVariant and is never announced.
class ObservedProperties : public QObject {
    Q_OBJECT
public:
    ObservedProperties(QObject *target, const QStringList &names, std::function<void()> onChange,
                       QObject *parent = nullptr);

    QObject *target() const { return m_target; }
    QVariant value(const char *name) const;
    bool boolValue(const char *name, bool fallback = false) const;

private slots:
    void announce();

private:
    QPointer<QObject> m_target;
    std::function<void()> m_onChange;
};
