#include "TerminalPasteChords.h"

#include "Diagnostics.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>

namespace {

using Chord = IPasteChordPoster::Chord;

struct KnownTerminal {
    const char *windowClass; // lower case; instance or class name of WM_CLASS
    Chord chord;
};

// Terminals that paste the clipboard with Ctrl+Shift+V, and those whose
// paste key is Shift+Insert (which inserts the PRIMARY selection).
constexpr KnownTerminal knownTerminals[] = {
    // VTE-based
    {"gnome-terminal", Chord::controlShiftV},
    {"gnome-terminal-server", Chord::controlShiftV},
    {"org.gnome.terminal", Chord::controlShiftV}, // its Wayland app id
    {"xfce4-terminal", Chord::controlShiftV},
    {"lxterminal", Chord::controlShiftV},
    {"mate-terminal", Chord::controlShiftV},
    {"tilix", Chord::controlShiftV},
    {"com.gexperts.tilix", Chord::controlShiftV},
    {"terminator", Chord::controlShiftV},
    {"guake", Chord::controlShiftV},
    {"tilda", Chord::controlShiftV},
    {"sakura", Chord::controlShiftV},
    {"roxterm", Chord::controlShiftV},
    {"kgx", Chord::controlShiftV},
    {"org.gnome.console", Chord::controlShiftV},
    {"ptyxis", Chord::controlShiftV},
    {"org.gnome.ptyxis", Chord::controlShiftV},
    {"deepin-terminal", Chord::controlShiftV},
    {"com.raggesilver.blackbox", Chord::controlShiftV},
    // others
    {"konsole", Chord::controlShiftV},
    {"org.kde.konsole", Chord::controlShiftV}, // the Wayland app ids of KDE's
    {"yakuake", Chord::controlShiftV},
    {"org.kde.yakuake", Chord::controlShiftV},
    {"qterminal", Chord::controlShiftV},
    {"kitty", Chord::controlShiftV},
    {"alacritty", Chord::controlShiftV},
    {"foot", Chord::controlShiftV},
    {"footclient", Chord::controlShiftV},
    {"org.wezfurlong.wezterm", Chord::controlShiftV},
    {"wezterm", Chord::controlShiftV},
    {"terminology", Chord::controlShiftV},
    {"cool-retro-term", Chord::controlShiftV},
    {"ghostty", Chord::controlShiftV},
    {"com.mitchellh.ghostty", Chord::controlShiftV},
    {"st", Chord::controlShiftV},
    {"st-256color", Chord::controlShiftV},
    // Shift+Insert
    {"xterm", Chord::shiftInsert},
    {"uxterm", Chord::shiftInsert},
    {"urxvt", Chord::shiftInsert},
    {"rxvt", Chord::shiftInsert},
    {"rxvt-unicode", Chord::shiftInsert},
    {"aterm", Chord::shiftInsert},
};

} // namespace

TerminalPasteChords::TerminalPasteChords(QString userFile)
    : m_file(std::move(userFile))
{
}

QString TerminalPasteChords::userFileBeside(const QString &settingsFile)
{
    return QFileInfo(settingsFile).absoluteDir().filePath(QStringLiteral("terminals.conf"));
}

std::optional<Chord> TerminalPasteChords::parseChord(const QString &text)
{
    QString name = text.toLower();
    name.remove(QLatin1Char(' '));
    name.remove(QLatin1Char('\t'));
    if (name == QLatin1String("ctrl+shift+v"))
        return Chord::controlShiftV;
    if (name == QLatin1String("shift+insert"))
        return Chord::shiftInsert;
    if (name == QLatin1String("ctrl+v"))
        return Chord::controlV;
    return std::nullopt;
}

std::optional<Chord> TerminalPasteChords::builtInChord(const QString &windowClass)
{
    for (const KnownTerminal &known : knownTerminals)
        if (windowClass == QLatin1String(known.windowClass))
            return known.chord;
    return std::nullopt;
}

Chord TerminalPasteChords::chordFor(const QStringList &windowClass)
{
    reloadIfChanged();
    for (const QString &name : windowClass)
        if (auto it = m_user.constFind(name.toLower()); it != m_user.cend())
            return *it;
    for (const QString &name : windowClass)
        if (const auto chord = builtInChord(name.toLower()))
            return *chord;
    return Chord::controlV;
}

void TerminalPasteChords::reloadIfChanged()
{
    const QFileInfo info(m_file);
    const bool exists = info.exists();
    if (m_seen == exists && (!exists || (info.lastModified() == m_modified && info.size() == m_size)))
        return;
    m_seen = exists;
    m_modified = exists ? info.lastModified() : QDateTime();
    m_size = exists ? info.size() : -1;
    m_user.clear();

    QFile file(m_file);
    if (!exists || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QString windowClass = line.left(equals).trimmed().toLower();
        const std::optional<Chord> chord = equals < 0 ? std::nullopt : parseChord(line.mid(equals + 1));
        if (windowClass.isEmpty() || windowClass.contains(QLatin1Char(' ')) || !chord) {
            Diagnostics::print(QStringLiteral("TextInjector: Ignoring line %1 of %2: expected \"window class = "
                                              "ctrl+shift+v\", \"shift+insert\" or \"ctrl+v\"")
                                   .arg(number)
                                   .arg(m_file));
            continue;
        }
        m_user.insert(windowClass, *chord);
    }
}
