#pragma once

#include "IClipboard.h"
#include "IFocusedWindow.h"
#include "INotificationPoster.h"
#include "IPasteChordPoster.h"
#include "ITextInjector.h"
#include "TerminalPasteChords.h"

#include <QVariant>
#include <deque>
#include <memory>
#include <optional>

class AppSettings;

// Delivers a finished transcription: either pastes it into the focused
// application (clipboard snapshot, text written, paste chord posted, snapshot
// put back 0.3 s later) or leaves it on the clipboard and tells the user.
// The chord is the one the focused window takes (Ctrl+V; Ctrl+Shift+V or
// Shift+Insert in terminals, see TerminalPasteChords); for Shift+Insert the
// text goes on the PRIMARY selection as well, which is put back the same way.
// When the chord cannot be sent, the text stays on the clipboard and the user
// is told as for a clipboard-only delivery.
//
// The pause before the chord and the wait for the restore are timers on the
// main loop, so the interface (and our own clipboard, which the receiving
// application reads from us) keeps running meanwhile. A paste holds the
// clipboard from its write until its restore is due; deliveries that arrive
// in that time (pastes and copies alike) wait in order and run one after
// another, see runQueue(). Main thread only.
class TextInjector : public ITextInjector {
    Q_OBJECT
    // Absent (an invalid QVariant) or a QVariantMap of type -> QByteArray.
    Q_PROPERTY(QVariant savedPasteboardContents READ savedPasteboardContentsVariant NOTIFY savedPasteboardContentsChanged)

public:
    using Contents = IClipboard::Contents;

    struct Platform {
        std::shared_ptr<IClipboard> clipboard;
        std::shared_ptr<IPasteChordPoster> pasteChord;
        std::shared_ptr<INotificationPoster> notifications;
        // The focused window's class, for the terminals' chords; without it
        // every delivery uses Ctrl+V.
        std::shared_ptr<IFocusedWindow> focusedWindow = {};
        // The PRIMARY selection (what Shift+Insert inserts in xterm); may be
        // absent where the desktop has none.
        std::shared_ptr<IClipboard> primary = {};
    };

    // Pause between writing the text and posting the paste chord, waited on
    // the main loop.
    static constexpr int pasteDelayMicroseconds = 50'000;
    // Delay from posting the paste chord to restoring the clipboard.
    static constexpr int restoreDelayMilliseconds = 300;
    // From posting the paste chord to undoing what it needed (a key bound
    // temporarily, see IPasteChordPoster::pasteServed).
    static constexpr int keyBindingHoldMilliseconds = 3000;
    static constexpr const char *notificationTitle = "Wispel";
    static constexpr const char *notificationBody = "Transcription copied — press Ctrl+V to paste";

    TextInjector(AppSettings &settings, Platform platform, QObject *parent = nullptr);
    ~TextInjector() override;

    void injectText(const QString &text) override;
    void copyToClipboard(const QString &text) override;

    // The snapshot waiting to be put back; absent when no restore is pending.
    const std::optional<Contents> &savedPasteboardContents() const { return m_saved; }
    QVariant savedPasteboardContentsVariant() const;

signals:
    void savedPasteboardContentsChanged();

private:
    struct Delivery {
        enum class Kind { paste, copy } kind;
        QString text;
    };
    // What the clipboard is doing for the paste in progress.
    enum class Stage {
        idle,
        // The text is written; the chord follows after the pause.
        pausing,
        // The chord is posted; the application may still be reading the
        // clipboard until the restore is due.
        serving,
    };

    void runQueue();
    void startPaste(const QString &text);
    void postChord(quint64 delivery, IPasteChordPoster::Chord chord);
    void restoreDue(quint64 delivery);
    void copyNow(const QString &text);
    IPasteChordPoster::Chord focusedWindowsChord();
    void savePasteboard();
    void restorePasteboard();
    void dropPasteboardSnapshot();
    void restorePrimary();
    bool simulatePaste(IPasteChordPoster::Chord chord);
    void keepOnTheClipboard();
    void announceClipboardCopy();
    void setSavedPasteboardContents(std::optional<Contents> contents);

    AppSettings &m_settings;
    Platform m_platform;
    std::optional<Contents> m_saved;
    // The clipboard's change count right after our last write of a delivered
    // text; a different count later means someone else wrote since.
    std::optional<quint64> m_countAfterOurWrite;
    // The same for PRIMARY, while a Shift+Insert delivery waits for its restore.
    std::optional<Contents> m_savedPrimary;
    std::optional<quint64> m_primaryCountAfterOurWrite;
    // Identifies the latest paste delivery; only its timers may act.
    quint64 m_delivery = 0;
    Stage m_stage = Stage::idle;
    std::deque<Delivery> m_queue;
    TerminalPasteChords m_terminals;
};
