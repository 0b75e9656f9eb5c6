#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// Real speech for tests: espeak-ng phrases rendered to 16 kHz mono WAV with
// sox, and the human recordings Debian's alsa-utils installs. Also reads WAV
// files strictly, checking that the header agrees with the file.
class SpeechSamples {
public:
    // Whether espeak-ng and sox are installed.
    static bool available();

    // Renders the phrase into <folder>/<name>.wav (16 kHz, mono, s16le).
    // Returns the path, or an empty string when rendering failed.
    static QString render(const QString &phrase, const QString &folder, const QString &name,
                          const QString &voice = QStringLiteral("en-us"));
    // Converts any audio file to WAV with the given rate and channel count.
    static bool convert(const QString &from, const QString &to, int sampleRate = 16000, int channels = 1);

    // The alsa-utils recordings ("Front_Center", "Noise", ...), full paths.
    static QStringList alsaRecordings();
    static QString alsaRecording(const QString &name);

    // A PCM WAV file's contents.
    struct Pcm {
        int format = 0; // 1 = integer PCM
        int sampleRate = 0;
        int channels = 0;
        int bitsPerSample = 0;
        std::uint32_t riffSize = 0;     // as the header says
        std::uint32_t dataSize = 0;     // as the header says
        std::int64_t fileSize = 0;
        std::vector<std::int16_t> samples; // interleaved, for 16-bit files
        double seconds() const { return channels && sampleRate ? double(samples.size()) / channels / sampleRate : 0; }
    };
    // Reads a RIFF WAVE file; fails (with the reason) when the chunks are
    // malformed or the sizes in the header do not match the file.
    static std::optional<Pcm> readWav(const QString &path, QString *error = nullptr);
};
