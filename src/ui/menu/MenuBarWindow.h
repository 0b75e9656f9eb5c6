#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <memory>

class IDesktopWindows;
class MenuBarModel;
class QQuickView;

// The small window the tray icon opens: MenuBarView in a frameless window
// beside the icon. It closes when it loses focus or on Escape; its model sees
// it come on screen and leave it. Like a menu it has no task bar entry.
class MenuBarWindow : public QObject {
    Q_OBJECT
public:
    static constexpr const char *viewUrl = "qrc:/wispel/menu/MenuBarView.qml";

    explicit MenuBarWindow(MenuBarModel *model, QObject *parent = nullptr);
    ~MenuBarWindow() override;

    // Opens beside the icon (or at the pointer when `iconGeometry` is empty);
    // a second call while open closes it, as a menu does.
    void toggle(const QRect &iconGeometry);
    void open(const QRect &iconGeometry);
    void close();
    bool isOpen() const;
    QQuickView *view() const { return m_view.get(); }
    // Keeps the window out of task bars and pagers; without it only the
    // window flags say so.
    void setDesktopWindows(std::shared_ptr<IDesktopWindows> desktop) { m_desktop = std::move(desktop); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ensureView();

    QPointer<MenuBarModel> m_model;
    std::unique_ptr<QQuickView> m_view;
    std::shared_ptr<IDesktopWindows> m_desktop;
    bool m_wasActive = false;
};
