/*
 * Checks that a NoRedirect session hands a 302 back to the caller and keeps no cookies. A loopback
 * server answers every request with a redirect to its own /target and a cookie, and notes each
 * request line. The test sends the same request twice through one session, then compares the notes
 * with what it asked for.
 */
#include "connect/NoRedirect.h"

#include <QCoroNetworkReply>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

class NoRedirectTest : public QObject
{
    Q_OBJECT
private slots:
    void redirectIsReturnedNotFollowed()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QStringList requested;
        connect(&server, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                    const QByteArray head = socket->readAll();
                    // Only the request line is kept, which is enough to tell /start from /target.
                    requested << QString::fromLatin1(head.left(head.indexOf("\r\n")));
                    // The cookie of the first answer must never be offered back.
                    QVERIFY(!head.toLower().contains("\r\ncookie:"));
                    socket->write("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" +
                                  QByteArray::number(server.serverPort()) +
                                  "/target\r\nSet-Cookie: s=1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    socket->disconnectFromHost();
                });
            }
        });

        NoRedirect session;
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/start").arg(server.serverPort()));
        // The second round matters for the cookie: only then has the session already been given
        // one.
        for (int round = 0; round < 2; ++round) {
            QNetworkRequest request(url);
            // Even a caller asking to follow redirects is refused.
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                 QNetworkRequest::NoLessSafeRedirectPolicy);
            std::unique_ptr<QNetworkReply> reply(session.get(request));
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 302);
            QVERIFY(reply->rawHeader("Location").endsWith("/target"));
        }
        // Exactly two entries, both for /start, prove that the redirect target was never
        // requested.
        QCOMPARE(requested, QStringList({"GET /start HTTP/1.1", "GET /start HTTP/1.1"}));
    }
};

QTEST_GUILESS_MAIN(NoRedirectTest)
#include "tst_noredirect.moc"
