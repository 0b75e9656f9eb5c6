#include "DiagnosticsCapture.h"

#include "Diagnostics.h"

DiagnosticsCapture::DiagnosticsCapture()
{
    Diagnostics::setSink([this](const QString &line) {
        std::lock_guard lock(m_mutex);
        m_lines.append(line);
    });
}

DiagnosticsCapture::~DiagnosticsCapture()
{
    Diagnostics::setSink({});
}

QStringList DiagnosticsCapture::lines() const
{
    std::lock_guard lock(m_mutex);
    return m_lines;
}

void DiagnosticsCapture::clear()
{
    std::lock_guard lock(m_mutex);
    m_lines.clear();
}
