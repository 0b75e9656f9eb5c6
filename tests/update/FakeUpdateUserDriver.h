#pragma once

#include "IUpdateUserDriver.h"

#include <QStringList>

// Records what the updater asked to show, one entry per call:
// "checking", "found <version> (current <version>)", "upToDate <version>",
// "error <case>".
class FakeUpdateUserDriver : public IUpdateUserDriver {
public:
    explicit FakeUpdateUserDriver(QStringList &log) : m_log(log) {}
    void showCheckingForUpdates() override { m_log << QStringLiteral("checking"); }
    void showUpdateFound(const UpdateItem &item, const QString &current) override
    {
        m_log << QStringLiteral("found %1 (current %2)").arg(item.version, current);
    }
    void showUpToDate(const QString &current) override { m_log << QStringLiteral("upToDate %1").arg(current); }
    void showUpdateError(const AppError &error) override { m_log << QStringLiteral("error %1").arg(error.caseName()); }

private:
    QStringList &m_log;
};
