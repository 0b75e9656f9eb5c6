#pragma once

#include "ChildProcess.h"
#include "DbusSession.h"
#include "NotificationDaemon.h"
#include "PulseServer.h"
#include "XvfbServer.h"

#include <QMap>
#include <QTemporaryDir>
#include <memory>

// A private desktop for running the real application: an X server with a
// window manager, a session bus with a notification daemon, a sound server
// whose virtual microphone plays what the caller asks, private home, config,
// data and runtime folders, and another application with a text field.
class DesktopSession {
public:
    DesktopSession() = default;
    DesktopSession(const DesktopSession &) = delete;
    DesktopSession &operator=(const DesktopSession &) = delete;
    ~DesktopSession();

    // Tools the session needs that are missing (empty when all are there).
    static QStringList missingTools();
    // Where scripts/fetch-models put the test models ($WISPEL_MODEL_CACHE, or
    // under the HOME the test started with).
    static QString modelCache();
    // The application under test: $WISPEL_BINARY, or `wispel` beside the test.
    static QString applicationBinary();

    // Starts the servers; on failure `error` says which one.
    bool start(QString *error);

    QString path(const QString &relative) const; // created on demand
    // Writes the settings file with these lines under [General].
    bool writeSettings(const QByteArray &generalLines);
    // Links every file of a model folder into `folder` (relative to the data
    // folder), so the application finds the model there with no network.
    bool placeModel(const QString &sourceFolder, const QString &folder);

    // The application (`binary`) on `display` (the session's own by default).
    bool startApp(const QString &binary, const QByteArray &display = {});
    // Another process of the application in the same session (a second
    // start), or null when it did not start.
    std::unique_ptr<ChildProcess> launch(const QString &binary, const QByteArray &display = {});
    bool appSaid(const QByteArray &line);
    bool waitForAppLine(const QByteArray &line, int ms);
    qint64 appPid() const;

    // A run of the `wispel` command line (`binary`) with `args`, on the
    // session's bus or the one at `busAddress`, as `user` when one is named.
    struct Command {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    Command runCommand(const QString &binary, const QStringList &args, const QByteArray &busAddress = {},
                       const QString &user = {});
    // How many times the application printed `line` so far.
    int appLineCount(const QByteArray &line);

    // The other application's text field, shown and focused.
    bool startField(const QString &binary);
    QByteArray clipboard();
    bool setClipboard(const QByteArray &text);
    // Empties the field and waits until it reports so.
    bool clearField();
    // The field's next text report ("text:<text>"), or empty after `ms`.
    QByteArray nextFieldText(int ms);

    // Recordings in the application's private folder.
    QStringList recordings() const;

    // Holds Right Super, plays `wav` into the microphone once the recording
    // runs, waits `pauseMs` after it has played and lets go; `released` gets
    // the moment of release (ms since epoch).
    bool dictate(const QString &wav, qint64 *released = nullptr, int pauseMs = 300);

    XvfbServer x;
    DbusSession bus;
    NotificationDaemon notifications;
    PulseServer pulse;
    std::unique_ptr<ChildProcess> windowManager;
    std::unique_ptr<ChildProcess> app;
    std::unique_ptr<ChildProcess> field;
    // Variables set for the application's processes on top of the session's
    // (e.g. to make it believe it runs in a Wayland session).
    QMap<QString, QString> appEnvironment;

    static constexpr std::uint8_t rightSuper = 134;

private:
    QTemporaryDir m_home;
};
