#include "Tokenizer.h"

#include "EngineError.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace engine {

namespace {

// The byte-level alphabet: printable bytes stand for themselves, the others
// (controls, space, ...) were moved to code points from U+0100 on.
const std::array<int, 512> &codePointToByte()
{
    static const std::array<int, 512> table = [] {
        std::array<int, 512> t{};
        t.fill(-1);
        bool direct[256] = {};
        for (int b = '!'; b <= '~'; ++b) direct[b] = true;
        for (int b = 0xA1; b <= 0xAC; ++b) direct[b] = true;
        for (int b = 0xAE; b <= 0xFF; ++b) direct[b] = true;
        int next = 256;
        for (int b = 0; b < 256; ++b) {
            if (direct[b])
                t[b] = b;
            else
                t[next++] = b;
        }
        return t;
    }();
    return table;
}

std::string readFile(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        throw EngineError(EngineError::Kind::unreadableFile, p.string(), "cannot open file");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

std::string Tokenizer::tokenBytes(const std::string &token)
{
    const auto &map = codePointToByte();
    std::string out;
    for (std::size_t i = 0; i < token.size();) {
        const unsigned char c = token[i];
        int cp = -1, len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < token.size()) {
            cp = ((c & 0x1F) << 6) | (token[i + 1] & 0x3F);
            len = 2;
        }
        if (cp >= 0 && cp < 512 && map[cp] >= 0)
            out += char(map[cp]);
        else // not part of the byte alphabet: keep as it is
            out.append(token, i, len);
        i += len;
    }
    return out;
}

Tokenizer Tokenizer::fromTokens(std::vector<std::string> tokens, const std::string &source)
{
    Tokenizer t;
    t.m_tokens = std::move(tokens);
    t.index(source);
    return t;
}

Tokenizer Tokenizer::load(const std::filesystem::path &folder, int modelVocab)
{
    std::vector<std::string> tokens;
    std::string source;
    std::error_code ec;
    if (const auto txt = folder / "vocabulary.txt"; std::filesystem::exists(txt, ec)) {
        source = txt.string();
        std::istringstream in(readFile(txt));
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            tokens.push_back(std::move(line));
        }
    } else if (const auto js = folder / "vocabulary.json"; std::filesystem::exists(js, ec)) {
        source = js.string();
        try {
            auto j = nlohmann::json::parse(readFile(js));
            if (!j.is_array())
                throw EngineError(EngineError::Kind::badFormat, source, "not a JSON array of tokens");
            for (auto &v : j)
                tokens.push_back(v.get<std::string>());
        } catch (const nlohmann::json::exception &e) {
            throw EngineError(EngineError::Kind::badFormat, source, std::string("bad JSON: ") + e.what());
        }
    } else if (const auto tj = folder / "tokenizer.json"; std::filesystem::exists(tj, ec)) {
        source = tj.string();
        try {
            auto j = nlohmann::json::parse(readFile(tj));
            // Ids are whole numbers in range; a fraction or a huge number has
            // no int to become.
            const auto tokenId = [&](const nlohmann::json &v) {
                if (!v.is_number_integer())
                    throw EngineError(EngineError::Kind::badFormat, source, "token id " + v.dump() + " is not an integer");
                const bool inRange = v.is_number_unsigned() ? v.get<std::uint64_t>() <= 1'000'000
                                                            : v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 1'000'000;
                if (!inRange)
                    throw EngineError(EngineError::Kind::badFormat, source, "token id " + v.dump() + " out of range");
                return int(v.get<std::int64_t>());
            };
            std::vector<std::pair<int, std::string>> entries;
            for (auto &[tok, id] : j.at("model").at("vocab").items())
                entries.emplace_back(tokenId(id), tok);
            if (j.contains("added_tokens"))
                for (auto &a : j["added_tokens"])
                    entries.emplace_back(tokenId(a.at("id")), a.at("content").get<std::string>());
            int maxId = -1;
            for (auto &[id, tok] : entries)
                maxId = std::max(maxId, id);
            tokens.assign(std::size_t(maxId + 1), std::string());
            for (auto &[id, tok] : entries)
                tokens[std::size_t(id)] = tok;
        } catch (const nlohmann::json::exception &e) {
            throw EngineError(EngineError::Kind::badFormat, source, std::string("bad JSON: ") + e.what());
        }
    } else {
        throw EngineError(EngineError::Kind::missingFile, (folder / "vocabulary.txt").string(),
                          "no vocabulary.txt, vocabulary.json or tokenizer.json in the model folder");
    }
    if (int(tokens.size()) > modelVocab)
        throw EngineError(EngineError::Kind::badFormat, source,
                          "vocabulary has " + std::to_string(tokens.size()) + " tokens, the model " +
                              std::to_string(modelVocab));
    Tokenizer t;
    t.m_tokens = std::move(tokens);
    // Timestamp tokens follow <|notimestamps|>; some vocabularies leave them out.
    const auto nt = std::find(t.m_tokens.begin(), t.m_tokens.end(), "<|notimestamps|>");
    if (nt != t.m_tokens.end() && int(t.m_tokens.size()) < modelVocab) {
        int i = int(t.m_tokens.size()) - int(nt - t.m_tokens.begin()) - 1;
        while (int(t.m_tokens.size()) < modelVocab) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "<|%.2f|>", i++ * 0.02);
            t.m_tokens.emplace_back(buf);
        }
    }
    if (int(t.m_tokens.size()) != modelVocab)
        throw EngineError(EngineError::Kind::badFormat, source,
                          "vocabulary has " + std::to_string(t.m_tokens.size()) + " tokens, the model " +
                              std::to_string(modelVocab));
    t.index(source);
    return t;
}

