#pragma once

// Working memory of one caller of the engine: the encoder's buffers, the
// encoder output, the decoder's caches and buffers. A caller that
// transcribes again and again (the live stream, every 0.3 s) keeps one and
// passes it to each call, so that memory is allocated once rather than on
// every call; it stays allocated between the calls, sized for the largest
// window decoded so far. The result of a call does not depend on what the
// workspace was used for before. One workspace serves one call at a time.

#include <cstddef>
#include <memory>

namespace engine {

struct WorkspaceBuffers; // private to the engine

class Workspace {
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace &) = delete;
    Workspace &operator=(const Workspace &) = delete;

    // Bytes held.
    std::size_t bytes() const;

    // For the engine's own use.
    WorkspaceBuffers &buffers() { return *m_buffers; }

private:
    std::unique_ptr<WorkspaceBuffers> m_buffers;
};

} // namespace engine
