#include "SpeechSamples.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <cstring>

namespace {

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

const QString kAlsaSounds = QStringLiteral("/usr/share/sounds/alsa");

} // namespace

bool SpeechSamples::available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty();
}

QString SpeechSamples::render(const QString &phrase, const QString &folder, const QString &name, const QString &voice)
{
    const QString raw = QDir(folder).filePath(name + QStringLiteral(".espeak.wav"));
    const QString out = QDir(folder).filePath(name + QStringLiteral(".wav"));
    if (!run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), voice, QStringLiteral("-w"), raw, phrase}))
        return {};
    const bool converted = convert(raw, out);
    QFile::remove(raw);
    return converted ? out : QString();
}

bool SpeechSamples::convert(const QString &from, const QString &to, int sampleRate, int channels)
{
    return run(QStringLiteral("sox"), {from, QStringLiteral("-r"), QString::number(sampleRate), QStringLiteral("-c"),
                                       QString::number(channels), QStringLiteral("-b"), QStringLiteral("16"),
                                       QStringLiteral("-e"), QStringLiteral("signed-integer"), to});
}

QStringList SpeechSamples::alsaRecordings()
{
    QStringList paths;
    for (const QString &file : QDir(kAlsaSounds).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name))
        paths << QDir(kAlsaSounds).filePath(file);
    return paths;
}

QString SpeechSamples::alsaRecording(const QString &name)
{
    const QString path = QDir(kAlsaSounds).filePath(name + QStringLiteral(".wav"));
    return QFile::exists(path) ? path : QString();
}

std::optional<SpeechSamples::Pcm> SpeechSamples::readWav(const QString &path, QString *error)
{
    auto fail = [error](const QString &why) -> std::optional<Pcm> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    const QByteArray bytes = file.readAll();
    const auto *p = reinterpret_cast<const uchar *>(bytes.constData());
    if (bytes.size() < 12 || std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0)
        return fail(QStringLiteral("not a RIFF WAVE file"));
    Pcm pcm;
    pcm.fileSize = bytes.size();
    pcm.riffSize = qFromLittleEndian<quint32>(p + 4);
    if (qint64(pcm.riffSize) + 8 != pcm.fileSize)
        return fail(QStringLiteral("RIFF size %1 does not match the file size %2").arg(pcm.riffSize).arg(pcm.fileSize));

    bool haveFormat = false;
    qint64 at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(p + at + 4);
        const qint64 body = at + 8;
        if (body + qint64(size) > bytes.size())
            return fail(QStringLiteral("chunk '%1' runs past the end of the file").arg(QString::fromLatin1(id)));
        if (id == "fmt ") {
            if (size < 16)
                return fail(QStringLiteral("short fmt chunk"));
            pcm.format = qFromLittleEndian<quint16>(p + body);
            pcm.channels = qFromLittleEndian<quint16>(p + body + 2);
            pcm.sampleRate = int(qFromLittleEndian<quint32>(p + body + 4));
            pcm.bitsPerSample = qFromLittleEndian<quint16>(p + body + 14);
            haveFormat = true;
        } else if (id == "data") {
            if (!haveFormat)
                return fail(QStringLiteral("data before fmt"));
            pcm.dataSize = size;
            if (pcm.bitsPerSample == 16) {
                pcm.samples.resize(size / 2);
                for (std::size_t i = 0; i < pcm.samples.size(); ++i)
                    pcm.samples[i] = qFromLittleEndian<qint16>(p + body + 2 * qint64(i));
            }
            return pcm;
        }
        at = body + size + (size & 1);
    }
    return fail(QStringLiteral("no data chunk"));
}
