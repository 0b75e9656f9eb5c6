#include "ModelFile.h"

#include "Kernels.h"
#include "EngineError.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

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

// Sequential reader over the file's index that knows how many bytes are
// left, so no count read from the file can make us allocate more than the
// file could hold. Tensor data is skipped, not read.
class Reader {
public:
    explicit Reader(const ReadOnlyFile &file) : m_file(file), m_left(file.size()) {}

    [[noreturn]] void fail(const std::string &what) const
    {
        throw EngineError(EngineError::Kind::badFormat, m_file.name(), what);
    }

    void bytes(void *out, std::size_t n, const char *what)
    {
        if (n > m_left)
            fail(std::string("truncated file (") + what + ")");
        auto *dst = static_cast<char *>(out);
        while (n > 0) {
            if (m_at == m_filled) {
                m_bufferStart = m_position;
                m_at = 0;
                m_filled = m_file.readSome(m_position, m_buffer.data(),
                                           std::size_t(std::min<std::uint64_t>(m_buffer.size(), m_left)));
                if (m_filled == 0) // cut short while being read
                    fail(std::string("truncated file (") + what + ")");
            }
            const std::size_t part = std::min(n, m_filled - m_at);
            std::memcpy(dst, m_buffer.data() + m_at, part);
            dst += part;
            n -= part;
            m_at += part;
            m_position += part;
            m_left -= part;
        }
    }
    void skip(std::uint64_t n)
    {
        m_position += n;
        m_left -= n;
        if (m_position >= m_bufferStart + m_filled) {
            m_at = m_filled = 0;
        } else {
            m_at = std::size_t(m_position - m_bufferStart);
        }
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
    std::uint64_t position() const { return m_position; }
    const std::string &name() const { return m_file.name(); }

private:
    const ReadOnlyFile &m_file;
    std::uint64_t m_left = 0;
    std::uint64_t m_position = 0;
    std::array<char, 64 * 1024> m_buffer{};
    std::uint64_t m_bufferStart = 0;
    std::size_t m_at = 0;     // next byte in m_buffer
    std::size_t m_filled = 0; // bytes in m_buffer
};

std::atomic<std::size_t> heldNow{0};
std::atomic<std::size_t> heldPeak{0};

void addHeld(std::size_t n)
{
    const std::size_t now = heldNow.fetch_add(n) + n;
    std::size_t peak = heldPeak.load();
    while (now > peak && !heldPeak.compare_exchange_weak(peak, now)) {
    }
}

void removeHeld(std::size_t n) { heldNow.fetch_sub(n); }

} // namespace

