// One exchange against a small plain-HTTP server on the loopback address.
#include "connect/HttpExchange.h"
#include "connect/ServerSentEvents.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"

#include <QCoroTask>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

// QTest keeps data column values by meta type, and the Events column of
// eventsAreCutHoweverTheBytesArrive_data is a list of this type.
Q_DECLARE_METATYPE(ServerSentEvent)

namespace {

using Events = QList<ServerSentEvent>;

ServerSentEvent sse(const QString& data, const QString& type = QStringLiteral("message"),
                    const QString& id = {})
{
    // The struct is filled as type, data, id, while the parameters put data first because it is
    // the one value each caller must give.
    return {type, data, id};
}

// Answers one request with a head and then the given pieces of body, each
// written on its own after a short pause so that they arrive apart.
class Server : public QObject
{
public:
    // Status line and header lines, each with its own CRLF but without the closing blank line,
    // which received() adds.
    QByteArray head;
    QList<QByteArray> pieces;
    // The connection stays open after the last piece, like a live stream.
    bool holdOpen = false;

    // Collects the raw bytes of the request, head and body, and stays empty if no client ever
    // sends anything.
    QByteArray request;
    // Counts the pieces handed to the socket, so a test can tell whether the client hung up before
    // the last one.
    qsizetype piecesSent = 0;
    // Set once for the whole server, not per connection: a second request is recorded but gets no
    // reply.
    bool answered = false;
    // Set on any disconnect, whichever side began it. It shows that the client hung up only when
    // holdOpen is true, since the server then never closes the connection itself.
    bool peerClosed = false;

    Server()
    {
        // No port is given, so the system picks a free one and url() reads it back.
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { received(socket); });
                connect(socket, &QTcpSocket::disconnected, this, [this] { peerClosed = true; });
            }
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/events").arg(m_server.serverPort())); }

private:
    // May run several times for one request, as the bytes can arrive in parts. It answers only
    // once the head and the whole announced body are in, so tests can compare the complete
    // request.
    void received(QTcpSocket* socket)
    {
        request += socket->readAll();
        const qsizetype end = request.indexOf("\r\n\r\n");
        if (end < 0 || answered)
            return;
        qsizetype length = 0;
        for (const QByteArray& line : request.left(end).split('\n')) {
            // The name with its colon is 15 characters long, hence mid(15). Splitting at LF leaves
            // a CR at the end of the line, which trimmed() removes before the number is parsed.
            // Without this header the length stays 0.
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // The 4 is the blank-line marker itself. For the body {"q":1} the length is 7, so the
        // answer waits until 7 bytes follow the marker.
        if (request.size() < end + 4 + length)
            return;
        answered = true;
        socket->write(head + "\r\n");
        writeNext(socket, 0);
    }

    // Sends one piece and schedules the next through the event loop instead of looping, so the
    // client can read, or hang up, between two pieces.
    void writeNext(QTcpSocket* socket, qsizetype index)
    {
        if (index == pieces.size()) {
            if (!holdOpen)
                socket->disconnectFromHost();
            return;
        }
        // Once the client is gone the chain ends here, and piecesSent keeps the count reached so
        // far.
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        socket->write(pieces.at(index));
        socket->flush();
        piecesSent = index + 1;
        // The socket is the timer's context object, so a pending call is dropped if the socket is
        // destroyed first.
        QTimer::singleShot(15, socket, [this, socket, index] { writeNext(socket, index + 1); });
    }

    QTcpServer m_server;
};

// There is no Content-Length, so the body ends when the connection closes. With holdOpen set, it
// has no end of its own.
const QByteArray streamHead = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n";

struct Streamed
{
    HttpExchange::Answer answer;
    Events events;
};

// The arguments are taken by value because a coroutine may outlive its caller's temporaries. The
// handler refers to result and stop, which live in the coroutine frame and so remain valid until
// the awaited stream has ended.
QCoro::Task<Streamed> streamed(HttpExchange::Request request, HttpExchange::Limits limits,
                               std::function<void(const ServerSentEvent&, std::stop_source&)> also = {})
{
    Streamed result;
    std::stop_source stop;
    ServerSentEvents::Handler handler = [&result, &stop, also](const ServerSentEvent& event) {
        result.events.append(event);
        if (also)
            also(event, stop);
    };
    result.answer =
        co_await HttpExchange::stream(std::move(request), limits, std::move(handler), stop.get_token());
    co_return result;
}

Streamed streamFrom(const Server& server, HttpExchange::Limits limits,
                    std::function<void(const ServerSentEvent&, std::stop_source&)> also = {})
{
    // waitFor keeps the event loop turning while it waits. The server lives in the same thread and
    // could not answer if this call simply blocked.
    return QCoro::waitFor(streamed({QNetworkRequest(server.url()), std::nullopt}, limits, std::move(also)));
}

// The first number caps the body in bytes and the second limits the wait. Both are large enough
// that neither should end a short test exchange.
const HttpExchange::Limits roomy{1'000'000, 20'000};

} // namespace

class HttpExchangeTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Keeps a proxy configured on the machine from getting between the client and the loopback
        // server.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        // Messages are translated, and silenceIsATimeOut compares one with its English text.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    }

