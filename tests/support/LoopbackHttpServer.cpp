#include "LoopbackHttpServer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <exception>

namespace {

constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
constexpr qint64 kChunkBytes = 64 * 1024;
constexpr qint64 kMaxQueuedBytes = 256 * 1024;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

bool hasHeader(const LoopbackHttpServer::Headers &headers, const QByteArray &name)
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Parses "bytes=N-" or "bytes=N-M"; false when the header is not a single
// byte range of that form (the server then ignores it, as HTTP allows).
bool parseRange(const QByteArray &value, qint64 &first, qint64 &last)
{
    const QByteArray v = value.trimmed();
    if (!v.startsWith("bytes="))
        return false;
    const QByteArray spec = v.mid(6).trimmed();
    if (spec.contains(','))
        return false;
    const qsizetype dash = spec.indexOf('-');
    if (dash <= 0)
        return false;
    bool ok = false;
    first = spec.left(dash).trimmed().toLongLong(&ok);
    if (!ok || first < 0)
        return false;
    const QByteArray tail = spec.mid(dash + 1).trimmed();
    if (tail.isEmpty()) {
        last = -1;
        return true;
    }
    last = tail.toLongLong(&ok);
    return ok && last >= first;
}

} // namespace

QByteArray LoopbackHttpServer::Request::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

LoopbackHttpServer::Response LoopbackHttpServer::Response::text(int status, const QByteArray &body,
                                                                const QByteArray &contentType)
{
    Response r;
    r.status = status;
    r.body = body;
    r.headers.append({QByteArray("Content-Type"), contentType});
    return r;
}

LoopbackHttpServer::Response LoopbackHttpServer::Response::redirect(const QByteArray &location, int status)
{
    Response r;
    r.status = status;
    r.headers.append({QByteArray("Location"), location});
    return r;
}

