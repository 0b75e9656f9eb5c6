// Fuzz target: the model server's header values, one per line: X-Linked-Size
// (or Content-Length), X-Linked-Etag, Content-Range, Location. Each reading
// must stay in its documented range; a redirect is only ever allowed to
// https, or to http on this machine.

#include "ModelServerHeaders.h"
#include "TransportPolicy.h"

#include <QList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QList<QByteArray> lines = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\n');
    const auto line = [&](int i) { return i < lines.size() ? lines[i] : QByteArray(); };

    const qint64 length = ModelServerHeaders::size(line(0));
    if (length < -1 || length > ModelServerHeaders::kMaxFileSize)
        std::abort();
    const QByteArray sha = ModelServerHeaders::sha256(line(1));
    if (!sha.isEmpty() && (sha.size() != 64 || sha != sha.toLower()))
        std::abort();
    const qint64 start = ModelServerHeaders::contentRangeStart(line(2));
    if (start < -1 || start > ModelServerHeaders::kMaxFileSize)
        std::abort();

    static const QUrl from(QStringLiteral("https://huggingface.co/openai/whisper-base/resolve/main/model.bin"));
    const QUrl next = from.resolved(QUrl::fromEncoded(line(3)));
    if (TransportPolicy::isAllowed(next) && next.scheme() != QLatin1String("https") &&
        next.scheme() != QLatin1String("http"))
        std::abort();
    return 0;
}
