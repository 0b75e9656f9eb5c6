#include "AccessibilityAccess.h"

#include "Diagnostics.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

constexpr qint64 kReopenIntervalMs = 1500;

} // namespace

AccessibilityAccess::AccessibilityAccess(Platform platform, QObject *parent)
    : QObject(parent)
    , m_platform(std::move(platform))
{
}

bool AccessibilityAccess::checkAccessibilityPermission() const
{
    return m_platform.trust && m_platform.trust->isProcessTrusted();
}

bool AccessibilityAccess::verifyAccessibilityPermission() const
{
    if (!checkAccessibilityPermission())
        return false;
    const int code = m_platform.probe ? m_platform.probe->probe() : probeSucceeded;
    if (code == probeSucceeded)
        return true;
    // The line carries the key monitor's tag: it reports why the monitor
    // does not start.
    Diagnostics::print(QStringLiteral("[KeyboardMonitor] AX verification failed: ") + QString::number(code)
                       + QStringLiteral(" — TCC entry likely stale"));
    return false;
}

void AccessibilityAccess::requestAccessibilityPermission()
{
    if (checkAccessibilityPermission())
        return;
    openAccessibilitySettings();
}

void AccessibilityAccess::openAccessibilitySettings()
{
    // The settings button requests the permission and opens the page at once;
    // with no system prompt both would open the same page: show it once.
    if (m_lastHelpOpened.isValid() && m_lastHelpOpened.elapsed() < kReopenIntervalMs)
        return;
    const QUrl url = accessibilitySettingsUrl();
    if (url.isEmpty() || !m_platform.openUrl)
        return;
    if (m_platform.openUrl(url))
        m_lastHelpOpened.start();
}

QUrl AccessibilityAccess::accessibilitySettingsUrl()
{
    // The page is bundled with the application; browsers need a file, so it
    // is written to the user's data folder (refreshed when it changed).
    QFile bundled(QStringLiteral(":/wispel/help/accessibility.html"));
    if (!bundled.open(QIODevice::ReadOnly))
        return {};
    const QByteArray page = bundled.readAll();

    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        return {};
    const QString folder = base + QStringLiteral("/Wispel/help");
    const QString path = folder + QStringLiteral("/accessibility.html");
    QFile existing(path);
    if (!existing.open(QIODevice::ReadOnly) || existing.readAll() != page) {
        existing.close();
        if (!QDir().mkpath(folder))
            return {};
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(page) != page.size() || !out.commit())
            return {};
    }
    return QUrl::fromLocalFile(path);
}
