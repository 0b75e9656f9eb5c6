#include "ModelFile.h"

#include "Kernels.h"
#include "EngineError.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>

namespace engine {

namespace {

constexpr std::uint32_t kMinBinaryVersion = 4;
constexpr std::uint32_t kMaxBinaryVersion = 6;
constexpr std::uint32_t kMaxSpecRevision = 3;
constexpr std::uint32_t kMaxRank = 8;
constexpr std::size_t kMaxNameLength = 4096;

enum DType : std::uint8_t { f32 = 0, i8 = 1, i16 = 2, i32 = 3, f16 = 4, bf16 = 5 };

std::size_t dtypeSize(std::uint8_t t)
{
    switch (t) {
    case f32: case i32: return 4;
    case i16: case f16: case bf16: return 2;
    case i8: return 1;
    default: return 0;
    }
}

// Sequential reader that knows how many bytes are left, so no count read from
// the file can make us allocate more than the file could hold.
class Reader {
public:
    Reader(const std::filesystem::path &p) : m_name(p.string())
    {
        std::error_code ec;
        if (!std::filesystem::exists(p, ec))
            throw EngineError(EngineError::Kind::missingFile, m_name, "file not found");
        const auto size = std::filesystem::file_size(p, ec);
        m_in.open(p, std::ios::binary);
        if (ec || !m_in)
            throw EngineError(EngineError::Kind::unreadableFile, m_name, "cannot open file");
        m_left = size;
    }

    [[noreturn]] void fail(const std::string &what) const
    {
        throw EngineError(EngineError::Kind::badFormat, m_name, what);
    }

