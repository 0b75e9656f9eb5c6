#include "VoiceActivity.h"

#include "StreamTranscriber.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {
// Below this a block counts as silence whatever the microphone's own floor.
constexpr float kFloorCeilingDb = -60.0f;
} // namespace

void VoiceActivity::measure(std::span<const float> samples, std::size_t first, std::size_t to)
{
    while (m_measured < to) {
        const std::size_t count = std::min(kBlock, to - m_measured);
        const float *block = samples.data() + (m_measured - first);
        m_quietestDb = std::min(m_quietestDb, StreamTranscriber::levelDb(block, count));
        const float energy = StreamTranscriber::relativeEnergy(block, count, std::min(m_quietestDb, kFloorCeilingDb));
        m_measured += count;
        if (energy > m_threshold)
            m_voiceEnd = m_measured;
    }
}

std::size_t VoiceActivity::voiceEndOf(std::span<const float> samples, float threshold)
{
    VoiceActivity voice(threshold);
    voice.measure(samples, 0, samples.size());
    return voice.voiceEnd();
}

std::size_t VoiceActivity::cutAfterVoice(std::size_t voiceEnd, std::size_t total, double keepSeconds)
{
    const std::size_t keep = std::size_t(std::llround(std::max(0.0, keepSeconds) * 16000.0));
    return std::min(total, voiceEnd + keep);
}

} // namespace engine
