#include "DesktopShortcutModel.h"

DesktopShortcutModel::DesktopShortcutModel(std::shared_ptr<IDesktopShortcut> shortcut, QObject *parent)
    : QObject(parent)
    , m_shortcut(std::move(shortcut))
{
    if (!m_shortcut)
        return;
    m_canConfigure = m_shortcut->canConfigure();
    connect(m_shortcut.get(), &IDesktopShortcut::triggerChanged, this, &DesktopShortcutModel::triggerChanged);
}

QString DesktopShortcutModel::trigger() const
{
    const QString text = m_shortcut ? m_shortcut->trigger() : QString();
    return text.isEmpty() ? QStringLiteral("None assigned yet") : text;
}

void DesktopShortcutModel::configure()
{
    if (!m_canConfigure)
        return;
    if (m_shortcut->configure())
        return;
    m_canConfigure = false;
    emit canConfigureChanged();
}