    void bytes(void *out, std::size_t n, const char *what)
    {
        if (n > m_left)
            fail(std::string("truncated file (") + what + ")");
        m_in.read(static_cast<char *>(out), std::streamsize(n));
        if (!m_in)
            throw EngineError(EngineError::Kind::unreadableFile, m_name, "read error");
        m_left -= n;
    }
    template <typename T> T value(const char *what)
    {
        unsigned char b[sizeof(T)];
        bytes(b, sizeof(T), what);
        T v = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            v |= T(b[i]) << (8 * i);
        return v;
    }
    std::string string(const char *what)
    {
        const auto len = value<std::uint16_t>(what);
        if (len == 0 || len > kMaxNameLength)
            fail(std::string("bad string length in ") + what);
        std::string s(len, '\0');
        bytes(s.data(), len, what);
        if (s.back() != '\0')
            fail(std::string("unterminated string in ") + what);
        s.pop_back();
        return s;
    }
    std::uint64_t left() const { return m_left; }
    const std::string &name() const { return m_name; }

private:
    std::string m_name;
    std::ifstream m_in;
    std::uint64_t m_left = 0;
};

} // namespace

ModelFile ModelFile::read(const std::filesystem::path &file)
{
    Reader r(file);
    ModelFile m;
    m.path = file.string();
    m.binaryVersion = r.value<std::uint32_t>("version");
    if (m.binaryVersion < kMinBinaryVersion || m.binaryVersion > kMaxBinaryVersion)
        throw EngineError(EngineError::Kind::unsupportedModel, r.name(),
                          "unsupported model.bin version " + std::to_string(m.binaryVersion));
    const auto spec = r.string("spec name");
    if (spec != "WhisperSpec")
        throw EngineError(EngineError::Kind::unsupportedModel, r.name(), "not a Whisper model (" + spec + ")");
    m.specRevision = r.value<std::uint32_t>("spec revision");
    if (m.specRevision > kMaxSpecRevision)
        throw EngineError(EngineError::Kind::unsupportedModel, r.name(),
                          "unsupported spec revision " + std::to_string(m.specRevision));
    const auto count = r.value<std::uint32_t>("variable count");
    // A variable takes at least 2+1 (name) + 1 (rank) + 1 (type) + 4 (size) bytes.
    if (count > r.left() / 9)
        r.fail("variable count " + std::to_string(count) + " exceeds the file size");

    // int8 weights wait here until their scales have been read.
    struct Quantized {
        std::vector<std::uint32_t> dims;
        std::vector<std::int8_t> q;
    };
    std::unordered_map<std::string, Quantized> quantized;
    std::vector<char> raw;

    for (std::uint32_t v = 0; v < count; ++v) {
        auto name = r.string("variable name");
        const auto rank = r.value<std::uint8_t>("rank");
        if (rank > kMaxRank)
            r.fail("variable " + name + " has rank " + std::to_string(rank));
        std::vector<std::uint32_t> dims(rank);
        std::uint64_t elements = 1;
        for (auto &d : dims) {
            d = r.value<std::uint32_t>("dimensions");
            if (d != 0 && elements > std::numeric_limits<std::uint32_t>::max() / d)
                r.fail("variable " + name + " is too large");
            elements *= d;
        }
        const auto type = r.value<std::uint8_t>("data type");
        const auto width = dtypeSize(type);
        if (width == 0)
            r.fail("variable " + name + " has unknown data type " + std::to_string(type));
        const auto byteCount = r.value<std::uint32_t>("byte count");
        if (std::uint64_t(byteCount) != elements * width)
            r.fail("variable " + name + " has " + std::to_string(byteCount) + " bytes for " +
                   std::to_string(elements) + " elements");
        if (byteCount > r.left())
            r.fail("truncated file (data of " + name + ")");
        raw.resize(byteCount);
        r.bytes(raw.data(), byteCount, "variable data");

        if (rank == 0) {
            std::int64_t value = 0;
            switch (type) {
            case i8: value = std::int8_t(raw[0]); break;
            case i16: { std::int16_t x; std::memcpy(&x, raw.data(), 2); value = x; break; }
            case i32: { std::int32_t x; std::memcpy(&x, raw.data(), 4); value = x; break; }
            case f32: {
                float x;
                std::memcpy(&x, raw.data(), 4);
                // Attributes are small counts; anything else is a damaged file
                // (and NaN or a huge value has no integer to convert to).
                if (!std::isfinite(x) || x < float(std::numeric_limits<std::int32_t>::min()) ||
                    x >= 2147483648.0f)
                    r.fail("attribute " + name + " is not an integer in range");
                value = std::int64_t(x);
                break;
            }
            default: break;
            }
            m.m_attributes[name] = value;
            continue;
        }
        if (type == i8) {
            Quantized qz{dims, std::vector<std::int8_t>(elements)};
            if (elements > 0)
                std::memcpy(qz.q.data(), raw.data(), elements);
            quantized[name] = std::move(qz);
            continue;
        }
        Tensor t;
        t.dims = std::move(dims);
        if (type == f16) { // kept as stored; Tensor::expand() converts on demand
            t.half.resize(elements);
            if (elements > 0)
                std::memcpy(t.half.data(), raw.data(), byteCount);
            m.m_tensors[std::move(name)] = std::move(t);
            continue;
        }
        t.data.resize(elements);
        for (std::uint64_t i = 0; i < elements; ++i) {
            const char *p = raw.data() + i * width;
            switch (type) {
            case f32: std::memcpy(&t.data[i], p, 4); break;
            case bf16: {
                std::uint16_t h;
                std::memcpy(&h, p, 2);
                const std::uint32_t bits = std::uint32_t(h) << 16;
                std::memcpy(&t.data[i], &bits, 4);
                break;
            }
            case i16: { std::int16_t x; std::memcpy(&x, p, 2); t.data[i] = x; break; }
            case i32: { std::int32_t x; std::memcpy(&x, p, 4); t.data[i] = float(x); break; }
            default: break;
            }
        }
        m.m_tensors[std::move(name)] = std::move(t);
    }
    raw.clear();
    raw.shrink_to_fit();

    if (r.left() >= 4) {
        const auto aliasCount = r.value<std::uint32_t>("alias count");
        if (aliasCount > r.left() / 4)
            r.fail("alias count " + std::to_string(aliasCount) + " exceeds the file size");
        for (std::uint32_t a = 0; a < aliasCount; ++a) {
            auto alias = r.string("alias");
            auto target = r.string("alias target");
            m.m_aliases[alias] = target;
            m.m_aliases[alias + "_scale"] = target + "_scale";
        }
    }

    // Dequantize: w = q / scale, one scale per output row (or one for all).
    for (auto &[name, qz] : quantized) {
        const auto scaleName = name + "_scale";
        auto it = m.m_tensors.find(scaleName);
        if (it == m.m_tensors.end())
            r.fail("int8 variable " + name + " has no " + scaleName);
        it->second.expand();
        const auto &scale = it->second.data;
        // Every row holds at least one value, so the per-row scales never
        // outnumber the bytes read (rows × columns = the stored values).
        const std::size_t rows = qz.dims[0];
        if (rows == 0 || qz.q.size() % rows != 0 || qz.q.size() / rows == 0)
            r.fail("int8 variable " + name + " has " + std::to_string(rows) + " rows for " +
                   std::to_string(qz.q.size()) + " values");
        if (scale.size() != rows && scale.size() != 1)
            r.fail(scaleName + " has " + std::to_string(scale.size()) + " values for " + std::to_string(rows) + " rows");
        Tensor t;
        t.dims = qz.dims;
        t.rowScale.resize(rows);
        for (std::size_t row = 0; row < rows; ++row) {
            const float s = scale.size() == 1 ? scale[0] : scale[row];
            if (!(s != 0.0f) || s != s)
                r.fail(scaleName + " holds a zero or invalid scale");
            t.rowScale[row] = 1.0f / s;
        }
        t.q8 = std::move(qz.q);
        m.m_tensors[name] = std::move(t);
    }
    return m;
}

void Tensor::expand()
{
    if (!half.empty()) {
        data.resize(half.size());
        kernels::halfToFloat(half.data(), data.data(), half.size());
        half = {};
    } else if (!q8.empty()) {
        data.resize(q8.size());
        const std::size_t cols = rowScale.empty() ? 0 : q8.size() / rowScale.size();
        for (std::size_t row = 0; row < rowScale.size(); ++row)
            kernels::int8ToFloat(q8.data() + row * cols, rowScale[row], data.data() + row * cols, cols);
        q8 = {};
        rowScale = {};
    }
}

std::string ModelFile::resolve(const std::string &name) const
{
    std::string n = name;
    for (int hops = 0; hops < 8; ++hops) { // aliases never chain far; bounded against cycles
        auto it = m_aliases.find(n);
        if (it == m_aliases.end())
            break;
        n = it->second;
    }
    return n;
}

bool ModelFile::has(const std::string &name) const { return m_tensors.count(resolve(name)) > 0; }

const Tensor &ModelFile::tensor(const std::string &name) const
{
    auto it = m_tensors.find(resolve(name));
    if (it == m_tensors.end())
        throw EngineError(EngineError::Kind::badFormat, path, "missing variable " + name);
    return it->second;
}

Tensor ModelFile::take(const std::string &name)
{
    auto it = m_tensors.find(resolve(name));
    if (it == m_tensors.end())
        throw EngineError(EngineError::Kind::badFormat, path, "missing variable " + name);
    Tensor t = std::move(it->second);
    m_tensors.erase(it);
    return t;
}

std::string ModelFile::target(const std::string &name) const { return resolve(name); }

std::int64_t ModelFile::attribute(const std::string &name, std::int64_t fallback) const
{
    auto it = m_attributes.find(name);
    return it == m_attributes.end() ? fallback : it->second;
}

} // namespace engine
