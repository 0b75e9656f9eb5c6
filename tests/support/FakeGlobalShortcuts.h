#pragma once

#include "IGlobalShortcuts.h"

#include <QHash>

// Shortcuts kept in memory; press()/release() play the user's keys.
class FakeGlobalShortcuts : public IGlobalShortcuts {
public:
    QHash<QString, QKeySequence> recorded;
    QHash<QString, std::function<void()>> downActions;
    QHash<QString, std::function<void()>> upActions;

    void onKeyDown(const QString &name, std::function<void()> action) override { downActions[name] = std::move(action); }
    void onKeyUp(const QString &name, std::function<void()> action) override { upActions[name] = std::move(action); }
    std::optional<QKeySequence> shortcut(const QString &name) const override
    {
        if (!recorded.contains(name))
            return std::nullopt;
        return recorded.value(name);
    }
    QString displayText(const QKeySequence &shortcut) const override { return shortcut.toString(QKeySequence::NativeText); }

    void press(const QString &name)
    {
        if (recorded.contains(name) && downActions.contains(name))
            downActions[name]();
    }
    void release(const QString &name)
    {
        if (recorded.contains(name) && upActions.contains(name))
            upActions[name]();
    }
};