// One client connection: parses requests one after another (keep-alive) and
// streams each answer as the socket drains.
class LoopbackHttpServer::Connection : public QObject {
public:
    Connection(LoopbackHttpServer *server, QTcpSocket *socket)
        : QObject(server), m_server(server), m_socket(socket)
    {
        socket->setParent(this);
        m_timer.setSingleShot(true);
        connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { pump(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { finish(); });
        connect(socket, &QAbstractSocket::errorOccurred, this, [this] {
            if (m_socket->state() != QAbstractSocket::ConnectedState)
                finish();
        });
        connect(&m_timer, &QTimer::timeout, this, [this] { onTimer(); });
    }

    bool isStalled() const { return m_stalled; }

    void release()
    {
        if (!m_stalled)
            return;
        m_stalled = false;
        m_limit = -1;
        pump();
    }

    void cut()
    {
        m_stalled = false;
        closeGracefully();
    }

    void abort()
    {
        m_timer.stop();
        m_socket->abort();
        finish();
    }

private:
    enum class State { Idle, Delaying, Sending, Throttled, Closing };

    void onReadyRead()
    {
        m_in.append(m_socket->readAll());
        if (m_state == State::Idle)
            processNext();
    }

    void processNext()
    {
        if (m_state != State::Idle)
            return;
        const qsizetype end = m_in.indexOf("\r\n\r\n");
        if (end < 0) {
            if (m_in.size() > kMaxHeaderBytes)
                sendError(400);
            return;
        }
        const QList<QByteArray> lines = m_in.left(end).split('\n');
        Request request;
        const QList<QByteArray> parts = lines.value(0).trimmed().split(' ');
        if (parts.size() != 3 || !parts[2].startsWith("HTTP/1.")) {
            sendError(400);
            return;
        }
        request.method = parts[0];
        request.target = parts[1];
        const bool http10 = parts[2] == "HTTP/1.0";
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        qint64 contentLength = 0;
        const QByteArray lengthHeader = request.header("Content-Length");
        if (!lengthHeader.isEmpty()) {
            bool ok = false;
            contentLength = lengthHeader.toLongLong(&ok);
            if (!ok || contentLength < 0) {
                sendError(400);
                return;
            }
        }
        if (m_in.size() < end + 4 + contentLength)
            return; // the body is still arriving
        request.body = m_in.mid(end + 4, contentLength);
        m_in.remove(0, end + 4 + contentLength);

        const qsizetype q = request.target.indexOf('?');
        QByteArray rawPath = q >= 0 ? request.target.left(q) : request.target;
        request.query = q >= 0 ? request.target.mid(q + 1) : QByteArray();
        if (rawPath.startsWith("http://") || rawPath.startsWith("https://"))
            rawPath = QUrl::fromEncoded(rawPath).path(QUrl::FullyEncoded).toUtf8();
        request.path = QUrl::fromPercentEncoding(rawPath);

        const QByteArray connectionHeader = request.header("Connection").toLower();
        m_closeAfter = http10 ? !connectionHeader.contains("keep-alive") : connectionHeader.contains("close");

        QPointer<Connection> self(this);
        m_server->m_log.append(request);
        emit m_server->requestReceived(request);
        if (!self)
            return;
        Response response;
        try {
            response = m_server->answer(request);
        } catch (const std::exception &e) {
            response = Response::text(500, QByteArray("handler threw: ") + e.what());
        } catch (...) {
            response = Response::text(500, "handler threw");
        }
        prepare(request, response);
    }

    void prepare(const Request &request, Response response)
    {
        const bool head = request.method == "HEAD";
        const qint64 total = response.body.size();
        QByteArray body = response.body;
        Headers extra;
        if (response.status == 200 && response.ranges) {
            extra.append({QByteArray("Accept-Ranges"), QByteArray("bytes")});
            qint64 first = 0, last = -1;
            const QByteArray range = request.header("Range");
            if (!range.isEmpty() && parseRange(range, first, last)) {
                if (first >= total) {
                    response.status = 416;
                    extra = {{QByteArray("Content-Range"), "bytes */" + QByteArray::number(total)}};
                    body.clear();
                } else {
                    if (last < 0 || last >= total)
                        last = total - 1;
                    response.status = 206;
                    body = response.body.mid(first, last - first + 1);
                    extra.append(qMakePair(QByteArray("Content-Range"), "bytes " + QByteArray::number(first) + '-'
                                                       + QByteArray::number(last) + '/'
                                                       + QByteArray::number(total)));
                }
            }
        }
        if (response.close || !response.sendLength)
            m_closeAfter = true;

        QByteArray head_ = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
            + reasonPhrase(response.status) + "\r\n";
        for (const auto &h : std::as_const(response.headers)) {
            if (h.first.compare("Content-Length", Qt::CaseInsensitive) == 0
                || h.first.compare("Connection", Qt::CaseInsensitive) == 0)
                continue;
            head_ += h.first + ": " + h.second + "\r\n";
        }
        for (const auto &h : std::as_const(extra))
            if (!hasHeader(response.headers, h.first))
                head_ += h.first + ": " + h.second + "\r\n";
        if (response.sendLength)
            head_ += "Content-Length: "
                + QByteArray::number(response.announcedLength >= 0 ? response.announcedLength : body.size()) + "\r\n";
        head_ += m_closeAfter ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
        head_ += "\r\n";

        m_head = head_;
        m_body = head ? QByteArray() : body;
        m_pos = 0;
        m_cut = head ? -1 : response.cutAfter;
        m_limit = head ? -1 : response.stallAfter;
        m_chunk = response.chunkBytes > 0 ? response.chunkBytes : kChunkBytes;
        m_interval = response.chunkBytes > 0 ? qMax(0, response.chunkIntervalMs) : 0;
        m_stalled = false;
        m_endless = !head && response.endless && !body.isEmpty();

        if (response.delayMs > 0) {
            m_state = State::Delaying;
            m_timer.start(response.delayMs);
        } else {
            beginSending();
        }
    }

    void beginSending()
    {
        m_state = State::Sending;
        m_socket->write(m_head);
        m_head.clear();
        pump();
    }

    void onTimer()
    {
        if (m_state == State::Delaying) {
            beginSending();
        } else if (m_state == State::Throttled) {
            m_state = State::Sending;
            pump();
        }
    }

    void pump()
    {
        if (m_state != State::Sending || m_stalled)
            return;
        // m_pos counts body bytes sent; an endless body repeats m_body.
        const qint64 size = m_body.size();
        while (m_endless || m_pos < size) {
            if (m_cut >= 0 && m_pos >= m_cut) {
                closeGracefully();
                return;
            }
            if (m_limit >= 0 && m_pos >= m_limit) {
                m_stalled = true;
                return;
            }
            if (m_socket->bytesToWrite() >= kMaxQueuedBytes)
                return; // continue when bytesWritten fires
            const qint64 at = m_endless ? m_pos % size : m_pos;
            qint64 n = qMin<qint64>(m_chunk, size - at);
            if (m_cut >= 0)
                n = qMin(n, m_cut - m_pos);
            if (m_limit >= 0)
                n = qMin(n, m_limit - m_pos);
            m_socket->write(m_body.constData() + at, n);
            m_pos += n;
            if (m_interval > 0 && (m_endless || m_pos < size)) {
                m_state = State::Throttled;
                m_timer.start(m_interval);
                return;
            }
        }
        if (m_cut >= 0 && m_pos >= m_cut && m_cut < size) {
            closeGracefully();
            return;
        }
        // The answer is complete.
        m_body.clear();
        m_pos = 0;
        if (m_closeAfter) {
            closeGracefully();
            return;
        }
        m_state = State::Idle;
        if (!m_in.isEmpty())
            QTimer::singleShot(0, this, [this] { processNext(); });
    }

    void sendError(int status)
    {
        m_in.clear();
        m_closeAfter = true;
        Request none;
        prepare(none, Response::text(status, reasonPhrase(status)));
    }

    void closeGracefully()
    {
        m_state = State::Closing;
        m_timer.stop();
        m_socket->disconnectFromHost();
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            finish();
    }

    void finish()
    {
        if (m_finished)
            return;
        m_finished = true;
        m_state = State::Closing;
        m_timer.stop();
        deleteLater();
    }

    LoopbackHttpServer *m_server;
    QTcpSocket *m_socket;
    QTimer m_timer;
    QByteArray m_in;
    State m_state = State::Idle;
    QByteArray m_head;
    QByteArray m_body;
    qint64 m_pos = 0;
    qint64 m_cut = -1;
    qint64 m_limit = -1;
    qint64 m_chunk = kChunkBytes;
    int m_interval = 0;
    bool m_closeAfter = false;
    bool m_stalled = false;
    bool m_endless = false;
    bool m_finished = false;
};

LoopbackHttpServer::LoopbackHttpServer(QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this))
{
    m_fallback = [](const Request &) { return Response::text(404, "not found"); };
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::onNewConnection);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    stop();
}

