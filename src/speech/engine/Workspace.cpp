#include "Workspace.h"

#include "WorkspaceBuffers.h"

namespace engine {

Workspace::Workspace() : m_buffers(std::make_unique<WorkspaceBuffers>()) {}
Workspace::~Workspace() = default;

std::size_t Workspace::bytes() const
{
    const WorkspaceBuffers &b = *m_buffers;
    std::size_t floats = b.encoded.capacity();
    for (const auto *caches : {&b.decoder.crossKv, &b.decoder.selfK, &b.decoder.selfV})
        for (const auto &c : *caches)
            floats += c.capacity();
    return floats * sizeof(float) + b.encoder.bytes() + b.decoder.scratch.bytes();
}

} // namespace engine
