#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// KDE Plasma's real desktop portal, headless, on a test's private session bus:
// xdg-desktop-portal with its KDE backend (xdg-desktop-portal-kde on Qt's
// offscreen platform, XDG_CURRENT_DESKTOP=KDE) and private home and runtime
// folders. No compositor is needed for global shortcuts. On the offscreen
// platform the backend cannot open its shortcut settings (where a user would
// pick the key), so nothing pops up. Needs a QCoreApplication.
class KdePortalStack {
public:
    KdePortalStack() = default;
    ~KdePortalStack();
    KdePortalStack(const KdePortalStack &) = delete;
    KdePortalStack &operator=(const KdePortalStack &) = delete;

    // Both programs are installed (Debian: xdg-desktop-portal, xdg-desktop-portal-kde).
    static bool isInstalled();

    // Starts the backend, then the portal, on the bus at `address`; true once
    // org.freedesktop.portal.Desktop is owned.
    bool start(const QByteArray &address, int timeoutMs = 30000);
    void stop();

    // What both programs printed (for a failing test's message).
    QString log() const;

private:
    bool waitForName(const QByteArray &address, const QString &name, const QProcess &process, int timeoutMs);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_backend;
    std::unique_ptr<QProcess> m_portal;
};
