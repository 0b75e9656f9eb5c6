#include "AudioRecorder.h"
#include "AudioRecorderError.h"
#include "PulseMicrophone.h"
#include "PulseServer.h"
#include "RecorderTestSupport.h"
#include "SpeechSamples.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtEndian>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

namespace {

using Samples = std::vector<std::int16_t>;

// Counts the access requests the recorder makes of the real microphone.
class CountingMicrophone : public PulseMicrophone {
public:
    std::atomic<int> requests{0};
    void requestAccess(std::function<void(bool)> completion) override
    {
        ++requests;
        PulseMicrophone::requestAccess(std::move(completion));
    }
};

// RMS per 10 ms frame.
std::vector<double> envelope(const Samples &s)
{
    std::vector<double> e;
    for (std::size_t at = 0; at + 160 <= s.size(); at += 160) {
        double sum = 0;
        for (std::size_t i = at; i < at + 160; ++i)
            sum += double(s[i]) * s[i];
        e.push_back(std::sqrt(sum / 160));
    }
    return e;
}

double pearson(const double *a, const double *b, std::size_t n)
{
    const double ma = std::accumulate(a, a + n, 0.0) / n;
    const double mb = std::accumulate(b, b + n, 0.0) / n;
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// Best sample-exact match of `piece` in `recorded` starting within 20 ms of
// `around`.
struct Match {
    long offset = -1; // samples into the recording
    double correlation = 0;
};

Match refine(const Samples &piece, const Samples &recorded, long around)
{
    Match best;
    const std::vector<double> p(piece.begin(), piece.end());
    const long last = long(recorded.size()) - long(piece.size());
    for (long offset = std::max(0L, around - 320); offset <= std::min(around + 320, last); ++offset) {
        const std::vector<double> r(recorded.begin() + offset, recorded.begin() + offset + long(piece.size()));
        const double c = pearson(p.data(), r.data(), p.size());
        if (c > best.correlation) {
            best.correlation = c;
            best.offset = offset;
        }
    }
    return best;
}

// Best match of `piece` starting at `from` or later: where its envelope fits
// best in the recording's envelope `re`, then refined sample by sample.
Match locate(const Samples &piece, const Samples &recorded, const std::vector<double> &re, long from)
{
    const auto pe = envelope(piece);
    long coarse = -1;
    double coarseScore = -2;
    for (long lag = std::max(0L, from) / 160; std::size_t(lag) + pe.size() <= re.size(); ++lag) {
        const double r = pearson(pe.data(), re.data() + lag, pe.size());
        if (r > coarseScore) {
            coarseScore = r;
            coarse = lag * 160;
        }
    }
    return coarse < 0 ? Match{} : refine(piece, recorded, coarse);
}

// How much of the played phrase the recording holds sample for sample. The
// phrase is cut into 200 ms pieces and every piece with speech in it is looked
// for after the previous one: a playback hiccup on a busy machine (a short gap
// that delays everything after it) spoils at most the piece it falls in,
// while a wrong rate or channel mix matches no piece at all.
struct PieceReport {
    int speechPieces = 0;
    int matched = 0;
    std::string detail; // correlation per piece, for the failure message
};

PieceReport matchPieces(const Samples &played, const Samples &recorded)
{
    const std::vector<double> recordedEnvelope = envelope(recorded);
    constexpr long kPiece = 3200;
    auto rms = [&](long at) {
        double sum = 0;
        for (long i = at; i < at + kPiece; ++i)
            sum += double(played[i]) * played[i];
        return std::sqrt(sum / kPiece);
    };
    double loudest = 0;
    for (long at = 0; at + kPiece <= long(played.size()); at += kPiece)
        loudest = std::max(loudest, rms(at));

    PieceReport report;
    long earliest = 0; // no piece sits before the one matched before it
    long shift = -1;   // where the recording has the phrase's start, once known
    for (long at = 0; at + kPiece <= long(played.size()); at += kPiece) {
        if (rms(at) < 0.2 * loudest)
            continue;
        ++report.speechPieces;
        const Samples piece(played.begin() + at, played.begin() + at + kPiece);
        // Where the previous pieces put it, else anywhere after them (a gap
        // delays what follows).
        Match m = shift < 0 ? Match{} : refine(piece, recorded, shift + at);
        if (m.correlation <= 0.9)
            m = locate(piece, recorded, recordedEnvelope, earliest);
        char line[48];
        std::snprintf(line, sizeof line, " %.2f@%ld", m.correlation, m.offset);
        report.detail += line;
        if (m.correlation > 0.9) {
            ++report.matched;
            earliest = m.offset + kPiece / 2;
            shift = m.offset - at;
        }
    }
    return report;
}

class AudioRecorderPulseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!PulseServer::available() || !SpeechSamples::available())
            GTEST_SKIP() << "pulseaudio, espeak-ng or sox is not installed (scripts/setup installs them)";
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath(QStringLiteral("runtime"))));
        QDir().mkpath(dir.filePath(QStringLiteral("runtime")));
    }

    void startServer(PulseServer::Options options = {})
    {
        server = std::make_unique<PulseServer>(options);
        QString error;
        ASSERT_TRUE(server->start(&error)) << error.toStdString();
    }

    std::unique_ptr<AudioRecorder> makeRecorder()
    {
        return std::make_unique<AudioRecorder>(AudioRecorder::Platform{microphone, [] { return RecordingFolder(); }});
    }

    static QString RecordingFolder() { return qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/wispel"); }

    Samples phrase(const QString &text, const QString &name)
    {
        const QString path = SpeechSamples::render(text, dir.path(), name);
        EXPECT_FALSE(path.isEmpty());
        return SpeechSamples::readWav(path)->samples;
    }

    static SpeechSamples::Pcm readRecording(const QUrl &url)
    {
        QString why;
        auto pcm = SpeechSamples::readWav(url.toLocalFile(), &why);
        EXPECT_TRUE(pcm) << why.toStdString();
        return pcm.value_or(SpeechSamples::Pcm{});
    }

    static void expectRecordingFormat(const SpeechSamples::Pcm &pcm)
    {
        EXPECT_EQ(pcm.format, 1);
        EXPECT_EQ(pcm.sampleRate, 16000);
        EXPECT_EQ(pcm.channels, 1);
        EXPECT_EQ(pcm.bitsPerSample, 16);
        EXPECT_EQ(pcm.fileSize, std::int64_t(44 + pcm.dataSize));
    }

    QTemporaryDir dir;
    std::shared_ptr<CountingMicrophone> microphone = std::make_shared<CountingMicrophone>();
    std::unique_ptr<PulseServer> server;
};

