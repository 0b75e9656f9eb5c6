#include "DesktopShortcutModel.h"

DesktopShortcutModel::DesktopShortcutModel(std::optional<SettingsServices::DesktopShortcut> shortcut, QObject *parent)
    : QObject(parent)
    , m_shortcut(std::move(shortcut))
{
    if (!m_shortcut)
        return;
    m_canConfigure = m_shortcut->canConfigure && m_shortcut->canConfigure();
    if (m_shortcut->watchTrigger)
        m_shortcut->watchTrigger(this, [this] { emit triggerChanged(); });
}

QString DesktopShortcutModel::trigger() const
{
    const QString text = m_shortcut && m_shortcut->trigger ? m_shortcut->trigger() : QString();
    return text.isEmpty() ? QStringLiteral("None assigned yet") : text;
}

void DesktopShortcutModel::configure()
{
    if (!m_canConfigure)
        return;
    if (m_shortcut->configure && m_shortcut->configure())
        return;
    m_canConfigure = false;
    emit canConfigureChanged();
}
