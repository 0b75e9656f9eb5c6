#pragma once

// Where voice is in 16 kHz mono audio, by the live stream's energy rule:
// 100 ms blocks from the first sample, each block's level placed between a
// floor (the quietest block heard so far, at most -60 dB) and full scale;
// above the threshold a block holds voice. Measured as the audio arrives,
// it gives the same answer as measuring the finished audio.

#include <cstddef>
#include <span>

namespace engine {

class VoiceActivity {
public:
    static constexpr std::size_t kBlock = 1600; // 100 ms

    explicit VoiceActivity(float threshold) : m_threshold(threshold) {}

    // Measures the blocks up to sample `to` (a partial last block only when
    // the audio ends there); `samples` holds the audio from sample `first`.
    void measure(std::span<const float> samples, std::size_t first, std::size_t to);

    std::size_t measured() const { return m_measured; }
    // End of the last block that held voice; 0 when none did.
    std::size_t voiceEnd() const { return m_voiceEnd; }

    // The end of the last voiced block of a whole input.
    static std::size_t voiceEndOf(std::span<const float> samples, float threshold);
    // Where a finished input is cut when quiet after its voice is left out:
    // `keepSeconds` after the last voiced block, or the input's end.
    static std::size_t cutAfterVoice(std::size_t voiceEnd, std::size_t total, double keepSeconds);

private:
    float m_threshold;
    float m_quietestDb = 0;
    std::size_t m_measured = 0;
    std::size_t m_voiceEnd = 0;
};

} // namespace engine
