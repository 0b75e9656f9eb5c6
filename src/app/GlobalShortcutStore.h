#pragma once

#include "IShortcutStore.h"

#include <memory>

class GlobalShortcuts;

// The recorded shortcuts as the global-shortcut facility keeps and grabs them.
class GlobalShortcutStore : public IShortcutStore {
public:
    explicit GlobalShortcutStore(std::shared_ptr<GlobalShortcuts> shortcuts);

    std::optional<QKeySequence> shortcut(const QString &name) const override;
    QString displayText(const QKeySequence &chord) const override;
    Outcome setShortcut(const QString &name, const QKeySequence &chord) override;
    void resetShortcut(const QString &name) override;

private:
    std::shared_ptr<GlobalShortcuts> m_shortcuts;
};
