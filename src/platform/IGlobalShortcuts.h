#pragma once

#include <QKeySequence>
#include <QString>
#include <functional>
#include <optional>

// Named global keyboard shortcuts recorded by the user. Actions run on the
// main thread each time the shortcut recorded under the name goes down or up;
// a shortcut recorded later takes effect without registering again.
class IGlobalShortcuts {
public:
    virtual ~IGlobalShortcuts() = default;

    virtual void onKeyDown(const QString &name, std::function<void()> action) = 0;
    virtual void onKeyUp(const QString &name, std::function<void()> action) = 0;
    // The shortcut recorded under the name, or none.
    virtual std::optional<QKeySequence> shortcut(const QString &name) const = 0;
    // A short human-readable text of the key combination.
    virtual QString displayText(const QKeySequence &shortcut) const = 0;
};
