/*
 * Serves fixed answers from a free loopback port. Tests fill a table by path; a request is read
 * until its head is complete, put on the list of requests and then looked up without its query.
 * Each connection has its own buffer, since a browser may open several at once. An answered
 * connection is closed after one reply, and no-store tells the view not to reuse it, so a repeated
 * load shows up as a new request.
 */
#pragma once

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// A loopback HTTP server with one answer per path (the query aside), for the
// web views: it keeps every requested path (with its query), answers 404 for
// other paths and never answers a path marked silent.
class PageServer : public QTcpServer
{
public:
    PageServer()
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection())
                serve(socket);
        });
    }

    QUrl url(const QString& path = QStringLiteral("/")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(path));
    }
    void page(const QString& path, const QByteArray& html) { answer(path, "text/html; charset=utf-8", html); }
    void answer(const QString& path, const QByteArray& type, const QByteArray& body)
    {
        m_answers[path] = {type, body};
    }
    void silence(const QString& path) { m_silent.insert(path); }

    QStringList requested;

private:
    struct Answer
    {
        QByteArray type;
        QByteArray body;
    };

    void serve(QTcpSocket* socket)
    {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            QByteArray& buffer = m_buffers[socket];
            buffer += socket->readAll();
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // For "GET /a?x=1 HTTP/1.1" the second word, "/a?x=1", goes on the list of requests
            // and "/a" is looked up. It has to be read before the buffer's entry is removed,
            // because the reference ends with the entry.
            const QString target =
                QString::fromLatin1(buffer.left(buffer.indexOf("\r\n")).split(' ').value(1));
            m_buffers.remove(socket);
            requested << target;
            const QString path = target.section(QLatin1Char('?'), 0, 0);
            // The request is already on the list, so a test can tell that it came; the connection
            // stays open without a reply.
            if (m_silent.contains(path))
                return;
            const auto found = m_answers.constFind(path);
            const QByteArray status = found == m_answers.constEnd() ? "404 Not Found" : "200 OK";
            const Answer answer = found == m_answers.constEnd() ? Answer{"text/plain", "Not found."} : *found;
            socket->write("HTTP/1.1 " + status + "\r\nContent-Type: " + answer.type +
                          "\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
                          "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + answer.body);
            socket->disconnectFromHost();
        });
    }

    QMap<QString, Answer> m_answers;
    QSet<QString> m_silent;
    QMap<QTcpSocket*, QByteArray> m_buffers;
};
