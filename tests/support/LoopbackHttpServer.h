#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

class QSslCertificate;
class QSslKey;
class QTcpServer;

// A small HTTP/1.1 server on 127.0.0.1 for download tests and benchmarks. Each request
// gets the response configured for its path (404 otherwise) and the connection is closed
// afterwards. It serves from the thread it was created on, so a test that blocks in a
// local event loop (read_url) is still answered.
class LoopbackHttpServer
{
public:
    struct Response
    {
        enum class Mode
        {
            Normal,
            NoAnswer, // accept, read the request, never answer
            Trickle,  // the head at once, then the body in `chunkSize` pieces `chunkDelayMs` apart
        };
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        Mode mode = Mode::Normal;
        int chunkSize = 1;
        int chunkDelayMs = 0;
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // Listens on 127.0.0.1 at a free port; with a certificate and key it speaks HTTPS.
    bool listen();
    bool listenTls(const QSslCertificate& certificate, const QSslKey& key);
    quint16 port() const;
    // "http://127.0.0.1:<port><path>" (https when listening with TLS).
    QString url(const QByteArray& path) const;

    void route(const QByteArray& path, const Response& response);
    // Requests received for `path` so far.
    int hits(const QByteArray& path) const;
    // The header lines of the last request, names as sent.
    QList<QPair<QByteArray, QByteArray>> lastRequestHeaders() const;

    static Response text(const QByteArray& body, int status = 200);
    static Response redirect(const QByteArray& location, int status = 302);
    // `data` as one gzip member (zlib, default level).
    static QByteArray gzip(const QByteArray& data);

private:
    void serve();
    void answer(class QTcpSocket* socket, const QByteArray& path);

    std::unique_ptr<QTcpServer> m_server;
    bool m_tls = false;
    QHash<QByteArray, Response> m_routes;
    QHash<QByteArray, int> m_hits;
    QList<QPair<QByteArray, QByteArray>> m_lastHeaders;
};
