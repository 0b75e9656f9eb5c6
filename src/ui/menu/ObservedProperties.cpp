#include "ObservedProperties.h"

#include <QMetaProperty>

ObservedProperties::ObservedProperties(QObject *target, const QStringList &names,
                                       std::function<void()> onChange, QObject *parent)
    : QObject(parent)
    , m_target(target)
    , m_onChange(std::move(onChange))
{
    if (!target)
        return;
    const QMetaObject *meta = target->metaObject();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("announce()"));
    for (const QString &name : names) {
        const int index = meta->indexOfProperty(name.toLatin1().constData());
        if (index < 0)
            continue;
        const QMetaProperty property = meta->property(index);
        if (property.hasNotifySignal())
            connect(target, property.notifySignal(), this, slot);
    }
}

QVariant ObservedProperties::value(const char *name) const
{
    if (!m_target || m_target->metaObject()->indexOfProperty(name) < 0)
        return QVariant();
    return m_target->property(name);
}

bool ObservedProperties::boolValue(const char *name, bool fallback) const
{
    const QVariant v = value(name);
    return v.isValid() ? v.toBool() : fallback;
}

void ObservedProperties::announce()
{
    if (m_onChange)
        m_onChange();
}
