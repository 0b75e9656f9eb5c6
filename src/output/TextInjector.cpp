#include "TextInjector.h"

#include "AppSettings.h"
#include "Diagnostics.h"

#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <chrono>

TextInjector::TextInjector(AppSettings &settings, Platform platform, QObject *parent)
    : ITextInjector(parent)
    , m_settings(settings)
    , m_platform(std::move(platform))
    , m_terminals(TerminalPasteChords::userFileBeside(settings.storePath()))
{
}

TextInjector::~TextInjector()
{
    // No restore will come: a key bound for the chord is unbound now.
    if (m_platform.pasteChord)
        m_platform.pasteChord->pasteServed();
}

QVariant TextInjector::savedPasteboardContentsVariant() const
{
    if (!m_saved)
        return {};
    QVariantMap map;
    for (auto it = m_saved->cbegin(); it != m_saved->cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

void TextInjector::setSavedPasteboardContents(std::optional<Contents> contents)
{
    if (contents == m_saved)
        return;
    m_saved = std::move(contents);
    emit savedPasteboardContentsChanged();
}

namespace {

// True when nothing has been written to the clipboard since the count was taken.
bool clipboardUntouchedSince(const IClipboard &clipboard, const std::optional<quint64> &count)
{
    return count && clipboard.changeCount() == *count;
}

} // namespace

IPasteChordPoster::Chord TextInjector::focusedWindowsChord()
{
    if (!m_platform.focusedWindow)
        return IPasteChordPoster::Chord::controlV;
    return m_terminals.chordFor(m_platform.focusedWindow->windowClass());
}

void TextInjector::injectText(const QString &text)
{
    m_queue.push_back({Delivery::Kind::paste, text});
    runQueue();
}

void TextInjector::copyToClipboard(const QString &text)
{
    m_queue.push_back({Delivery::Kind::copy, text});
    runQueue();
}

// Deliveries run one at a time, in the order they came. A paste owns the
// clipboard from writing its text until its restore is due: the chord is only
// a key press, and the application asks us for the clipboard when it gets
// round to handling it, which may be well after the chord. Anything written
// before then (a second paste's text, a copy) would be what it pastes, so the
// first text would be lost and the second pasted twice. Letting a later
// delivery take over instead would have to drop or merge the earlier text;
// waiting costs the later one at most the restore delay.
//
// When a paste follows a paste, it takes the place of the first one's restore
// and keeps its snapshot (the user's clipboard, unless someone wrote since):
// the clipboard holds only our previous text. A copy that follows a paste
// replaces the restore: its text is what stays on the clipboard.
void TextInjector::runQueue()
{
    QPointer<TextInjector> self(this);
    while (m_stage == Stage::idle && !m_queue.empty()) {
        Delivery next = std::move(m_queue.front());
        m_queue.pop_front();
        if (next.kind == Delivery::Kind::paste) {
            startPaste(next.text);
        } else {
            copyNow(next.text); // tells the controller, which may go away
            if (!self)
                return;
        }
    }
}

void TextInjector::startPaste(const QString &text)
{
    const IPasteChordPoster::Chord chord = focusedWindowsChord();
    // A delivery that starts while an earlier one still waits for its restore
    // (and nobody wrote to the clipboard since) keeps the earlier snapshot: that
    // one holds the user's contents, the clipboard now only our previous text.
    const bool restorePending = m_saved && clipboardUntouchedSince(*m_platform.clipboard, m_countAfterOurWrite);
    if (!restorePending)
        savePasteboard();

    m_platform.clipboard->writeString(text);
    m_countAfterOurWrite = m_platform.clipboard->changeCount();

    // Shift+Insert inserts PRIMARY: the text goes there too, and the user's
    // selection is kept by the same rules as the clipboard.
    if (chord == IPasteChordPoster::Chord::shiftInsert && m_platform.primary) {
        IClipboard &primary = *m_platform.primary;
        if (!(m_savedPrimary && clipboardUntouchedSince(primary, m_primaryCountAfterOurWrite))) {
            Contents snapshot;
            for (const QString &type : primary.types())
                if (std::optional<QByteArray> data = primary.dataForType(type))
                    snapshot.insert(type, *data);
            m_savedPrimary = std::move(snapshot);
        }
        primary.writeString(text);
        m_primaryCountAfterOurWrite = primary.changeCount();
    }

    // The pause lets the clipboard owner change settle before the chord. The
    // main loop runs meanwhile: the interface stays live and the clipboard
    // stays served. Timers die with the injector, so none fires after it.
    m_stage = Stage::pausing;
    const quint64 delivery = ++m_delivery;
    constexpr auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(pasteDelayMicroseconds));
    QTimer::singleShot(pause, Qt::PreciseTimer, this, [this, delivery, chord] { postChord(delivery, chord); });
}

void TextInjector::postChord(quint64 delivery, IPasteChordPoster::Chord chord)
{
    if (delivery != m_delivery || m_stage != Stage::pausing)
        return;
    if (!simulatePaste(chord)) {
        m_stage = Stage::idle;
        QPointer<TextInjector> self(this);
        keepOnTheClipboard(); // tells the controller, which may go away
        if (self)
            runQueue();
        return;
    }
    m_stage = Stage::serving;
    QTimer::singleShot(restoreDelayMilliseconds, this, [this, delivery] { restoreDue(delivery); });
    // A key bound for the chord (a layout without "v") stays a while longer:
    // the application reads the keymap only when it handles the key, which
    // on a busy machine may be well after the clipboard is back. A spare key
    // nobody presses costs nothing meanwhile. A later chord takes over the
    // binding, and its own hold ends it.
    QTimer::singleShot(keyBindingHoldMilliseconds, this, [this, delivery] {
        if (delivery == m_delivery)
            m_platform.pasteChord->pasteServed();
    });
}

void TextInjector::restoreDue(quint64 delivery)
{
    // Only the latest delivery restores: an earlier timer firing now would
    // swap the clipboard under a paste still being served.
    if (delivery != m_delivery || m_stage != Stage::serving)
        return;
    m_stage = Stage::idle;
    // PRIMARY comes back in any case: a following Shift+Insert paste takes a
    // fresh snapshot of it, which is then the same selection.
    restorePrimary();
    if (m_queue.empty())
        restorePasteboard();
    else if (m_queue.front().kind == Delivery::Kind::copy)
        dropPasteboardSnapshot();
    // else the next paste keeps the snapshot (see runQueue).
    runQueue();
}

void TextInjector::copyNow(const QString &text)
{
    m_platform.clipboard->writeString(text);
    announceClipboardCopy();
}

void TextInjector::keepOnTheClipboard()
{
    // Nothing was typed: putting the old clipboard back would lose the text.
    // It stays, no restore runs (an earlier delivery's included), and the user
    // hears of it as of a clipboard-only delivery.
    ++m_delivery;
    m_countAfterOurWrite.reset();
    setSavedPasteboardContents(std::nullopt);
    restorePrimary();
    m_platform.pasteChord->pasteServed();
    announceClipboardCopy();
}

void TextInjector::savePasteboard()
{
    Contents snapshot;
    setSavedPasteboardContents(snapshot);
    const QStringList types = m_platform.clipboard->types();
    for (const QString &type : types) {
        std::optional<QByteArray> data = m_platform.clipboard->dataForType(type);
        if (data)
            snapshot.insert(type, *data);
    }
    setSavedPasteboardContents(std::move(snapshot));
}

void TextInjector::restorePasteboard()
{
    // Someone copied something after our write (the user, within the delay):
    // that is what they want on the clipboard now, so it is left alone.
    const bool untouched = clipboardUntouchedSince(*m_platform.clipboard, m_countAfterOurWrite);
    // From here on no restore is pending, even when there is nothing to put
    // back: the next delivery takes a snapshot of its own.
    m_countAfterOurWrite.reset();
    // Nothing to put back: the delivered text stays and the empty snapshot is kept.
    if (!m_saved || m_saved->isEmpty())
        return;
    if (untouched)
        m_platform.clipboard->writeContents(*m_saved);
    setSavedPasteboardContents(std::nullopt);
}

void TextInjector::dropPasteboardSnapshot()
{
    // As a restore that finds the clipboard written by someone else.
    m_countAfterOurWrite.reset();
    if (m_saved && !m_saved->isEmpty())
        setSavedPasteboardContents(std::nullopt);
}

void TextInjector::restorePrimary()
{
    if (!m_savedPrimary)
        return;
    // PRIMARY changes whenever the user selects text: a newer selection wins.
    if (!m_savedPrimary->isEmpty() && clipboardUntouchedSince(*m_platform.primary, m_primaryCountAfterOurWrite))
        m_platform.primary->writeContents(*m_savedPrimary);
    m_savedPrimary.reset();
    m_primaryCountAfterOurWrite.reset();
}

bool TextInjector::simulatePaste(IPasteChordPoster::Chord chord)
{
    switch (m_platform.pasteChord->postPasteChord(chord)) {
    case IPasteChordPoster::Result::posted:
        return true;
    case IPasteChordPoster::Result::noEventSource:
        Diagnostics::print(QStringLiteral("TextInjector: Failed to create event source"));
        return false;
    case IPasteChordPoster::Result::noKeyEvents:
        Diagnostics::print(QStringLiteral("TextInjector: Failed to create key events"));
        return false;
    }
    return false;
}

void TextInjector::announceClipboardCopy()
{
    if (onClipboardCopy)
        onClipboardCopy();
    if (m_settings.showNotifications())
        m_platform.notifications->post(QString::fromUtf8(notificationTitle), QString::fromUtf8(notificationBody));
}
