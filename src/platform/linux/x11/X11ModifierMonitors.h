#pragma once

#include "IModifierMonitors.h"
#include "ModifierTracker.h"

#include <QObject>
#include <QPointer>
#include <map>
#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

// Modifier changes from XInput2 raw key events on the root window of the
// display named by $DISPLAY: they arrive for every window, ours included,
// without consuming anything and without any permission. The global monitor
// is therefore the only kind offered; a local monitor gets no token (the
// global one already reports our own windows). Without a display, or without
// XInput 2, no token is returned at all.
class X11ModifierMonitors : public QObject, public IModifierMonitors {
    Q_OBJECT
public:
    explicit X11ModifierMonitors(QObject *parent = nullptr);
    ~X11ModifierMonitors() override;

    std::optional<Token> addGlobalMonitor(Handler handler) override;
    std::optional<Token> addLocalMonitor(Handler handler) override;
    void removeMonitor(Token token) override;

private:
    bool connectDisplay();
    void disconnectDisplay();
    void readEvents();
    void seedState();

    xcb_connection_t *m_connection = nullptr;
    uint8_t m_xiOpcode = 0;
    QSocketNotifier *m_notifier = nullptr;
    ModifierTracker m_tracker;
    std::map<Token, Handler> m_handlers;
    Token m_nextToken = 1;
};
