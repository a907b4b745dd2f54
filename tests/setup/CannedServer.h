/*
 * Listens on a free loopback port, gathers incoming bytes until a full request is there, keeps its
 * head and body at the same index of two lists, then writes the canned answer and closes the
 * connection. The bytes gather in one buffer for the whole server, so requests must come one after
 * another. A new answer set between requests counts from the next completed one.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// A loopback HTTP server that answers every request with one canned answer
// and keeps the request heads and bodies.
class CannedServer : public QTcpServer
{
public:
    explicit CannedServer(QByteArray answer) : m_answer(std::move(answer))
    {
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                m_buffer += socket->readAll();
                const qsizetype end = m_buffer.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray head = m_buffer.left(end);
                const qsizetype at = head.toLower().indexOf("content-length:");
                // The header's name with its colon has 15 characters, so the number is read from
                // at + 15 to the line's end. Without the header the length is 0 and the body is
                // kept as empty.
                const int length =
                    at < 0 ? 0 : head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toInt();
                if (m_buffer.size() < end + 4 + length)
                    return;
                heads << head;
                bodies << m_buffer.mid(end + 4, length);
                m_buffer.clear();
                socket->write(m_answer);
                socket->disconnectFromHost();
            });
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(serverPort())); }
    void setAnswer(QByteArray answer) { m_answer = std::move(answer); }

    static QByteArray answer(const QByteArray& status, const QByteArray& body)
    {
        return "HTTP/1.1 " + status +
               "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\nConnection: close\r\n\r\n" + body;
    }

    QList<QByteArray> heads;
    QList<QByteArray> bodies;

private:
    QByteArray m_answer;
    QByteArray m_buffer;
};
