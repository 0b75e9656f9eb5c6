#pragma once

#include "ChildProcess.h"
#include "DbusSession.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// A real Wayland compositor for one test, started headless on a runtime
// folder of its own:
//   sway 1.7      WLR_BACKENDS=headless, pixman renderer, in a user namespace
//                 of its own (sway refuses to run as root); no Xwayland.
//   kwin_wayland  --virtual; with Options::xwayland also --xwayland. Run from
//                 a copy without its file capability (cap_sys_resource, which
//                 a container's bounding set may lack: exec would fail).
//   mutter 43     --headless --wayland with a virtual monitor and its
//                 Xwayland, on a session bus (the given one or its own).
// start() returns once the compositor runs a client of ours (a reporter
// script it starts itself once it is ready), so its socket answers and, where
// it has one, its Xwayland display is known. A test skips with whyNot when
// start() fails.
//
//   HeadlessCompositor compositor(HeadlessCompositor::Kind::sway);
//   QString whyNot;
//   if (!compositor.start(&whyNot))
//       GTEST_SKIP() << whyNot.toStdString();
//   QProcess client;
//   client.setProcessEnvironment(compositor.clientEnvironment());
class HeadlessCompositor {
public:
    enum class Kind { sway, kwin, mutter };

    struct Options {
        // kwin: start Xwayland too (mutter always has it, sway never here).
        bool xwayland = false;
        // Session bus for the compositor (and for clientEnvironment()); empty:
        // none for sway and kwin, a private one for mutter, which needs a bus.
        QByteArray busAddress;
        // sway: further lines of its configuration (bindings, ...).
        QStringList swayConfig;
        // Variables set for the compositor on top of what the rig sets.
        QMap<QString, QString> environment;
    };

    explicit HeadlessCompositor(Kind kind);
    HeadlessCompositor(Kind kind, Options options);
    HeadlessCompositor(const HeadlessCompositor &) = delete;
    HeadlessCompositor &operator=(const HeadlessCompositor &) = delete;
    ~HeadlessCompositor();

    static QString name(Kind kind); // "sway", "kwin", "mutter"
    // The program this kind runs.
    static QString program(Kind kind);

    // Starts the compositor and waits (at most `timeoutMs`) until it is ready.
    // False, with the reason in `whyNot` (a missing program, or the end of
    // its log), when it does not come up.
    bool start(QString *whyNot, int timeoutMs = 60000);
    void stop();
    bool isRunning() const;

    Kind kind() const { return m_kind; }
    QString runtimeDir() const { return m_runtimeDir; }
    QString waylandDisplay() const { return m_waylandDisplay; } // the socket's name in runtimeDir()
    QByteArray xDisplay() const { return m_xDisplay; }          // its Xwayland (":N"), or empty
    QString xAuthority() const { return m_xAuthority; }         // for xDisplay(), or empty
    QByteArray busAddress() const;                              // the compositor's session bus, or empty

    // The environment of a client of this compositor: its runtime folder and
    // socket, DISPLAY/XAUTHORITY of its Xwayland (removed when it has none),
    // XDG_SESSION_TYPE=wayland, XDG_CURRENT_DESKTOP as the real desktop sets
    // it, and Qt on its Wayland platform.
    QProcessEnvironment clientEnvironment(const QProcessEnvironment &base
                                          = QProcessEnvironment::systemEnvironment()) const;

    // The globals the compositor advertises to an ordinary client: interface
    // name -> version. Empty when it cannot be reached.
    QMap<QString, quint32> globals() const;

    // The native Wayland text field (wayland_text_field beside the test
    // binary, see WaylandTextFieldClient.cpp) started on this compositor with
    // `args`, once it reports that it has the keyboard focus; null, with the
    // reason in `whyNot`, when it does not get there within `timeoutMs`.
    std::unique_ptr<ChildProcess> startTextField(QString *whyNot, const QStringList &args = {},
                                                 int timeoutMs = 30000);

    // What the compositor printed so far (stdout and stderr).
    QByteArray log();

private:
    bool writeReporter(const QString &path);
    QStringList arguments(const QString &reporter);

    Kind m_kind;
    Options m_options;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<DbusSession> m_bus;
    QString m_runtimeDir;
    QString m_waylandDisplay;
    QByteArray m_xDisplay;
    QString m_xAuthority;
    QByteArray m_log;
    int m_hold = -1; // mutter: our end of the pipe its reporter waits on
};
