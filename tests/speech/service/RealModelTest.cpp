#include "FakeHub.h"
#include "ServiceSandbox.h"
#include "WhisperEngineLoader.h"
#include "WhisperService.h"
#include "WhisperServiceError.h"

#include <QDataStream>
#include <QDirIterator>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Captured before a sandbox moves HOME.
const QString kModelCache = [] {
    const QString cache = qEnvironmentVariable("WISPEL_MODEL_CACHE");
    return cache.isEmpty() ? qEnvironmentVariable("HOME") + QStringLiteral("/.cache/wispel/test-models") : cache;
}();

QString testModel(const QString &name)
{
    const QString folder = kModelCache + QLatin1Char('/') + name;
    if (!QFile::exists(folder + QStringLiteral("/.complete")))
        ADD_FAILURE() << "test model " << name.toStdString() << " missing: run scripts/fetch-models";
    return folder;
}

// Two seconds of digital silence, 16 kHz mono 16-bit.
void writeSilence(const QString &path)
{
    const quint32 samples = 32000;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    out << quint32(16) << quint16(1) << quint16(1) << quint32(16000) << quint32(32000) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    for (quint32 i = 0; i < samples; ++i)
        out << qint16(0);
}

// The size in a model's catalog name is what its download takes on disk:
// checked against the real folders of the two models fetched for tests
// (tiny.en, and base, the same size as base.en).
TEST(RealModelTest, CatalogNamesCarryTheDownloadedSize)
{
    static const QRegularExpression sizeInName(QStringLiteral("~([0-9.]+)(MB|GB)\\)"));
    const struct {
        const char *folder;
        WhisperModel::Case model;
    } cases[] = {{"tiny.en", WhisperModel::tinyEn}, {"base", WhisperModel::base}, {"base", WhisperModel::baseEn}};
    for (const auto &c : cases) {
        const WhisperModel model(c.model);
        SCOPED_TRACE(model.displayName().toStdString());
        qint64 bytes = 0;
        QDirIterator files(testModel(QString::fromLatin1(c.folder)), QDir::Files);
        while (files.hasNext())
            bytes += files.nextFileInfo().size();
        const QRegularExpressionMatch m = sizeInName.match(model.displayName());
        ASSERT_TRUE(m.hasMatch());
        const double named = m.captured(1).toDouble() * (m.captured(2) == QLatin1String("GB") ? 1e9 : 1e6);
        EXPECT_NEAR(named / double(bytes), 1.0, 0.03) << bytes << " bytes on disk";
    }
}

// Downloads tiny.en from the loopback hub, loads it with the real engine and
// transcribes a human recording, silence and a missing file.
TEST(RealModelTest, DownloadedTinyEnTranscribesSpeech)
{
    const QString source = testModel(QStringLiteral("tiny.en"));
    ServiceSandbox sandbox;
    FakeHub hub(QStringLiteral("Systran/faster-whisper-tiny.en"));
    hub.serveFolder(source);
    WhisperService service(std::make_shared<WhisperEngineLoader>());

    const auto loadError = runTask([&] { return service.loadModel(WhisperModel::tinyEn); }, 300000);
    ASSERT_FALSE(loadError) << loadError->text().toStdString();
    EXPECT_TRUE(service.isModelLoaded());
    const QString folder = ServiceSandbox::downloadedFolder(WhisperModel::tinyEn);
    EXPECT_EQ(readFile(folder + QStringLiteral("/model.bin")).size(), QFileInfo(source + QStringLiteral("/model.bin")).size());

    auto transcribe = [&](const QString &path, TranscriptionLanguage language) {
        const QUrl url = QUrl::fromLocalFile(path);
        return runTaskFor<QString>([&service, url, language] { return service.transcribe(url, language, false); },
                                   300000);
    };

    const auto [speech, speechError] =
        transcribe(QStringLiteral("/usr/share/sounds/alsa/Front_Center.wav"), TranscriptionLanguage::english);
    ASSERT_FALSE(speechError) << speechError->text().toStdString();
    EXPECT_TRUE(speech->contains(QStringLiteral("front"), Qt::CaseInsensitive)) << speech->toStdString();
    EXPECT_TRUE(speech->contains(QStringLiteral("center"), Qt::CaseInsensitive)) << speech->toStdString();
    EXPECT_EQ(*speech, speech->trimmed());
    EXPECT_FALSE(speech->contains(QStringLiteral("<|")));

    const QString silence = sandbox.path(QStringLiteral("rec")) + QStringLiteral("/silence.wav");
    writeSilence(silence);
    const auto [quiet, quietError] = transcribe(silence, TranscriptionLanguage::Auto);
    ASSERT_FALSE(quietError) << quietError->text().toStdString();
    EXPECT_FALSE(quiet->contains(QStringLiteral("<|")));

    const auto [none, missing] = transcribe(silence + QStringLiteral(".gone"), TranscriptionLanguage::english);
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, WhisperServiceError::audioFileNotFound());

    // A file that is not audio fails in the engine and keeps the model loaded.
    ServiceSandbox::write(silence, "not a wav file");
    const auto [bad, badError] = transcribe(silence, TranscriptionLanguage::english);
    ASSERT_TRUE(badError);
    EXPECT_EQ(badError->caseName(), QStringLiteral("transcriptionFailed"));
    EXPECT_TRUE(badError->description().startsWith(QStringLiteral("Transcription failed: ")));
    EXPECT_TRUE(service.isModelLoaded());
}

// A damaged model folder fails with the engine's own error and leaves no model.
TEST(RealModelTest, DamagedModelFailsWithTheEngineError)
{
    ServiceSandbox sandbox;
    const QString folder = ServiceSandbox::downloadedFolder(WhisperModel::base);
    ServiceSandbox::writeModelFolder(folder); // model.bin holds no weights
    WhisperService service(std::make_shared<WhisperEngineLoader>());

    const auto error = runTask([&] { return service.loadModel(WhisperModel::base); }, 120000);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), QStringLiteral("EngineError"));
    EXPECT_FALSE(error->description().isEmpty());
    EXPECT_FALSE(service.isModelLoaded());
}

} // namespace
