#pragma once

#include "IPasteChordPoster.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// Which paste chord a window takes, told by its window class: terminals do
// not paste on Ctrl+V (most insert a literal ^V), they take Ctrl+Shift+V or,
// xterm and rxvt, Shift+Insert. The one table of known terminals lives here;
// the user adds or overrides entries in a file of "window class = chord"
// lines, chord being ctrl+shift+v, shift+insert or ctrl+v. The file is read
// again whenever it changes.
class TerminalPasteChords {
public:
    using Chord = IPasteChordPoster::Chord;

    // The user's file; need not exist.
    explicit TerminalPasteChords(QString userFile);

    // The user's file next to the settings file: terminals.conf.
    static QString userFileBeside(const QString &settingsFile);

    // The chord for a window with these class names (any of them, any case):
    // the user's entry first, then the built-in table, else Ctrl+V.
    Chord chordFor(const QStringList &windowClass);

    // "ctrl+shift+v", "shift+insert" or "ctrl+v", any case, blanks ignored.
    static std::optional<Chord> parseChord(const QString &text);
    // The built-in chord for one class name (lower case), if it is a known terminal.
    static std::optional<Chord> builtInChord(const QString &windowClass);

private:
    void reloadIfChanged();

    QString m_file;
    bool m_seen = false;
    QDateTime m_modified;
    qint64 m_size = -1;
    QHash<QString, Chord> m_user;
};