ModelFile ModelFile::read(const std::filesystem::path &file)
{
    ModelFile m{ReadOnlyFile(file)};
    // The reader's buffer is large: keep it off the stack.
    auto reader = std::make_unique<Reader>(m.m_file);
    Reader &r = *reader;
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
    std::unordered_map<std::string, Entry> quantized;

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

        if (rank == 0) {
            unsigned char raw[4] = {};
            r.bytes(raw, byteCount, "variable data");
            std::int64_t value = 0;
            switch (type) {
            case i8: value = std::int8_t(raw[0]); break;
            case i16: { std::int16_t x; std::memcpy(&x, raw, 2); value = x; break; }
            case i32: { std::int32_t x; std::memcpy(&x, raw, 4); value = x; break; }
            case f32: {
                float x;
                std::memcpy(&x, raw, 4);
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
        Entry e{std::move(dims), type, r.position(), elements, {}};
        r.skip(byteCount);
        if (type == i8)
            quantized[std::move(name)] = std::move(e);
        else
            m.m_entries[std::move(name)] = std::move(e);
    }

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
    reader.reset();

    // Dequantize: w = q / scale, one scale per output row (or one for all).
    // The scales are read now (they are small); the int8 values when taken.
    for (auto &[name, e] : quantized) {
        const auto scaleName = name + "_scale";
        auto it = m.m_entries.find(scaleName);
        if (it == m.m_entries.end())
            throw EngineError(EngineError::Kind::badFormat, m.path, "int8 variable " + name + " has no " + scaleName);
        Tensor scaleTensor = m.load(scaleName, it->second);
        scaleTensor.expand();
        const auto &scale = scaleTensor.data;
        const auto fail = [&](const std::string &what) { return EngineError(EngineError::Kind::badFormat, m.path, what); };
        // Every row holds at least one value, so the per-row scales never
        // outnumber the bytes stored (rows × columns = the stored values).
        const std::size_t rows = e.dims[0];
        if (rows == 0 || e.elements % rows != 0 || e.elements / rows == 0)
            throw fail("int8 variable " + name + " has " + std::to_string(rows) + " rows for " +
                       std::to_string(e.elements) + " values");
        if (scale.size() != rows && scale.size() != 1)
            throw fail(scaleName + " has " + std::to_string(scale.size()) + " values for " + std::to_string(rows) +
                       " rows");
        e.rowScale.resize(rows);
        for (std::size_t row = 0; row < rows; ++row) {
            const float s = scale.size() == 1 ? scale[0] : scale[row];
            if (!(s != 0.0f) || s != s)
                throw fail(scaleName + " holds a zero or invalid scale");
            e.rowScale[row] = 1.0f / s;
        }
        const std::size_t scaleBytes = e.rowScale.size() * sizeof(float);
        m.m_entries[name] = std::move(e);
        m.m_heldBytes += scaleBytes;
        addHeld(scaleBytes);
    }
    return m;
}

ModelFile::ModelFile(ModelFile &&other) noexcept
    : binaryVersion(other.binaryVersion), specRevision(other.specRevision), path(std::move(other.path)),
      m_file(std::move(other.m_file)), m_entries(std::move(other.m_entries)), m_held(std::move(other.m_held)),
      m_heldBytes(std::exchange(other.m_heldBytes, 0)), m_attributes(std::move(other.m_attributes)),
      m_aliases(std::move(other.m_aliases))
{
    other.m_entries.clear();
    other.m_held.clear();
}

ModelFile &ModelFile::operator=(ModelFile &&other) noexcept
{
    if (this != &other) {
        removeHeld(m_heldBytes);
        binaryVersion = other.binaryVersion;
        specRevision = other.specRevision;
        path = std::move(other.path);
        m_file = std::move(other.m_file);
        m_entries = std::move(other.m_entries);
        m_held = std::move(other.m_held);
        m_heldBytes = std::exchange(other.m_heldBytes, 0);
        m_attributes = std::move(other.m_attributes);
        m_aliases = std::move(other.m_aliases);
        other.m_entries.clear();
        other.m_held.clear();
    }
    return *this;
}

ModelFile::~ModelFile() { removeHeld(m_heldBytes); }

std::size_t ModelFile::heldBytes() { return heldNow.load(); }
std::size_t ModelFile::peakHeldBytes() { return heldPeak.load(); }
void ModelFile::resetPeakHeldBytes() { heldPeak.store(heldNow.load()); }

Tensor ModelFile::load(const std::string &name, const Entry &e) const
{
    Tensor t;
    t.dims = e.dims;
    const std::size_t n = std::size_t(e.elements);
    if (n == 0)
        return t;
    const std::string what = "data of " + name;
    switch (e.type) {
    case f16: // kept as stored; Tensor::expand() converts on demand
        t.half.resize(n);
        m_file.readExactly(e.offset, t.half.data(), n * 2, what);
        break;
    case i8:
        t.q8.resize(n);
        m_file.readExactly(e.offset, t.q8.data(), n, what);
        t.rowScale = e.rowScale;
        break;
    case f32:
        t.data.resize(n);
        m_file.readExactly(e.offset, t.data.data(), n * 4, what);
        break;
    default: {
        const std::size_t width = dtypeSize(e.type);
        std::vector<char> raw(n * width);
        m_file.readExactly(e.offset, raw.data(), raw.size(), what);
        t.data.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const char *p = raw.data() + i * width;
            switch (e.type) {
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
        break;
    }
    }
    return t;
}

std::size_t Tensor::bytes() const
{
    return data.size() * sizeof(float) + half.size() * sizeof(std::uint16_t) + q8.size() +
           rowScale.size() * sizeof(float);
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

const ModelFile::Entry &ModelFile::entry(const std::string &name, std::string &resolved) const
{
    resolved = resolve(name);
    auto it = m_entries.find(resolved);
    if (it == m_entries.end())
        throw EngineError(EngineError::Kind::badFormat, path, "missing variable " + name);
    return it->second;
}

bool ModelFile::has(const std::string &name) const { return m_entries.count(resolve(name)) > 0; }

const std::vector<std::uint32_t> &ModelFile::dims(const std::string &name) const
{
    std::string resolved;
    return entry(name, resolved).dims;
}

const Tensor &ModelFile::tensor(const std::string &name) const
{
    std::string resolved;
    const Entry &e = entry(name, resolved);
    auto it = m_held.find(resolved);
    if (it == m_held.end()) {
        Tensor t = load(resolved, e);
        const std::size_t added = t.bytes() - e.rowScale.size() * sizeof(float); // the scales are counted already
        it = m_held.emplace(resolved, std::move(t)).first;
        m_heldBytes += added;
        addHeld(added);
    }
    return it->second;
}

Tensor ModelFile::take(const std::string &name)
{
    std::string resolved;
    const Entry &e = entry(name, resolved);
    // Held for this tensor: its row scales since read(), its data if tensor()
    // has read it.
    std::size_t released = e.rowScale.size() * sizeof(float);
    Tensor t;
    if (auto it = m_held.find(resolved); it != m_held.end()) {
        t = std::move(it->second);
        m_held.erase(it);
        released = t.bytes();
    } else {
        t = load(resolved, e);
    }
    m_heldBytes -= released;
    removeHeld(released);
    m_entries.erase(resolved);
    return t;
}

std::string ModelFile::target(const std::string &name) const { return resolve(name); }

std::vector<std::string> ModelFile::names() const
{
    std::vector<std::string> out;
    out.reserve(m_entries.size());
    for (const auto &entry : m_entries)
        out.push_back(entry.first);
    std::sort(out.begin(), out.end());
    return out;
}

std::int64_t ModelFile::attribute(const std::string &name, std::int64_t fallback) const
{
    auto it = m_attributes.find(name);
    return it == m_attributes.end() ? fallback : it->second;
}

} // namespace engine
