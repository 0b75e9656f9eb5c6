#pragma once

#include "IClipboard.h"

#include <QObject>
#include <memory>

// The clipboard of a Wayland session without keyboard focus, through the
// compositor's data-control protocol (ext-data-control-v1 where offered, else
// zwlr_data_control_manager_v1 of wlroots and KWin), on a Wayland connection
// of our own beside Qt's. Every MIME type the owner offers is read and
// written as raw bytes; what we write is served by this object for as long as
// it lives (the compositor asks us for the bytes whenever an application
// pastes).
//
// Events are read when the connection's socket has data (a QSocketNotifier on
// the thread that created the object, the main thread). Reading a type waits
// for its owner on the calling thread, at most `stallMilliseconds` without a
// byte arriving; serving a type to a reader runs on a short-lived thread of
// its own, so a slow or vanished reader never blocks the interface.
class DataControlClipboard : public QObject, public IClipboard {
    Q_OBJECT
public:
    enum class Protocol { ext, wlr };

    // A reading or serving transfer that has made no progress for this long
    // is given up (the owner or reader hangs).
    static constexpr int stallMilliseconds = 2000;

    // Connects to the compositor at `socket` (a name in XDG_RUNTIME_DIR or an
    // absolute path; the session's WAYLAND_DISPLAY when empty, none when that
    // is unset). Null when it cannot be reached or offers no data-control
    // protocol for a seat. A WAYLAND_SOCKET handed to the process is left to Qt.
    static std::unique_ptr<DataControlClipboard> connect(const QString &socket = {}, QObject *parent = nullptr);
    // Whether the compositor at `socket` offers a data-control protocol.
    static bool isOffered(const QString &socket = {});
    ~DataControlClipboard() override;

    Protocol protocol() const;

    QStringList types() override;
    std::optional<QByteArray> dataForType(const QString &type) override;
    // Both make the selection ours and return once the compositor has taken
    // it, so a paste that follows sees the new contents.
    void writeString(const QString &text) override;
    void writeContents(const Contents &contents) override;
    // Counts our writes, and every selection someone else makes (a change
    // the compositor has told us of by the time this returns).
    quint64 changeCount() const override;

    // False once the compositor has closed the connection or withdrawn the
    // data-control device; the clipboard then reads as empty and writes go
    // nowhere.
    bool isConnected() const;

    struct Session;

private:
    explicit DataControlClipboard(std::unique_ptr<Session> session, QObject *parent);

    std::unique_ptr<Session> m_session;
};