// The source delivers 48 kHz stereo (and, second round, 22.05 kHz mono); the
// file is 16 kHz mono and holds the phrase that was played, sample for sample
// (all but a piece or two of it, which a busy machine's playback may spoil).
TEST_F(AudioRecorderPulseTest, RecordingHoldsThePlayedSpeechWhateverTheSourceFormat)
{
    const PulseServer::Options sources[] = {{48000, 2, false}, {22050, 1, false}};
    const Samples played = phrase(QStringLiteral("Please record this sentence for the dictation test."), QStringLiteral("speech"));
    const QString wav = dir.filePath(QStringLiteral("speech.wav"));
    for (const auto &source : sources) {
        SCOPED_TRACE(::testing::Message() << source.sinkRate << " Hz x" << source.sinkChannels);
        startServer(source);
        auto recorder = makeRecorder();
        ASSERT_EQ(startAndWait(*recorder), std::nullopt);
        ASSERT_TRUE(server->play(wav));
        QTest::qWait(200);
        const QUrl url = *recorder->stopRecording();

        EXPECT_EQ(microphone->requests, 0) << "a running server with a source is authorized: no request";
        EXPECT_EQ(modeOf(url.toLocalFile()), 0600);
        EXPECT_EQ(modeOf(RecordingFolder()), 0700);
        const SpeechSamples::Pcm pcm = readRecording(url);
        expectRecordingFormat(pcm);
        const double playedSeconds = double(played.size()) / 16000;
        EXPECT_GE(pcm.seconds(), playedSeconds);
        EXPECT_LE(pcm.seconds(), playedSeconds + 3.0);
        const PieceReport pieces = matchPieces(played, pcm.samples);
        EXPECT_GE(pieces.speechPieces, 8);
        EXPECT_GE(pieces.matched, pieces.speechPieces * 4 / 5) << "correlation@offset per piece:" << pieces.detail;
        recorder->deleteRecording(url);
        EXPECT_FALSE(QFile::exists(url.toLocalFile()));
        server.reset();
    }
}

// Sound made right after startRecording returns is in the file from its first
// sample: a 100 ms burst fed through an already open playback stream.
TEST_F(AudioRecorderPulseTest, FirstHundredMillisecondsAfterStartAreRecorded)
{
    startServer();
    std::unique_ptr<QProcess> feed = server->openFeed();
    ASSERT_NE(feed, nullptr);
    Samples burst(1600);
    for (std::size_t i = 0; i < burst.size(); ++i)
        burst[i] = std::int16_t(12000 * std::sin(2 * M_PI * 440 * double(i) / 16000));
    const Samples silence(8000, 0);

    auto recorder = makeRecorder();
    ASSERT_EQ(startAndWait(*recorder), std::nullopt);
    feed->write(reinterpret_cast<const char *>(burst.data()), qint64(burst.size() * 2));
    feed->write(reinterpret_cast<const char *>(silence.data()), qint64(silence.size() * 2));
    feed->closeWriteChannel();
    ASSERT_TRUE(feed->waitForFinished(10000));
    QTest::qWait(100);
    const SpeechSamples::Pcm pcm = readRecording(*recorder->stopRecording());
    expectRecordingFormat(pcm);

    // Every 10 ms of the burst is in the file: a late start loses its
    // beginning. (A playback hiccup on a busy machine may split the burst or
    // smear its edges, never shorten it.)
    const auto e = envelope(pcm.samples);
    const auto loud = std::count_if(e.begin(), e.end(), [](double rms) { return rms > 3000.0; });
    EXPECT_GE(loud, 9) << "the beginning of the burst is missing";
}

