#pragma once

// WAV input for the speech engine: any common RIFF WAVE file to 16 kHz mono.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace engine {

// Reads a RIFF WAVE file (PCM 8/16/24/32-bit or IEEE float 32/64, any channel
// count and rate) as 16 kHz mono float samples in [-1, 1].
// Throws EngineError{invalidAudio} (or missingFile) on anything else.
std::vector<float> readWav(const std::filesystem::path &file);

// The same, from bytes already in memory; `name` is used in errors.
std::vector<float> decodeWav(std::span<const std::uint8_t> bytes, const std::string &name);

} // namespace engine
