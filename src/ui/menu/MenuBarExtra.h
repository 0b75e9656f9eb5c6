#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class IAppState;
class MenuBarWindow;
class QSystemTrayIcon;

// The tray icon: "mic" when idle, "mic.fill" while recording, "waveform"
// while transcribing; a click opens the menu window beside it. Where the
// desktop has no tray, it says so once and the application runs on without it.
class MenuBarExtra : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString symbolName READ symbolName NOTIFY symbolNameChanged)
public:
    // Whether the desktop offers a tray (replaceable for tests).
    using TrayProbe = std::function<bool()>;

    MenuBarExtra(IAppState *appState, MenuBarWindow *menu, TrayProbe hasTray = {}, QObject *parent = nullptr);
    ~MenuBarExtra() override;

    // The symbol for the controller's two flags.
    static QString symbolFor(bool isRecording, bool isTranscribing);

    // Shows the icon, or prints the no-tray line.
    void show();
    QString symbolName() const { return m_symbolName; }
    bool isTrayShown() const;
    QSystemTrayIcon *trayIcon() const { return m_tray.get(); }
    // What a click on the icon does.
    void activate();

    static QString noTrayLine();

signals:
    void symbolNameChanged();

private:
    void refresh();

    QPointer<IAppState> m_appState;
    QPointer<MenuBarWindow> m_menu;
    TrayProbe m_hasTray;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    QString m_symbolName;
    bool m_reportedNoTray = false;
};
