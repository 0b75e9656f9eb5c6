#include "Workspace.h"

#include "WorkspaceBuffers.h"

namespace engine {

Workspace::Workspace() : m_buffers(std::make_unique<WorkspaceBuffers>()) {}
Workspace::~Workspace() = default;

std::size_t Workspace::bytes() const
{
    const WorkspaceBuffers &b = *m_buffers;
    std::size_t floats = b.encoded.capacity(), bytes = 0;
    for (const auto *caches : {&b.decoder.selfK, &b.decoder.selfV})
        for (const auto &c : *caches)
            floats += c.capacity();
    for (const CrossKeysValues &c : b.decoder.crossKv)
        bytes += c.bytes();
    return floats * sizeof(float) + bytes + b.encoder.bytes() + b.decoder.scratch.bytes();
}

} // namespace engine
