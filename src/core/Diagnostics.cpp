#include "Diagnostics.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex &sinkMutex()
{
    static std::mutex m;
    return m;
}
Diagnostics::Sink &currentSink()
{
    static Diagnostics::Sink sink;
    return sink;
}
} // namespace

void Diagnostics::print(const QString &line)
{
    std::lock_guard lock(sinkMutex());
    if (currentSink()) {
        currentSink()(line);
        return;
    }
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void Diagnostics::setSink(Sink sink)
{
    std::lock_guard lock(sinkMutex());
    currentSink() = std::move(sink);
}
