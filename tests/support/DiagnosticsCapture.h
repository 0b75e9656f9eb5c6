#pragma once

#include <QStringList>
#include <mutex>

// Collects the diagnostic lines printed while it exists.
class DiagnosticsCapture {
public:
    DiagnosticsCapture();
    ~DiagnosticsCapture();

    QStringList lines() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    QStringList m_lines;
};
