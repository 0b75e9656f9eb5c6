#include "GlobalShortcuts.h"

#include "ModifierKeys.h"

#include <QPointer>

GlobalShortcuts::GlobalShortcuts(const QString &settingsPath, std::unique_ptr<IKeyGrabber> grabber, QObject *parent)
    : QObject(parent)
    , m_settings(settingsPath, QSettings::IniFormat)
    , m_grabber(std::move(grabber))
{
    QPointer<GlobalShortcuts> self(this);
    m_grabber->setCallback([self](const QKeySequence &chord, bool down) {
        if (self)
            self->handleChord(chord, down);
    });
}

GlobalShortcuts::~GlobalShortcuts()
{
    m_grabber->setCallback(nullptr);
    for (const QKeySequence &chord : std::as_const(m_active))
        m_grabber->ungrab(chord);
}

QString GlobalShortcuts::settingsKey(const QString &name)
{
    return QStringLiteral("KeyboardShortcuts/") + name;
}

void GlobalShortcuts::onKeyDown(const QString &name, std::function<void()> action)
{
    m_downActions[name] = std::move(action);
    activate(name);
}

void GlobalShortcuts::onKeyUp(const QString &name, std::function<void()> action)
{
    m_upActions[name] = std::move(action);
    activate(name);
}

std::optional<QKeySequence> GlobalShortcuts::shortcut(const QString &name) const
{
    const QString text = m_settings.value(settingsKey(name)).toString();
    const QKeySequence chord = QKeySequence::fromString(text, QKeySequence::PortableText);
    if (chord.isEmpty())
        return std::nullopt;
    // A stored chord the recorder would have refused (the file edited by
    // hand) counts as none: grabbing a modifier or a plain letter would take
    // it from every application.
    const QKeyCombination combination = chord[0];
    if (chord.count() != 1 || ModifierKeys::isModifier(combination.key())
        || (combination.keyboardModifiers() == Qt::NoModifier && !ModifierKeys::standsAlone(combination.key())))
        return std::nullopt;
    return chord;
}

QString GlobalShortcuts::displayText(const QKeySequence &shortcut) const
{
    // Linux desktops call the logo key "Super".
    QString text = shortcut.toString(QKeySequence::NativeText);
    text.replace(QStringLiteral("Meta+"), QStringLiteral("Super+"));
    return text;
}

QString GlobalShortcuts::displayTextFor(const QString &name) const
{
    const auto chord = shortcut(name);
    return chord ? displayText(*chord) : QString();
}

bool GlobalShortcuts::isActive(const QString &name) const
{
    return m_active.contains(name);
}

GlobalShortcuts::SetResult GlobalShortcuts::setShortcut(const QString &name, int key, int modifiers)
{
    if (key == 0)
        return SetResult::empty;
    const auto mods = Qt::KeyboardModifiers(modifiers) & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return setShortcut(name, QKeySequence(QKeyCombination(mods, Qt::Key(key))));
}

GlobalShortcuts::SetResult GlobalShortcuts::setShortcut(const QString &name, const QKeySequence &chord)
{
    if (chord.isEmpty())
        return SetResult::empty;
    if (chord.count() != 1)
        return SetResult::notRepresentable;
    if (ModifierKeys::isModifier(chord[0].key()))
        return SetResult::bareModifier;
    if (shortcut(name) == chord && m_active.value(name) == chord)
        return SetResult::set;

    // Grab the new chord first: if it cannot be had, the old one stays.
    const IKeyGrabber::Result grabbed = m_grabber->grab(chord);
    switch (grabbed) {
    case IKeyGrabber::Result::grabbed:
        break;
    case IKeyGrabber::Result::takenByAnotherApplication:
        return SetResult::takenByAnotherApplication;
    case IKeyGrabber::Result::notRepresentable:
        return SetResult::notRepresentable;
    case IKeyGrabber::Result::unavailable:
        return SetResult::unavailable;
    }
    const auto previous = m_active.find(name);
    if (previous != m_active.end() && previous.value() != chord) {
        bool shared = false;
        for (auto it = m_active.cbegin(); it != m_active.cend(); ++it)
            shared = shared || (it.key() != name && it.value() == previous.value());
        if (!shared)
            m_grabber->ungrab(previous.value());
    }
    m_active[name] = chord;
    m_settings.setValue(settingsKey(name), chord.toString(QKeySequence::PortableText));
    m_settings.sync();
    emit shortcutChanged(name);
    return SetResult::set;
}

void GlobalShortcuts::reset(const QString &name)
{
    const bool stored = m_settings.contains(settingsKey(name));
    if (m_active.contains(name)) {
        const QKeySequence chord = m_active.value(name);
        bool shared = false;
        for (auto it = m_active.cbegin(); it != m_active.cend(); ++it)
            shared = shared || (it.key() != name && it.value() == chord);
        // Still active while released, so a held chord reports its release.
        if (!shared)
            m_grabber->ungrab(chord);
        m_active.remove(name);
    }
    m_settings.remove(settingsKey(name));
    m_settings.sync();
    if (stored)
        emit shortcutChanged(name);
}

void GlobalShortcuts::activate(const QString &name)
{
    if (m_active.contains(name))
        return;
    const auto chord = shortcut(name);
    if (!chord)
        return;
    // A chord the desktop took meanwhile stays recorded but inactive.
    if (m_grabber->grab(*chord) == IKeyGrabber::Result::grabbed)
        m_active[name] = *chord;
}

void GlobalShortcuts::handleChord(const QKeySequence &chord, bool down)
{
    QStringList names;
    for (auto it = m_active.cbegin(); it != m_active.cend(); ++it) {
        if (it.value() == chord)
            names << it.key();
    }
    QPointer<GlobalShortcuts> self(this);
    for (const QString &name : names) {
        if (!self)
            return;
        const auto action = down ? m_downActions.value(name) : m_upActions.value(name);
        if (action)
            action();
    }
}
