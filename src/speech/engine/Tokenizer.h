#pragma once

// Whisper's byte-level BPE vocabulary: token strings, special token ids and
// decoding of token sequences back to UTF-8 text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

class Tokenizer {
public:
    // Reads vocabulary.txt, vocabulary.json or tokenizer.json from the folder
    // (first found) and pads the timestamp tokens up to `modelVocab` entries.
    // Throws EngineError.
    static Tokenizer load(const std::filesystem::path &folder, int modelVocab);
    // Builds a tokenizer from token strings (tests, tools).
    static Tokenizer fromTokens(std::vector<std::string> tokens, const std::string &source);

    // The bytes of the ordinary tokens (ids below end-of-text), joined; byte
    // sequences split across tokens come out whole once all parts are there.
    // Special and out-of-range ids are skipped.
    std::string decode(std::span<const int> tokens) const;
    // Bytes a single byte-level token string stands for.
    static std::string tokenBytes(const std::string &token);
    // Replaces every byte of an invalid or incomplete UTF-8 sequence by U+FFFD.
    static std::string sanitizeUtf8(const std::string &bytes);

    std::optional<int> id(const std::string &token) const;
    const std::string &token(int id) const { return m_tokens.at(std::size_t(id)); }
    int size() const { return int(m_tokens.size()); }

    int eot = -1, sot = -1, translate = -1, transcribe = -1, sotLm = -1, sotPrev = -1, noSpeech = -1,
        noTimestamps = -1, timestampBegin = -1;
    // Language tokens in vocabulary order and their codes ("en", "de", ...).
    std::vector<int> languageIds;
    std::vector<std::string> languageCodes;

    bool isMultilingual() const { return m_multilingual; }
    std::optional<int> languageId(const std::string &code) const;

private:
    void index(const std::string &source);

    std::vector<std::string> m_tokens;
    std::unordered_map<std::string, int> m_ids;
    bool m_multilingual = false;
};

} // namespace engine
