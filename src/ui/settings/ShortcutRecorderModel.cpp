#include "ShortcutRecorderModel.h"

#include "ModifierKeys.h"

namespace {
const QString kBareModifier = QStringLiteral("A modifier alone can't be a shortcut: hold it and press another key.");
const QString kNeedsModifier = QStringLiteral("Add Ctrl, Alt, Shift or Super, so the key still types normally.");
const QString kTaken = QStringLiteral("The desktop already uses %1. Choose another shortcut.");
const QString kNotRepresentable = QStringLiteral("%1 can't be used as a global shortcut on this desktop.");
const QString kUnavailable = QStringLiteral("Global shortcuts need an X11 session; Right Super still works.");
} // namespace

ShortcutRecorderModel::ShortcutRecorderModel(QString name, std::shared_ptr<IShortcutStore> store, QObject *parent)
    : QObject(parent)
    , m_name(std::move(name))
    , m_store(std::move(store))
{
}

QString ShortcutRecorderModel::displayText() const
{
    if (m_isRecording) {
        if (m_heldModifiers) {
            const QString held = QKeySequence(QKeyCombination(Qt::KeyboardModifiers(m_heldModifiers), Qt::Key_unknown))
                                     .toString(QKeySequence::NativeText);
            // Key_unknown renders as nothing after the trailing "+".
            return held.isEmpty() ? QStringLiteral("…") : held + QStringLiteral("…");
        }
        return QStringLiteral("Type shortcut…");
    }
    if (m_store) {
        if (const auto recorded = m_store->shortcut(m_name))
            return m_store->displayText(*recorded);
    }
    return QStringLiteral("Record Shortcut");
}

void ShortcutRecorderModel::startRecording()
{
    setMessage({});
    m_heldModifiers = 0;
    setRecording(true);
}

void ShortcutRecorderModel::cancelRecording()
{
    m_heldModifiers = 0;
    setRecording(false);
}

bool ShortcutRecorderModel::keyPressed(int key, int modifiers)
{
    if (!m_isRecording)
        return false;
    const int mods = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (ModifierKeys::isModifier(key)) {
        m_heldModifiers = mods;
        emit displayTextChanged();
        return true;
    }
    if (key == Qt::Key_Escape && mods == 0) {
        cancelRecording();
        return true;
    }
    if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && mods == 0) {
        reset();
        cancelRecording();
        return true;
    }
    if (mods == 0 && !ModifierKeys::standsAlone(key)) {
        setMessage(kNeedsModifier);
        return true;
    }
    const QKeySequence chord{QKeyCombination(Qt::KeyboardModifiers(mods), Qt::Key(key))};
    using Outcome = IShortcutStore::Outcome;
    const Outcome outcome = m_store ? m_store->setShortcut(m_name, chord) : Outcome::unavailable;
    const QString chordText = chord.toString(QKeySequence::NativeText);
    switch (outcome) {
    case Outcome::stored:
        break;
    case Outcome::takenByDesktop:
        setMessage(kTaken.arg(chordText));
        return true;
    case Outcome::notRepresentable:
        setMessage(kNotRepresentable.arg(chordText));
        return true;
    case Outcome::unavailable:
        setMessage(kUnavailable);
        return true;
    }
    setMessage({});
    m_heldModifiers = 0;
    setRecording(false);
    emit displayTextChanged();
    return true;
}

bool ShortcutRecorderModel::keyReleased(int key, int modifiers)
{
    if (!m_isRecording)
        return false;
    if (!ModifierKeys::isModifier(key))
        return true;
    const int mods = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods == 0 && m_heldModifiers != 0) {
        // Every modifier was let go without another key: a bare modifier.
        setMessage(kBareModifier);
    }
    m_heldModifiers = mods;
    emit displayTextChanged();
    return true;
}

void ShortcutRecorderModel::reset()
{
    if (m_store)
        m_store->resetShortcut(m_name);
    setMessage({});
    emit displayTextChanged();
}

void ShortcutRecorderModel::setRecording(bool value)
{
    if (m_isRecording == value)
        return;
    m_isRecording = value;
    emit isRecordingChanged();
    emit displayTextChanged();
}

void ShortcutRecorderModel::setMessage(const QString &message)
{
    if (m_message == message)
        return;
    m_message = message;
    emit messageChanged();
}
