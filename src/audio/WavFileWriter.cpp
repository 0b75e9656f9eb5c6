#include "WavFileWriter.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// The data chunk's size field is 32 bits and the RIFF size adds 36 to it.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36u;

void put16(std::uint8_t *at, std::uint16_t value)
{
    qToLittleEndian(value, at);
}

void put32(std::uint8_t *at, std::uint32_t value)
{
    qToLittleEndian(value, at);
}

std::array<std::uint8_t, WavFileWriter::headerBytes> header(int sampleRate, int channels, std::uint32_t dataBytes)
{
    std::array<std::uint8_t, WavFileWriter::headerBytes> h{};
    const auto rate = static_cast<std::uint32_t>(sampleRate);
    const auto ch = static_cast<std::uint16_t>(channels);
    std::memcpy(h.data(), "RIFF", 4);
    put32(h.data() + 4, 36u + dataBytes);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put32(h.data() + 16, 16);                  // fmt chunk size
    put16(h.data() + 20, 1);                   // integer PCM
    put16(h.data() + 22, ch);
    put32(h.data() + 24, rate);
    put32(h.data() + 28, rate * ch * 2u);      // bytes per second
    put16(h.data() + 32, static_cast<std::uint16_t>(ch * 2u)); // bytes per frame
    put16(h.data() + 34, 16);                  // bits per sample
    std::memcpy(h.data() + 36, "data", 4);
    put32(h.data() + 40, dataBytes);
    return h;
}

} // namespace

WavFileWriter::~WavFileWriter()
{
    finish();
}

bool WavFileWriter::open(const QString &path, int sampleRate, int channels, QString *error)
{
    std::lock_guard lock(m_mutex);
    const QByteArray native = path.toLocal8Bit();
    // O_EXCL|O_NOFOLLOW: never write through a file or link someone placed there.
    m_fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const auto h = header(sampleRate, channels, 0);
    if (!writeAll(h.data(), h.size())) {
        const int code = errno;
        ::close(m_fd);
        m_fd = -1;
        ::unlink(native.constData());
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(code));
        return false;
    }
    return true;
}

void WavFileWriter::append(const std::int16_t *samples, std::size_t count)
{
    std::lock_guard lock(m_mutex);
    if (m_fd < 0 || m_failed || count == 0)
        return;
    std::size_t bytes = count * sizeof(std::int16_t);
    if (m_dataBytes + bytes > kMaxDataBytes)
        bytes = static_cast<std::size_t>((kMaxDataBytes - m_dataBytes) & ~std::uint64_t(1));
    if (bytes == 0)
        return;
    bool written;
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        written = writeAll(samples, bytes);
    } else {
        std::vector<std::int16_t> le(bytes / sizeof(std::int16_t));
        std::transform(samples, samples + le.size(), le.begin(), [](std::int16_t s) { return qToLittleEndian(s); });
        written = writeAll(le.data(), bytes);
    }
    if (written)
        m_dataBytes += bytes;
    else
        m_failed = true;
}

void WavFileWriter::finish()
{
    std::lock_guard lock(m_mutex);
    if (m_fd < 0)
        return;
    std::array<std::uint8_t, 4> size{};
    put32(size.data(), static_cast<std::uint32_t>(36u + m_dataBytes));
    (void)::pwrite(m_fd, size.data(), size.size(), 4);
    put32(size.data(), static_cast<std::uint32_t>(m_dataBytes));
    (void)::pwrite(m_fd, size.data(), size.size(), 40);
    // A write that failed part-way may have left a partial tail: cut it off so
    // the file holds exactly what the header announces.
    (void)::ftruncate(m_fd, static_cast<off_t>(headerBytes + m_dataBytes));
    ::close(m_fd);
    m_fd = -1;
}

std::uint64_t WavFileWriter::dataBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_dataBytes;
}

bool WavFileWriter::writeAll(const void *data, std::size_t bytes)
{
    const auto *at = static_cast<const char *>(data);
    while (bytes > 0) {
        const ssize_t n = ::write(m_fd, at, bytes);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        at += n;
        bytes -= static_cast<std::size_t>(n);
    }
    return true;
}
