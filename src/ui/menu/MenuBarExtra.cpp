#include "MenuBarExtra.h"

#include "Diagnostics.h"
#include "IAppState.h"
#include "MenuBarWindow.h"
#include "SymbolIcons.h"

#include <QSystemTrayIcon>

MenuBarExtra::MenuBarExtra(IAppState *appState, MenuBarWindow *menu, TrayProbe hasTray, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
    , m_menu(menu)
    , m_hasTray(hasTray ? std::move(hasTray) : TrayProbe([] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
{
    if (m_appState) {
        connect(m_appState, &IAppState::isRecordingChanged, this, &MenuBarExtra::refresh);
        connect(m_appState, &IAppState::isTranscribingChanged, this, &MenuBarExtra::refresh);
    }
    refresh();
}

MenuBarExtra::~MenuBarExtra() = default;

QString MenuBarExtra::symbolFor(bool isRecording, bool isTranscribing)
{
    if (isRecording)
        return QStringLiteral("mic.fill");
    if (isTranscribing)
        return QStringLiteral("waveform");
    return QStringLiteral("mic");
}

QString MenuBarExtra::noTrayLine()
{
    return QStringLiteral("[TalvioApp] No system tray available; Wispel keeps running without its tray icon");
}

void MenuBarExtra::show()
{
    if (!m_tray) {
        m_tray = std::make_unique<QSystemTrayIcon>();
        m_tray->setToolTip(QStringLiteral("Wispel"));
        m_tray->setIcon(SymbolIcons::trayIcon(m_symbolName));
        QPointer<MenuBarExtra> self(this);
        connect(m_tray.get(), &QSystemTrayIcon::activated, this, [self](QSystemTrayIcon::ActivationReason reason) {
            if (!self)
                return;
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context
                || reason == QSystemTrayIcon::DoubleClick)
                self->activate();
        });
    }
    if (!m_hasTray() && !m_reportedNoTray) {
        m_reportedNoTray = true;
        Diagnostics::print(noTrayLine());
    }
    // Shown anyway: a tray that appears later picks the icon up.
    m_tray->show();
}

bool MenuBarExtra::isTrayShown() const
{
    return m_tray && m_tray->isVisible();
}

void MenuBarExtra::activate()
{
    if (m_menu)
        m_menu->toggle(m_tray ? m_tray->geometry() : QRect());
}

void MenuBarExtra::refresh()
{
    const QString name = m_appState ? symbolFor(m_appState->isRecording(), m_appState->isTranscribing())
                                    : symbolFor(false, false);
    if (name == m_symbolName)
        return;
    m_symbolName = name;
    if (m_tray)
        m_tray->setIcon(SymbolIcons::trayIcon(name));
    emit symbolNameChanged();
}
