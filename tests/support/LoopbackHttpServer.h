#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

class QTcpServer;
class QTcpSocket;
class QTimer;

// An HTTP/1.1 server for tests, listening on 127.0.0.1 at a port the system
// picks. It lives on the thread that creates it and answers from that
// thread's event loop, so the test must keep the loop running (QTest::qWaitFor,
// awaiting a task, ...) while a client talks to it.
//
// Routes match the request path exactly (the query is ignored for matching);
// a fallback handler answers everything else (404 by default). Static bodies
// honour "Range: bytes=N-" / "bytes=N-M" with 206 and Content-Range; HEAD
// answers carry the full Content-Length and no body. Bodies are streamed in
// chunks as the socket drains, so large bodies do not stall the loop.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Request {
        QByteArray method;      // "GET", "HEAD", ...
        QString path;           // decoded path without the query
        QByteArray target;      // the request target as sent
        QByteArray query;       // the part after '?', if any
        Headers headers;        // as sent, in order
        QByteArray body;

        // Case-insensitive header lookup; empty when absent.
        QByteArray header(const QByteArray &name) const;
    };

    struct Response {
        int status = 200;
        Headers headers;        // Content-Length is added by the server
        QByteArray body;
        int delayMs = 0;        // wait before sending anything
        bool ranges = true;     // honour Range on a 200 answer
        // Interruption of the body (counted in body bytes actually sent,
        // i.e. after a Range has been applied):
        qint64 cutAfter = -1;   // close the connection after this many bytes
        qint64 stallAfter = -1; // stop sending after this many bytes, keep the
                                // connection open until releaseStalled()/cutStalled()
        // Throttling: send at most chunkBytes every chunkIntervalMs.
        qint64 chunkBytes = 0;
        int chunkIntervalMs = 0;
        bool close = false;     // answer with Connection: close
        bool sendLength = true; // false: no Content-Length, the body ends
                                // when the connection closes
        // A lying server: the Content-Length sent instead of the body's real
        // size (-1: the real size). The body is sent as it is either way.
        qint64 announcedLength = -1;
        bool endless = false;   // the body repeats without end, until the
                                // client goes away (or cutAfter/stallAfter)

        static Response text(int status, const QByteArray &body,
                             const QByteArray &contentType = "text/plain; charset=utf-8");
        static Response redirect(const QByteArray &location, int status = 302);
    };

    using Handler = std::function<Response(const Request &)>;

    explicit LoopbackHttpServer(QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    // Starts listening, on `port` or (0) one the system picks; returns false
    // if the port could not be bound. A stopped server can come back on its
    // old port, as a mirror that went away and returned.
    bool start(quint16 port = 0);
    void stop();
    bool isListening() const;
    quint16 port() const;
    // http://127.0.0.1:<port><path>
    QUrl url(const QString &path = QStringLiteral("/")) const;

    // Registers (or replaces) the handler for an exact path.
    void route(const QString &path, Handler handler);
    // Serves a fixed body with 200 (GET/HEAD, Range honoured).
    void serveStatic(const QString &path, const QByteArray &body,
                     const QByteArray &contentType = "application/octet-stream");
    // Answers path with a redirect to location (absolute URL or path).
    void redirect(const QString &path, const QByteArray &location, int status = 302);
    void removeRoute(const QString &path);
    // Handler for paths without a route; the default answers 404.
    void setFallback(Handler handler);

    // Every request received so far, in arrival order.
    QList<Request> requests() const { return m_log; }
    QList<Request> requestsFor(const QString &path) const;
    int requestCount(const QString &path) const;
    void clearLog() { m_log.clear(); }

    // Connections currently open, and bodies held by stallAfter.
    int openConnections() const;
    int stalledCount() const;
    // Resumes every stalled body (sending continues to the end).
    void releaseStalled();
    // Closes every connection holding a stalled body.
    void cutStalled();

signals:
    void requestReceived(const LoopbackHttpServer::Request &request);

private:
    class Connection;
    friend class Connection;

    void onNewConnection();
    Response answer(const Request &request) const;

    QTcpServer *m_server = nullptr;
    QHash<QString, Handler> m_routes;
    Handler m_fallback;
    QList<Request> m_log;
    QList<QPointer<Connection>> m_connections;
};
