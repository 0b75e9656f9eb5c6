#include "ReadOnlyFile.h"

#include "EngineError.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace engine {

ReadOnlyFile::ReadOnlyFile(const std::filesystem::path &path) : m_name(path.string())
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        throw EngineError(EngineError::Kind::missingFile, m_name, "file not found");
    int fd;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        throw EngineError(EngineError::Kind::unreadableFile, m_name, "cannot open file");
    }
    m_fd = fd;
    m_size = std::uint64_t(st.st_size);
    m_modified = st.st_mtim;
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile &&other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_name(std::move(other.m_name)), m_size(other.m_size),
      m_modified(other.m_modified)
{
}

ReadOnlyFile &ReadOnlyFile::operator=(ReadOnlyFile &&other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_name = std::move(other.m_name);
        m_size = other.m_size;
        m_modified = other.m_modified;
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() { close(); }

void ReadOnlyFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

std::size_t ReadOnlyFile::readSome(std::uint64_t offset, void *out, std::size_t n) const
{
    auto *p = static_cast<char *>(out);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(m_fd, p + done, n - done, off_t(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw EngineError(EngineError::Kind::unreadableFile, m_name,
                              std::string("read error: ") + std::strerror(errno));
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    return done;
}

void ReadOnlyFile::readExactly(std::uint64_t offset, void *out, std::size_t n, const std::string &what) const
{
    // Size and modification time tell a file rewritten or cut short in place;
    // one replaced by a rename keeps being read through the open descriptor.
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        throw EngineError(EngineError::Kind::unreadableFile, m_name, std::string("read error: ") + std::strerror(errno));
    const bool changed = std::uint64_t(st.st_size) != m_size || st.st_mtim.tv_sec != m_modified.tv_sec ||
                         st.st_mtim.tv_nsec != m_modified.tv_nsec;
    if (changed || offset > m_size || n > m_size - offset || readSome(offset, out, n) != n)
        throw EngineError(EngineError::Kind::badFormat, m_name,
                          "file changed after it was opened (reading " + what + ")");
}

} // namespace engine