bool LoopbackHttpServer::start(quint16 port)
{
    if (m_server->isListening())
        return true;
    return m_server->listen(QHostAddress::LocalHost, port);
}

void LoopbackHttpServer::stop()
{
    m_server->close();
    const auto connections = m_connections;
    m_connections.clear();
    for (const auto &c : connections)
        if (c) {
            c->abort();
            delete c.data();
        }
}

bool LoopbackHttpServer::isListening() const
{
    return m_server->isListening();
}

quint16 LoopbackHttpServer::port() const
{
    return m_server->serverPort();
}

QUrl LoopbackHttpServer::url(const QString &path) const
{
    QUrl u;
    u.setScheme(QStringLiteral("http"));
    u.setHost(QStringLiteral("127.0.0.1"));
    u.setPort(port());
    const qsizetype q = path.indexOf(QLatin1Char('?'));
    u.setPath(q >= 0 ? path.left(q) : path);
    if (q >= 0)
        u.setQuery(path.mid(q + 1));
    return u;
}

void LoopbackHttpServer::route(const QString &path, Handler handler)
{
    m_routes.insert(path, std::move(handler));
}

void LoopbackHttpServer::serveStatic(const QString &path, const QByteArray &body, const QByteArray &contentType)
{
    route(path, [body, contentType](const Request &) { return Response::text(200, body, contentType); });
}

void LoopbackHttpServer::redirect(const QString &path, const QByteArray &location, int status)
{
    route(path, [location, status](const Request &) { return Response::redirect(location, status); });
}

void LoopbackHttpServer::removeRoute(const QString &path)
{
    m_routes.remove(path);
}

void LoopbackHttpServer::setFallback(Handler handler)
{
    m_fallback = std::move(handler);
}

QList<LoopbackHttpServer::Request> LoopbackHttpServer::requestsFor(const QString &path) const
{
    QList<Request> out;
    for (const auto &r : m_log)
        if (r.path == path)
            out.append(r);
    return out;
}

int LoopbackHttpServer::requestCount(const QString &path) const
{
    int n = 0;
    for (const auto &r : m_log)
        if (r.path == path)
            ++n;
    return n;
}

int LoopbackHttpServer::openConnections() const
{
    int n = 0;
    for (const auto &c : m_connections)
        if (c)
            ++n;
    return n;
}

int LoopbackHttpServer::stalledCount() const
{
    int n = 0;
    for (const auto &c : m_connections)
        if (c && c->isStalled())
            ++n;
    return n;
}

void LoopbackHttpServer::releaseStalled()
{
    const auto connections = m_connections;
    for (const auto &c : connections)
        if (c && c->isStalled())
            c->release();
}

void LoopbackHttpServer::cutStalled()
{
    const auto connections = m_connections;
    for (const auto &c : connections)
        if (c && c->isStalled())
            c->cut();
}

void LoopbackHttpServer::onNewConnection()
{
    m_connections.removeAll(QPointer<Connection>());
    while (QTcpSocket *socket = m_server->nextPendingConnection())
        m_connections.append(new Connection(this, socket));
}

LoopbackHttpServer::Response LoopbackHttpServer::answer(const Request &request) const
{
    const auto it = m_routes.constFind(request.path);
    if (it != m_routes.constEnd())
        return it.value()(request);
    return m_fallback(request);
}
