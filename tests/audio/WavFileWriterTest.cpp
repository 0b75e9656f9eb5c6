#include "FakeMicrophone.h"
#include "RecorderTestSupport.h"
#include "SpeechSamples.h"
#include "WavFileRecorder.h"
#include "WavFileWriter.h"

#include <QFile>
#include <QtEndian>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(WavFileWriter, HeaderIsPatchedToTheSamplesWrittenAndFileIsPrivate)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.wav"));
    std::vector<std::int16_t> samples(16000 + 7);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::int16_t(int(i % 2000) - 1000);
    {
        WavFileWriter writer;
        QString error;
        ASSERT_TRUE(writer.open(path, 16000, 1, &error)) << error.toStdString();
        EXPECT_EQ(modeOf(path), 0600);
        writer.append(samples.data(), 5000);
        writer.append(samples.data() + 5000, samples.size() - 5000);
        writer.finish();
        writer.finish(); // again: nothing changes
        writer.append(samples.data(), 10); // after finishing: dropped
    }
    QString why;
    const auto pcm = SpeechSamples::readWav(path, &why);
    ASSERT_TRUE(pcm) << why.toStdString();
    EXPECT_EQ(pcm->fileSize, std::int64_t(WavFileWriter::headerBytes + 2 * samples.size()));
    EXPECT_EQ(pcm->dataSize, 2 * samples.size());
    EXPECT_EQ(pcm->riffSize, 36 + 2 * samples.size());
    EXPECT_EQ(pcm->sampleRate, 16000);
    EXPECT_EQ(pcm->channels, 1);
    EXPECT_EQ(pcm->samples, samples);

    // Byte rate and block align, read straight from the header.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(44);
    EXPECT_EQ(qFromLittleEndian<quint32>(head.constData() + 28), 32000u);
    EXPECT_EQ(qFromLittleEndian<quint16>(head.constData() + 32), 2u);
}

TEST(WavFileWriter, NeverWritesThroughAnExistingFileOrLink)
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("existing.wav"));
    const QString target = dir.filePath(QStringLiteral("target"));
    const QString link = dir.filePath(QStringLiteral("link.wav"));
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    ASSERT_TRUE(QFile::link(target, link)); // dangling: open would create the target
    for (const QString &path : {existing, link}) {
        WavFileWriter writer;
        QString error;
        EXPECT_FALSE(writer.open(path, 16000, 1, &error)) << path.toStdString();
        EXPECT_EQ(error, QString::fromLocal8Bit(std::strerror(EEXIST)));
    }
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep"));
    EXPECT_FALSE(QFile::exists(target));
}

TEST(WavFileRecorder, RefusesFormatsItCannotWrite)
{
    QTemporaryDir dir;
    FakeMicrophone microphone;
    const RecordingFormat good = AudioRecorder::recordingFormat;
    const std::pair<const char *, RecordingFormat> changes[] = {
        {"no channels", {16000, 0}},
        {"nine channels", {16000, 9}},
        {"no sample rate", {0, 1}},
        {"sample rate too high", {384001, 1}},
    };
    int n = 0;
    for (const auto &[name, format] : changes) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QStringLiteral("r%1.wav").arg(n++));
        QString error;
        EXPECT_EQ(WavFileRecorder::create(QUrl::fromLocalFile(path), format, microphone, &error), nullptr);
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(QFile::exists(path));
    }
    QString error;
    auto recorder = WavFileRecorder::create(QUrl::fromLocalFile(dir.filePath(QStringLiteral("ok.wav"))), good,
                                            microphone, &error);
    EXPECT_NE(recorder, nullptr) << error.toStdString();
}

} // namespace
