/*
 * Serves canned HTTP responses on loopback through Qt's event loop. listen() or listenTls()
 * creates the server. serve() takes each pending connection, buffers its bytes until the blank
 * line that ends the head, records the header lines and passes the request target to answer().
 * answer() counts the hit, looks the target up exactly as sent (query included) among the routes,
 * and writes the response as its mode says.
 */
#include "LoopbackHttpServer.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <zlib.h>

#include <memory>

namespace {

// Any status not listed here gets the generic phrase "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer() = default;

LoopbackHttpServer::~LoopbackHttpServer() = default;

bool LoopbackHttpServer::listen()
{
    // A second call replaces the previous server, which closes it. Port 0 lets the system pick a
    // free port, which port() reads back.
    m_server = std::make_unique<QTcpServer>();
    m_tls = false;
    // The server is the receiver, so this connection ends when the server is destroyed.
    QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, m_server.get(),
                     [this] { serve(); });
    return m_server->listen(QHostAddress::LocalHost, 0);
}

bool LoopbackHttpServer::listenTls(const QSslCertificate& certificate, const QSslKey& key)
{
    auto server = std::make_unique<QSslServer>();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(certificate);
    config.setPrivateKey(key);
    // The server asks clients for no certificate.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(config);
    m_server = std::move(server);
    m_tls = true;
    QObject::connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, m_server.get(),
                     [this] { serve(); });
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 LoopbackHttpServer::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QString LoopbackHttpServer::url(const QByteArray& path) const
{
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(m_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port())
        .arg(QString::fromLatin1(path));
}

void LoopbackHttpServer::route(const QByteArray& path, const Response& response)
{
    // A later route for the same path replaces the earlier one.
    m_routes.insert(path, response);
}

int LoopbackHttpServer::hits(const QByteArray& path) const
{
    return m_hits.value(path);
}

QList<QPair<QByteArray, QByteArray>> LoopbackHttpServer::lastRequestHeaders() const
{
    return m_lastHeaders;
}

LoopbackHttpServer::Response LoopbackHttpServer::text(const QByteArray& body, int status)
{
    Response r;
    r.status = status;
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/plain")));
    return r;
}

LoopbackHttpServer::Response LoopbackHttpServer::redirect(const QByteArray& location, int status)
{
    Response r;
    r.status = status;
    r.headers.append(qMakePair(QByteArray("Location"), location));
    return r;
}

QByteArray LoopbackHttpServer::gzip(const QByteArray& data)
{
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // The buffer holds the worst-case deflate size plus slack, so one deflate call with Z_FINISH
    // can finish the stream. The window value 16 + MAX_WBITS selects the gzip wrapper rather than
    // zlib's; any result other than a finished stream gives an empty array.
    QByteArray out(static_cast<qsizetype>(deflateBound(&zs, static_cast<uLong>(data.size()))) + 32, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&zs, Z_FINISH);
    out.truncate(static_cast<qsizetype>(zs.total_out));
    deflateEnd(&zs);
    return rc == Z_STREAM_END ? out : QByteArray();
}

void LoopbackHttpServer::serve()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        // Each connection owns its read buffer and its answered flag through the shared pointers
        // the lambda holds.
        auto buffer = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer, answered] {
            if (*answered)
                return;
            buffer->append(socket->readAll());
            // Nothing happens until the head is complete, and a request body is never read.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            // Lines are split on LF and trimmed of CR. From "GET /a?b=1 HTTP/1.1" the path is
            // "/a?b=1"; a request line with no second word gives an empty path.
            const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
            // The headers are cleared for each request, so across several connections only the
            // last complete head is kept.
            m_lastHeaders.clear();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon > 0)
                    m_lastHeaders.append({line.left(colon), line.mid(colon + 1).trimmed()});
            }
            *answered = true;
            // The flag is set before answering, so bytes that arrive later on the same socket, as
            // on a NoAnswer connection, are ignored.
            answer(socket, requestLine.value(1));
        });
        // Data that arrived before the slot was connected raises no new readyRead, so the slot is
        // triggered by hand.
        if (socket->bytesAvailable() > 0)
            emit socket->readyRead();
    }
}

void LoopbackHttpServer::answer(QTcpSocket* socket, const QByteArray& path)
{
    // The hit is counted before the lookup, so unrouted and NoAnswer requests count too.
    ++m_hits[path];
    const auto it = m_routes.constFind(path);
    const Response response = it != m_routes.cend() ? *it : text("not found\n", 404);
    // The socket stays open until the client closes it.
    if (response.mode == Response::Mode::NoAnswer)
        return;

    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    // Content-Length always comes from the body, and every response closes the connection.
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";

    if (response.mode == Response::Mode::Normal) {
        socket->write(head + response.body);
        socket->disconnectFromHost();
        return;
    }

    socket->write(head);
    auto sent = std::make_shared<qsizetype>(0);
    // The timer is a child of the socket and is destroyed with it. Each tick writes the next
    // chunkSize bytes: a 10-byte body with chunkSize 4 goes out as 4, 4 and 2 bytes, and then the
    // socket closes. An empty body closes on the first tick.
    auto* timer = new QTimer(socket);
    timer->setInterval(response.chunkDelayMs);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, response] {
        const QByteArray piece = response.body.mid(*sent, response.chunkSize);
        *sent += piece.size();
        socket->write(piece);
        if (*sent >= response.body.size()) {
            timer->stop();
            socket->disconnectFromHost();
        }
    });
    timer->start();
}
