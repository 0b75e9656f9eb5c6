#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <mutex>

// Writes signed 16-bit little-endian PCM into a RIFF WAVE file. The header is
// written with zero sizes when the file is created and patched by finish(),
// so a file whose writer never finished is still recognisable as WAVE.
// append() may run on another thread than open() and finish().
class WavFileWriter {
public:
    WavFileWriter() = default;
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter &) = delete;
    WavFileWriter &operator=(const WavFileWriter &) = delete;

    // Creates the file, which must not exist yet, readable and writable by
    // the owner only. On failure returns false and sets the system's message.
    bool open(const QString &path, int sampleRate, int channels, QString *error);
    // Appends interleaved samples. After a write error the rest is dropped.
    void append(const std::int16_t *samples, std::size_t count);
    // Patches the header sizes and closes the file. Safe to call again.
    void finish();

    std::uint64_t dataBytes() const;

    static constexpr std::size_t headerBytes = 44;

private:
    bool writeAll(const void *data, std::size_t bytes);

    mutable std::mutex m_mutex;
    int m_fd = -1;
    bool m_failed = false;
    std::uint64_t m_dataBytes = 0;
};