    void silenceIsATimeOut()
    {
        Server server;
        server.head = "HTTP/1.1 200 OK\r\n";
        // No pieces are set and the connection stays open, so after the head only the wait limit
        // of 300 can end the exchange.
        server.holdOpen = true;
        const HttpExchange::Answer answer =
            QCoro::waitFor(HttpExchange::send({QNetworkRequest(server.url()), std::nullopt}, {1024, 300}));
        QCOMPARE(answer.failure, HttpExchange::Failure::Network);
        QVERIFY(answer.timedOut);
        QCOMPARE(answer.message, QStringLiteral("The service did not answer in time. Try again later."));
    }

    void eventsAreCutHoweverTheBytesArrive_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Events>("expected");
        QTest::newRow("one data line") << QByteArray("data: {\"a\":1}\n\n") << Events{sse("{\"a\":1}")};
        // The space after the colon is optional, so "data:y" gives y. The second block names
        // neither type nor id: the type falls back to message, while the id 7 carries over.
        QTest::newRow("lines joined, type and id")
            << QByteArray("event: note\r\ndata: x\r\ndata:y\r\nid: 7\r\n\r\ndata: z\r\n\r\n")
            << Events{sse("x\ny", "note", "7"), sse("z", "message", "7")};
        QTest::newRow("bare CR line ends")
            << QByteArray("data: a\r\rdata: b\r\r") << Events{sse("a"), sse("b")};
        QTest::newRow("comments and unknown fields skipped")
            << QByteArray(": keep-alive\n\nretry: 10\nfoo: bar\ndata: kept\n\n") << Events{sse("kept")};
        // The blank line after "event: lone" ends that block without an event and clears the type,
        // so the next event is a plain message.
        QTest::newRow("an event without data is dropped, its type too")
            << QByteArray("event: lone\n\ndata: a\n\n") << Events{sse("a")};
        QTest::newRow("empty data is an event") << QByteArray("data:\n\n") << Events{sse("")};
        // The literal is split after \xBF because the d and a of "data" are hex digits and would
        // be read as part of the escape.
        QTest::newRow("byte-order mark at the start") << QByteArray("\xEF\xBB\xBF"
                                                                    "data: a\n\n")
                                                      << Events{sse("a")};
        QTest::newRow("UTF-8 text") << QByteArray("data: Привет\n\n")
                                    << Events{sse(QStringLiteral("Привет"))};
        // Only one line end follows b, so the blank line that would complete the second event
        // never comes.
        QTest::newRow("unfinished event is held back")
            << QByteArray("data: a\n\ndata: b\n") << Events{sse("a")};
    }

    void eventsAreCutHoweverTheBytesArrive()
    {
        QFETCH(QByteArray, body);
        QFETCH(Events, expected);
        // Whole, one byte at a time, and cut in two at every place.
        for (qsizetype cut = -1; cut <= body.size(); ++cut) {
            // Each round needs a fresh parser, since it carries unfinished lines and the last id
            // from one feed to the next. For the 7 bytes of "data:\n\n" there are 9 rounds: one
            // byte by byte, then cuts 0 to 7, where the first and last cut also feed an empty
            // part.
            Events events;
            ServerSentEvents parser([&events](const ServerSentEvent& e) { events.append(e); });
            if (cut < 0) {
                for (const char c : body)
                    parser.feed(QByteArrayView(&c, 1));
            } else {
                parser.feed(QByteArrayView(body).first(cut));
                parser.feed(QByteArrayView(body).sliced(cut));
            }
            QCOMPARE(events, expected);
        }
    }

    void streamDeliversEventsAsTheyArrive()
    {
        Server server;
        server.head = streamHead;
        // Pieces cut inside a field, between CR and LF and inside a character.
        const QByteArray word = "Привет";
        // Each Cyrillic letter takes two bytes in UTF-8, so left(3) ends halfway through the
        // second letter. The last event has no id of its own and is expected to repeat the 7 of
        // the one before.
        server.pieces = {"data: {\"a\"",
                         ":1}\r",
                         "\n\r\nevent: note\ndata: x\n",
                         "data: y\nid: 7\n\n",
                         "data: " + word.left(3),
                         word.mid(3) + "\n\n"};
        HttpExchange::Request request{QNetworkRequest(server.url()), QByteArray("{\"q\":1}")};
        request.request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const Streamed result = QCoro::waitFor(streamed(std::move(request), roomy));
        QCOMPARE(result.answer.failure, HttpExchange::Failure::None);
        QCOMPARE(result.answer.status, 200);
        QCOMPARE(result.answer.header("content-type"), "text/event-stream");
        // The streamed bytes reach the caller as events only and are not collected in the answer
        // as well.
        QVERIFY(result.answer.body.isEmpty());
        QCOMPARE(result.events, (Events{sse("{\"a\":1}"), sse("x\ny", "note", "7"),
                                        sse(QStringLiteral("Привет"), "message", "7")}));
        // Giving a body turns the request into a POST, and the body must follow the blank line
        // unchanged.
        QVERIFY(server.request.startsWith("POST /events HTTP/1.1\r\n"));
        QVERIFY(server.request.endsWith("\r\n\r\n{\"q\":1}"));
    }

    void streamEndsAtTheCap()
    {
        Server server;
        server.head = streamHead;
        server.holdOpen = true;
        server.pieces = {"data: one\n\n", "data: two\n\n", "data: three\n\n", "data: four\n\n"};
        // The byte past the cap would end the second event: it is never read.
        const qsizetype cap = QByteArray("data: one\n\ndata: two\n").size();
        // The cap comes to 21 bytes: 11 for the whole first event and 10 for "data: two" with one
        // line end. Byte 22 would be the blank line that completes the second event, so only "one"
        // is delivered.
        const Streamed result = streamFrom(server, {cap, 20'000});
        QCOMPARE(result.answer.failure, HttpExchange::Failure::TooLarge);
        QCOMPARE(result.answer.status, 200);
        QCOMPARE(result.events, Events{sse("one")});
        // The server never closes here, so this proves the client dropped the connection. The
        // signal arrives through the event loop, hence the retrying check.
        QTRY_VERIFY(server.peerClosed);
    }

    void streamEndsWhenItFallsSilent()
    {
        Server server;
        server.head = streamHead;
        server.holdOpen = true;
        // After this piece nothing more comes, so the wait limit must also apply in the middle of
        // a stream. The event delivered before the silence is kept.
        server.pieces = {"data: one\n\n"};
        const Streamed result = streamFrom(server, {1'000'000, 300});
        QCOMPARE(result.answer.failure, HttpExchange::Failure::Network);
        QVERIFY(!result.answer.message.isEmpty());
        QCOMPARE(result.events, Events{sse("one")});
    }

    void streamStopsWhenAsked()
    {
        Server server;
        server.head = streamHead;
        server.holdOpen = true;
        // Two events share the first piece, so "two" may be parsed before the stop takes effect.
        // "three" is written later, on its own, and must not show up.
        server.pieces = {"data: one\n\ndata: two\n\n", "data: three\n\n"};
        const Streamed result = streamFrom(
            server, roomy, [](const ServerSentEvent&, std::stop_source& stop) { stop.request_stop(); });
        QCOMPARE(result.answer.failure, HttpExchange::Failure::Cancelled);
        // Events already in hand may still arrive; nothing after the stop is read.
        QVERIFY(!result.events.isEmpty());
        QCOMPARE(result.events.first(), sse("one"));
        QVERIFY(!result.events.contains(sse("three")));
        QTRY_VERIFY(server.peerClosed);
    }

    void stoppedBeforeItBeginsSendsNothing()
    {
        Server server;
        std::stop_source stop;
        stop.request_stop();
        const HttpExchange::Answer answer = QCoro::waitFor(
            HttpExchange::send({QNetworkRequest(server.url()), std::nullopt}, roomy, stop.get_token()));
        QCOMPARE(answer.failure, HttpExchange::Failure::Cancelled);
        // With no exchange there is no HTTP status, and it stays 0.
        QCOMPARE(answer.status, 0);
        QVERIFY(server.request.isEmpty());
    }

    // However large a caller lets a body grow, a rejection that keeps
    // sending is cut off once it has said more than a rejection needs.
    void endlessRejectionIsCutOff()
    {
        Server server;
        server.head = "HTTP/1.1 503 Service Unavailable\r\n";
        // Twelve pieces of 16 KiB make 192 KiB, sent with pauses between them so that there is
        // time to hang up before the last.
        server.pieces = QList<QByteArray>(12, QByteArray(16 * 1024, 'x'));
        server.holdOpen = true;
        constexpr qsizetype uncapped = qsizetype(1) << 60;
        const HttpExchange::Answer answer = QCoro::waitFor(
            HttpExchange::send({QNetworkRequest(server.url()), std::nullopt}, {uncapped, 5'000}));
        QCOMPARE(answer.status, 503);
        // Being cut off does not count as a failure here: the 503 itself is the result the caller
        // needs.
        QCOMPARE(answer.failure, HttpExchange::Failure::None);
        QTRY_VERIFY(server.peerClosed);
        // Fewer than 12 pieces sent means that the client left before the server had said
        // everything. The count is printed if the check fails.
        QVERIFY2(server.piecesSent < server.pieces.size(), qPrintable(QString::number(server.piecesSent)));
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qsizetype>("cap");
        QTest::addColumn<int>("status");
        QTest::addColumn<HttpExchange::Failure>("failure");
        QTest::addColumn<QByteArray>("kept");
        const QByteArray ok = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
        // The cap is inclusive: 10 bytes under a cap of 10 are kept, while 11 are TooLarge and
        // leave no partial body behind.
        QTest::newRow("body at the cap") << ok << QByteArray(10, 'x') << qsizetype(10) << 200
                                         << HttpExchange::Failure::None << QByteArray(10, 'x');
        QTest::newRow("body past the cap") << ok << QByteArray(11, 'x') << qsizetype(10) << 200
                                           << HttpExchange::Failure::TooLarge << QByteArray();
        // The body "moved" would fit under the cap, yet it is not kept, because only the status
        // and headers of a redirect matter.
        QTest::newRow("redirect is the result")
            << QByteArray(
                   "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/elsewhere\r\nConnection: close\r\n")
            << QByteArray("moved") << qsizetype(10) << 302 << HttpExchange::Failure::None << QByteArray();
        // The 100 bytes are far past the cap of 10, but the failure stays None: the cap does not
        // turn a rejection into TooLarge.
        QTest::newRow("a rejection's body is not read")
            << QByteArray("HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\n")
            << QByteArray(100, 'x') << qsizetype(10) << 500 << HttpExchange::Failure::None << QByteArray();
    }

    void answers()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, body);
        QFETCH(qsizetype, cap);
        QFETCH(int, status);
        QFETCH(HttpExchange::Failure, failure);
        QFETCH(QByteArray, kept);
        Server server;
        server.head = head;
        server.pieces = {body};
        const HttpExchange::Answer answer =
            QCoro::waitFor(HttpExchange::send({QNetworkRequest(server.url()), std::nullopt}, {cap, 20'000}));
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.failure, failure);
        QCOMPARE(answer.body, kept);
        // The server writes "Location" and the lookup uses lower case, so this also checks that
        // header names match in any case.
        if (status == 302)
            QCOMPARE(answer.header("location"), "http://127.0.0.1:1/elsewhere");
        QVERIFY(server.request.startsWith("GET /events HTTP/1.1\r\n"));
    }
};

QTEST_GUILESS_MAIN(HttpExchangeTest)
#include "tst_httpexchange.moc"
