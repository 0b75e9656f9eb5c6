// model.bin is indexed when it is read and each tensor's bytes are read when
// the tensor is taken: the values come out right for every stored type, a file
// changed after it was indexed fails clearly, and loading a model holds no
// more than one tensor of the file beside the weights built.

#include <gtest/gtest.h>

#include "EngineError.h"
#include "Model.h"
#include "ModelFile.h"
#include "SyntheticModel.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

using engine::EngineError;
using engine::ModelFile;
using enginetest::ModelBin;
using enginetest::SyntheticModel;
using enginetest::Variable;
namespace fs = std::filesystem;

namespace {

template <typename T> Variable stored(const std::string &name, std::vector<std::uint32_t> dims, std::uint8_t dtype,
                                      const std::vector<T> &values)
{
    Variable v{name, std::move(dims), dtype, std::vector<std::uint8_t>(values.size() * sizeof(T))};
    std::memcpy(v.bytes.data(), values.data(), v.bytes.size());
    return v;
}

void writeBin(const fs::path &path, const ModelBin &m)
{
    const auto bytes = m.serialize();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

struct Expected {
    const char *name;
    std::vector<std::uint32_t> dims;
    std::vector<float> values;
};

// One tensor of every stored type, attributes between them (so every data
// offset differs from where a packed layout would put it), an int8 matrix
// with its row scales and an alias.
ModelBin everyType()
{
    ModelBin m;
    m.variables.push_back(SyntheticModel::attr32("first/attribute", std::int32_t(3), 3));
    m.variables.push_back(stored<float>("a/f32", {2}, 0, {1.5f, -2.0f}));
    m.variables.push_back(stored<std::uint16_t>("a/f16", {3}, 4,
                                                {enginetest::toHalf(0.5f), enginetest::toHalf(-1.0f),
                                                 enginetest::toHalf(2.0f)}));
    m.variables.push_back(SyntheticModel::attr32("second/attribute", 4.0f, 0));
    m.variables.push_back(stored<std::uint16_t>("a/bf16", {2}, 5, {0x3f80, 0xc000}));
    m.variables.push_back(stored<std::int16_t>("a/i16", {2}, 2, {7, -3}));
    m.variables.push_back(stored<std::int32_t>("a/i32", {1, 2}, 3, {100000, -5}));
    m.variables.push_back(stored<std::int8_t>("q/weight", {2, 2}, 1, {8, -4, 1, 2}));
    m.variables.push_back(stored<float>("q/weight_scale", {2}, 0, {4.0f, 0.5f}));
    m.aliases.push_back({"tied/weight", "a/f16"});
    return m;
}

const std::vector<Expected> &everyTypeValues()
{
    static const std::vector<Expected> expected = {
        {"a/f32", {2}, {1.5f, -2.0f}},
        {"a/f16", {3}, {0.5f, -1.0f, 2.0f}},
        {"a/bf16", {2}, {1.0f, -2.0f}},
        {"a/i16", {2}, {7.0f, -3.0f}},
        {"a/i32", {1, 2}, {100000.0f, -5.0f}},
        {"q/weight", {2, 2}, {2.0f, -1.0f, 2.0f, 4.0f}},
        {"q/weight_scale", {2}, {4.0f, 0.5f}},
    };
    return expected;
}

std::vector<float> values(engine::Tensor t)
{
    t.expand();
    return t.data;
}

class ModelFileTest : public ::testing::Test {
protected:
    fs::path file() const { return fs::path(dir.path().toStdString()) / "model.bin"; }
    QTemporaryDir dir;
};

} // namespace

TEST_F(ModelFileTest, TakenTensorsHoldTheStoredValuesOfEveryType)
{
    writeBin(file(), everyType());
    ModelFile f = ModelFile::read(file());
    EXPECT_EQ(f.attribute("first/attribute", 0), 3);
    EXPECT_EQ(f.attribute("second/attribute", 0), 4);
    std::vector<std::string> names;
    for (const auto &e : everyTypeValues())
        names.push_back(e.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(f.names(), names);

    // The alias reads its target's data; tensor() and a later take() agree.
    EXPECT_EQ(f.dims("tied/weight"), std::vector<std::uint32_t>{3});
    EXPECT_EQ(values(f.tensor("tied/weight")), everyTypeValues()[1].values);
    for (const auto &e : everyTypeValues()) {
        SCOPED_TRACE(e.name);
        engine::Tensor t = f.take(e.name);
        EXPECT_EQ(t.dims, e.dims);
        EXPECT_EQ(values(std::move(t)), e.values);
        EXPECT_FALSE(f.has(e.name));
    }
    // Taken once: a second take through the alias finds nothing.
    try {
        f.take("tied/weight");
        FAIL() << "taken twice";
    } catch (const EngineError &e) {
        EXPECT_EQ(e.kind, EngineError::Kind::badFormat);
        EXPECT_NE(std::string(e.what()).find("missing variable tied/weight"), std::string::npos) << e.what();
    }
}

TEST_F(ModelFileTest, FileChangedAfterReadFailsWhenATensorIsRead)
{
    struct Case {
        const char *name;
        std::function<void(const fs::path &)> change;
    };
    const std::vector<Case> cases = {
        {"cut short inside the tensor data", [](const fs::path &p) { fs::resize_file(p, fs::file_size(p) / 2); }},
        {"cut to nothing", [](const fs::path &p) { fs::resize_file(p, 0); }},
        {"grown", [](const fs::path &p) { std::ofstream(p, std::ios::binary | std::ios::app) << "more"; }},
        // Same size, other values: told apart by the modification time (set
        // ahead, so a coarse file-system clock cannot hide the rewrite).
        {"rewritten in place",
         [](const fs::path &p) {
             const auto before = fs::last_write_time(p);
             ModelBin m = everyType();
             m.find("a/f32")->bytes.assign(8, 0x7f);
             m.find("q/weight")->bytes.assign(4, 0x7f);
             writeBin(p, m);
             fs::last_write_time(p, before + std::chrono::seconds(2));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeBin(file(), everyType());
        ModelFile f = ModelFile::read(file());
        c.change(file());
        for (const char *name : {"a/f32", "q/weight"}) {
            for (bool take : {false, true}) {
                try {
                    if (take)
                        f.take(name);
                    else
                        f.tensor(name);
                    ADD_FAILURE() << name << " read from a changed file";
                } catch (const EngineError &e) {
                    const std::string what = e.what();
                    EXPECT_EQ(e.kind, EngineError::Kind::badFormat) << what;
                    EXPECT_NE(what.find("model.bin"), std::string::npos) << what;
                    EXPECT_NE(what.find("changed"), std::string::npos) << what;
                    EXPECT_NE(what.find(name), std::string::npos) << what;
                }
            }
            EXPECT_TRUE(f.has(name)); // a failed take leaves the tensor in place
        }
    }
}

TEST_F(ModelFileTest, FileReplacedAfterReadKeepsTheIndexedValues)
{
    // A new file renamed over the old one (as a download would) leaves the
    // opened one readable: the values are the ones the index describes.
    writeBin(file(), everyType());
    ModelFile f = ModelFile::read(file());
    ModelBin other = everyType();
    other.variables.erase(other.variables.begin()); // every offset moves
    other.find("a/f32")->bytes.assign(8, 0x7f);
    const auto replacement = file().string() + ".new";
    writeBin(replacement, other);
    fs::rename(replacement, file());
    for (const auto &e : everyTypeValues()) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(values(f.take(e.name)), e.values);
    }
}

TEST_F(ModelFileTest, LoadHoldsAtMostOneTensorOfTheFile)
{
    const fs::path folder = fs::path(dir.path().toStdString()) / "model";
    SyntheticModel::write(folder);
    SyntheticModel s;
    const ModelBin m = s.build();
    std::size_t largest = 0, total = 0;
    for (const auto &v : m.variables) {
        largest = std::max(largest, v.bytes.size());
        total += v.bytes.size();
    }
    ASSERT_GT(total, 2 * largest); // a file read up front would show
    for (auto compute : {engine::ComputeType::int8, engine::ComputeType::float32, engine::ComputeType::float16,
                         engine::ComputeType::bfloat16, engine::ComputeType::int8Decoder}) {
        SCOPED_TRACE(engine::computeTypeName(compute));
        const std::size_t before = ModelFile::heldBytes();
        ModelFile::resetPeakHeldBytes();
        const auto model = engine::Model::load(folder, compute);
        EXPECT_LE(ModelFile::peakHeldBytes() - before, largest);
        EXPECT_EQ(ModelFile::heldBytes(), before); // nothing left once the model is built
    }
}