TEST_F(AudioRecorderPulseTest, ServerVanishingMidRecordingLeavesAValidFileWithWhatWasCaptured)
{
    startServer();
    const Samples played = phrase(QStringLiteral("The server will go away in the middle of this long sentence."), QStringLiteral("long"));
    auto recorder = makeRecorder();
    ASSERT_EQ(startAndWait(*recorder), std::nullopt);
    QElapsedTimer recording;
    recording.start();
    ASSERT_TRUE(recorder->recordingURL().has_value());
    QFile partial(recorder->recordingURL()->toLocalFile());
    ASSERT_TRUE(partial.open(QIODevice::ReadOnly));
    std::unique_ptr<QProcess> player = server->startPlaying(dir.filePath(QStringLiteral("long.wav")));
    // The server goes away once the file holds some of the phrase, however
    // slowly a loaded machine starts the player.
    QByteArray written;
    qsizetype scanned = 44; // after the header
    const bool speechArrived = QTest::qWaitFor(
        [&] {
            written += partial.readAll();
            for (; scanned + 1 < written.size(); scanned += 2)
                if (std::abs(qFromLittleEndian<qint16>(written.constData() + scanned)) > 4000)
                    return true;
            return false;
        },
        15000);
    ASSERT_TRUE(speechArrived);
    QTest::qWait(300);
    server->kill();
    QTest::qWait(300);
    const std::optional<QUrl> url = recorder->stopRecording();
    const double elapsed = recording.elapsed() / 1000.0;
    ASSERT_TRUE(url.has_value());

    const SpeechSamples::Pcm pcm = readRecording(*url);
    expectRecordingFormat(pcm);
    EXPECT_GT(pcm.seconds(), 0.3);
    EXPECT_LT(pcm.seconds(), elapsed + 0.2); // nothing made up after the server went
    // What was captured is the start of the phrase.
    const auto recordedEnvelope = envelope(pcm.samples);
    EXPECT_GT(*std::max_element(recordedEnvelope.begin(), recordedEnvelope.end()), 500.0);
    player->kill();
    player->waitForFinished(2000);
}

// A server without a microphone records from the monitor of its output;
// dictation would take down what the speakers play, so that is no microphone.
TEST_F(AudioRecorderPulseTest, OutputMonitorIsNoMicrophone)
{
    PulseServer::Options onlyMonitor;
    onlyMonitor.microphone = false;
    startServer(onlyMonitor);
    EXPECT_EQ(microphone->authorizationStatus(), MicrophoneAuthorization::restricted);
    auto recorder = makeRecorder();
    const std::optional<AppError> error = startAndWait(*recorder);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(*error, AudioRecorderError::microphonePermissionDenied());
    EXPECT_EQ(microphone->requests, 1);
    EXPECT_EQ(recorder->recordingURL(), std::nullopt);
}

TEST_F(AudioRecorderPulseTest, NoServerIsReportedAsSuchNotAsAPermissionDenial)
{
    // Never there, and gone after it ran: both say the sound server is missing.
    for (const bool wasRunning : {false, true}) {
        SCOPED_TRACE(wasRunning ? "server killed" : "no server");
        if (wasRunning) {
            startServer();
            server->kill();
        } else {
            PulseServer::pointClientsNowhere(dir.path());
        }
        EXPECT_EQ(microphone->authorizationStatus(), MicrophoneAuthorization::restricted);
        EXPECT_FALSE(microphone->isSoundServerReachable());
        auto recorder = makeRecorder();
        microphone->requests = 0;
        QElapsedTimer clock;
        clock.start();
        const std::optional<AppError> error = startAndWait(*recorder);
        EXPECT_LT(clock.elapsed(), 15000);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(*error, AudioRecorderError::soundServerUnavailable());
        EXPECT_EQ(error->text(), QStringLiteral("soundServerUnavailable"));
        EXPECT_EQ(microphone->requests, 1);
        EXPECT_EQ(recorder->recordingURL(), std::nullopt);
        EXPECT_TRUE(QDir(RecordingFolder()).entryList(QDir::Files).isEmpty());
    }
}

} // namespace
