#include "GlobalShortcutStore.h"

#include "GlobalShortcuts.h"

GlobalShortcutStore::GlobalShortcutStore(std::shared_ptr<GlobalShortcuts> shortcuts)
    : m_shortcuts(std::move(shortcuts))
{
}

std::optional<QKeySequence> GlobalShortcutStore::shortcut(const QString &name) const
{
    return m_shortcuts->shortcut(name);
}

QString GlobalShortcutStore::displayText(const QKeySequence &chord) const
{
    return m_shortcuts->displayText(chord);
}

GlobalShortcutStore::Outcome GlobalShortcutStore::setShortcut(const QString &name, const QKeySequence &chord)
{
    switch (m_shortcuts->setShortcut(name, chord)) {
    case GlobalShortcuts::SetResult::set:
        return Outcome::stored;
    case GlobalShortcuts::SetResult::takenByAnotherApplication:
        return Outcome::takenByDesktop;
    case GlobalShortcuts::SetResult::unavailable:
        return Outcome::unavailable;
    case GlobalShortcuts::SetResult::empty:
    case GlobalShortcuts::SetResult::bareModifier:
    case GlobalShortcuts::SetResult::notRepresentable:
        break;
    }
    return Outcome::notRepresentable;
}

void GlobalShortcutStore::resetShortcut(const QString &name)
{
    m_shortcuts->reset(name);
}