void Tokenizer::index(const std::string &source)
{
    m_ids.clear();
    for (int i = 0; i < int(m_tokens.size()); ++i)
        m_ids.emplace(m_tokens[std::size_t(i)], i);
    auto need = [&](const char *name) {
        auto v = id(name);
        if (!v)
            throw EngineError(EngineError::Kind::badFormat, source, std::string("vocabulary lacks ") + name);
        return *v;
    };
    eot = need("<|endoftext|>");
    sot = need("<|startoftranscript|>");
    translate = need("<|translate|>");
    transcribe = need("<|transcribe|>");
    sotLm = need("<|startoflm|>");
    sotPrev = need("<|startofprev|>");
    noTimestamps = need("<|notimestamps|>");
    if (auto ns = id("<|nospeech|>"))
        noSpeech = *ns;
    else
        noSpeech = need("<|nocaptions|>");
    timestampBegin = noTimestamps + 1;
    languageIds.clear();
    languageCodes.clear();
    for (int i = sot + 1; i < translate; ++i) {
        const auto &t = m_tokens[std::size_t(i)];
        if (t.size() > 4 && t.compare(0, 2, "<|") == 0 && t.compare(t.size() - 2, 2, "|>") == 0) {
            languageIds.push_back(i);
            languageCodes.push_back(t.substr(2, t.size() - 4));
        }
    }
    // English-only vocabularies end one token earlier.
    m_multilingual = m_tokens.size() >= 51865;
    // A multilingual prompt names a language; without language tokens there
    // is none to name.
    if (m_multilingual && languageIds.empty())
        throw EngineError(EngineError::Kind::badFormat, source,
                          "vocabulary of " + std::to_string(m_tokens.size()) + " tokens has no language tokens");
}

std::optional<int> Tokenizer::id(const std::string &token) const
{
    auto it = m_ids.find(token);
    if (it == m_ids.end())
        return std::nullopt;
    return it->second;
}

std::optional<int> Tokenizer::languageId(const std::string &code) const
{
    for (std::size_t i = 0; i < languageCodes.size(); ++i)
        if (languageCodes[i] == code)
            return languageIds[i];
    return std::nullopt;
}

std::string Tokenizer::decode(std::span<const int> tokens) const
{
    std::string bytes;
    for (int t : tokens)
        if (t >= 0 && t < eot && t < int(m_tokens.size()))
            bytes += tokenBytes(m_tokens[std::size_t(t)]);
    return sanitizeUtf8(bytes);
}

std::string Tokenizer::sanitizeUtf8(const std::string &bytes)
{
    // Keeps well-formed UTF-8 sequences; each byte of a broken or incomplete one
    // becomes U+FFFD, so the text is always valid UTF-8.
    std::string out;
    out.reserve(bytes.size());
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t n = bytes.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        int len = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) { len = 1; cp = c; }
        else if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if (ok) {
            static constexpr std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= kMin[len] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (ok) {
            out.append(bytes, i, std::size_t(len));
            i += std::size_t(len);
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

} // namespace engine
