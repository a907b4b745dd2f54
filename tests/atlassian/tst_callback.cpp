// The loopback listener of the sign-in: every request it refuses, the one
// it accepts, and how its wait ends.
#include "atlassian/RovoCallback.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "Outcome.h"
#include "TestSupport.h"

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <QNetworkProxy>
#include <QtConcurrent>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Needs no percent-encoding, so the rows paste it into queries as it is. The issuer holds colons
// and slashes and is encoded first.
const QString state = QStringLiteral("state-43-characters-aaaaaaaaaaaaaaaaaaaaaaa");
const QString issuer = QStringLiteral("https://auth.atlassian.com/mcp");

// One raw exchange with the listener: what it answered, in full.
QByteArray exchange(quint16 port, const QByteArray& request)
{
    QTcpSocket socket;
    // Keeps a proxy configured for the application or system out of the loopback connection.
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return "no connection";
    socket.write(request);
    socket.flush();
    QByteArray answer;
    // Reads until the listener closes the connection or stays silent for 8 seconds. This blocks
    // the test's thread without running its event loop, so the listener has to answer from another
    // thread.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(8000))
        answer += socket.readAll();
    // Bytes that arrived together with the close are still in the buffer when the loop ends.
    return answer + socket.readAll();
}

// A port of 0 leaves the placeholder PORT for rows written before the port is known.
QByteArray get(quint16 port, const QByteArray& target, const QByteArray& host = {})
{
    const QByteArray portText = port ? QByteArray::number(port) : QByteArray("PORT");
    // A given host replaces the whole line, header name included, and comes without its line
    // break.
    const QByteArray hostLine = host.isEmpty() ? "Host: 127.0.0.1:" + portText : host;
    return "GET " + target + " HTTP/1.1\r\n" + hostLine + "\r\nUser-Agent: test\r\n\r\n";
}

QByteArray statusLine(const QByteArray& answer)
{
    return answer.left(answer.indexOf("\r\n"));
}

// The code goes in unencoded, so a caller passes one that is already fit for a query.
QByteArray validTarget(const QByteArray& code = "the-code")
{
    return "/oauth/callback?code=" + code + "&state=" + state.toUtf8() +
           "&iss=" + QUrl::toPercentEncoding(issuer);
}

} // namespace

// Most cases follow one order: build the callback, start its wait, send requests from this thread,
// then collect the wait's outcome as text. The listener's port is new for each callback, so
// requests are completed only after it exists.
class CallbackTest : public QObject
{
    Q_OBJECT

private slots:
    // The expected error messages are the English ones, so the language must not depend on the
    // machine.
    void initTestCase() { Preferences::setValue(L10n::preferenceKey, QStringLiteral("en")); }

    void addressIsLoopbackWithSystemPort()
    {
        RovoCallback callback;
        QCOMPARE(callback.url().scheme(), QStringLiteral("http"));
        QCOMPARE(callback.url().host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(callback.url().path(), QStringLiteral("/oauth/callback"));
        // The port is known as soon as the callback is built, before any wait, which lets the
        // cases write their requests first.
        QVERIFY(callback.url().port() > 0);
    }

    // Each refused request gets 400 and the wait goes on: the valid redirect
    // sent after it still ends the wait with its code.
    void refusedRequestsKeepWaiting_data()
    {
        QTest::addColumn<QByteArray>("request");
        const QByteArray s = state.toUtf8();
        const QByteArray iss = QUrl::toPercentEncoding(issuer);
        const auto target = [](const QByteArray& query) { return "/oauth/callback?" + query; };
        // The host has to be the literal address; a name that resolves to it is not enough.
        QTest::newRow("host localhost")
            << QByteArray("GET " + validTarget() + " HTTP/1.1\r\nHost: localhost:PORT\r\n\r\n");
        QTest::newRow("host other port")
            << QByteArray("GET " + validTarget() + " HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n");
        // Two blanks after the colon: the value is compared without trimming the second.
        QTest::newRow("host extra blank")
            << QByteArray("GET " + validTarget() + " HTTP/1.1\r\nHost:  127.0.0.1:PORT\r\n\r\n");
        QTest::newRow("no host") << QByteArray("GET " + validTarget() + " HTTP/1.1\r\n\r\n");
        // The empty line ends the head, so the Host line behind it does not count.
        QTest::newRow("host after the empty line") << QByteArray(
            "GET " + validTarget() + " HTTP/1.1\r\nUser-Agent: test\r\n\r\nHost: 127.0.0.1:PORT\r\n\r\n");
        QTest::newRow("post") << QByteArray("POST " + validTarget() +
                                            " HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n");
        QTest::newRow("lower-case method")
            << QByteArray("get " + validTarget() + " HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n");
        QTest::newRow("no query") << QByteArray(
            "GET /oauth/callback HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n");
        // The path has to match as a whole; a longer one with the right beginning is refused.
        QTest::newRow("other path") << QByteArray("GET /oauth/callbackx?code=a&state=" + s +
                                                  " HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n\r\n");
        QTest::newRow("four pieces") << QByteArray("GET " + validTarget() +
                                                   " HTTP/1.1 x\r\nHost: 127.0.0.1:PORT\r\n\r\n");
        // The head never ends and the client keeps the connection open, so the refusal comes only
        // after the listener's receive time-out. The 8 seconds in exchange() have to outlast it.
        QTest::newRow("no empty line")
            << QByteArray("GET " + validTarget() + " HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n");
        QTest::newRow("wrong state") << get(0, target("code=a&state=other&iss=" + iss));
        QTest::newRow("no state") << get(0, target("code=a&iss=" + iss));
        // A repeated state is refused even though both values are right.
        QTest::newRow("two equal states") << get(0, target("code=a&state=" + s + "&state=" + s));
        QTest::newRow("state without value") << get(0, target("code=a&state"));
        QTest::newRow("wrong iss") << get(0, target("code=a&state=" + s + "&iss=https%3A%2F%2Fevil.example"));
        // An absent iss is accepted, as the "without iss" row shows, but one that is present
        // without a value is not.
        QTest::newRow("iss without value") << get(0, target("code=a&state=" + s + "&iss"));
        // A correct first iss does not cover for a wrong second one.
        QTest::newRow("second iss wrong")
            << get(0, target("code=a&state=" + s + "&iss=" + iss + "&iss=https%3A%2F%2Fx"));
        // An error ends the wait only when it comes with the right state; here it is refused like
        // any other stray request.
        QTest::newRow("error with wrong state") << get(0, target("error=access_denied&state=wrong"));
        QTest::newRow("two codes") << get(0, target("code=a&code=b&state=" + s));
        QTest::newRow("empty code") << get(0, target("code=&state=" + s));
        QTest::newRow("no code") << get(0, target("state=" + s));
        // One byte over the limit: the accepted rows hold a code of 8191 bytes.
        QTest::newRow("code of 8192 bytes")
            << get(0, target("code=" + QByteArray(8192, 'c') + "&state=" + s));
        // 16 KiB are 16384 bytes, and the 17000 of the X header alone exceed that. There is no
        // empty line either, so the listener has to refuse on size while still reading.
        QTest::newRow("over 16 KiB of head") << QByteArray(
            "GET " + validTarget() + " HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nX: " + QByteArray(17'000, 'x'));
    }
    void refusedRequestsKeepWaiting()
    {
        QFETCH(QByteArray, request);
        RovoCallback callback;
        const quint16 port = quint16(callback.url().port());
        // Completes the rows written with the placeholder; without this, they would all be refused
        // for their host and never reach the check they are named after.
        request.replace("PORT", QByteArray::number(port));
        auto waiting = callback.wait(state, issuer, 30);
        const QByteArray refused = exchange(port, request);
        QCOMPARE(statusLine(refused), QByteArray("HTTP/1.1 400 Bad Request"));
        const QByteArray accepted = exchange(port, get(port, validTarget()));
        QCOMPARE(statusLine(accepted), QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(Outcome::wait(std::move(waiting)), QStringLiteral("the-code"));
    }

    void acceptedRequests_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("hostLine");
        QTest::addColumn<QString>("code");
        const QByteArray s = state.toUtf8();
        // QTest turns a bare literal into a QString, which fits the code column. The two byte
        // array columns need the explicit type.
        QTest::newRow("with iss") << validTarget() << QByteArray() << "the-code";
        // Also puts state before code, so the order of the parameters is shown not to matter.
        QTest::newRow("without iss") << QByteArray("/oauth/callback?state=" + s + "&code=c2") << QByteArray()
                                     << "c2";
        QTest::newRow("host in capitals")
            << validTarget() << QByteArray("HOST: 127.0.0.1:PORT") << "the-code";
        // %2B becomes a plus sign and %20 a blank, so the code is decoded exactly once.
        QTest::newRow("code percent-decoded")
            << QByteArray("/oauth/callback?code=a%2Bb%20c&state=" + s) << QByteArray() << "a+b c";
        QTest::newRow("code of 8191 bytes")
            << QByteArray("/oauth/callback?code=" + QByteArray(8191, 'c') + "&state=" + s) << QByteArray()
            << QString(8191, QLatin1Char('c'));
        // A code without an equals sign is not counted, so c3 is the only one. Two codes with
        // values are refused.
        QTest::newRow("valueless code skipped")
            << QByteArray("/oauth/callback?code&code=c3&state=" + s) << QByteArray() << "c3";
    }
    void acceptedRequests()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, hostLine);
        QFETCH(QString, code);
        RovoCallback callback;
        const quint16 port = quint16(callback.url().port());
        // Changes only the row that brings its own host line. An empty one stays empty, and get()
        // then writes the usual header.
        hostLine.replace("PORT", QByteArray::number(port));
        auto waiting = callback.wait(state, issuer, 30);
        QCOMPARE(statusLine(exchange(port, get(port, target, hostLine))), QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(Outcome::wait(std::move(waiting)), code);
    }

    void errorOfAnAcceptableRedirectEndsTheWait()
    {
        RovoCallback callback;
        const quint16 port = quint16(callback.url().port());
        auto waiting = callback.wait(state, issuer, 30);
        const QByteArray answer =
            exchange(port, get(port, "/oauth/callback?error=access_denied&state=" + state.toUtf8()));
        // The browser sees the same status as for a refused request, yet this redirect ends the
        // wait, with an error instead of a code.
        QCOMPARE(statusLine(answer), QByteArray("HTTP/1.1 400 Bad Request"));
        QCOMPARE(Outcome::wait(std::move(waiting)),
                 QStringLiteral("error: Atlassian sign-in was declined or blocked by your organization."));
    }

    void repliesAreFixedAndSized_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("okBody");
        QTest::addColumn<QByteArray>("refusedBody");
        QTest::newRow("en") << "en" << QByteArray("Return to Quillmark to finish connecting.")
                            << QByteArray("This sign-in request was not accepted.");
        QTest::newRow("ru") << "ru" << QByteArray("Вернитесь в Quillmark, чтобы завершить подключение.")
                            << QByteArray("Запрос авторизации не принят.");
    }
    void repliesAreFixedAndSized()
    {
        QFETCH(QString, language);
        QFETCH(QByteArray, okBody);
        QFETCH(QByteArray, refusedBody);
        Preferences::setValue(L10n::preferenceKey, language);
        RovoCallback callback;
        const quint16 port = quint16(callback.url().port());
        // The full reply is compared byte for byte, so an added, missing or reordered header fails
        // the case. The length is that of the UTF-8 bytes, which for the Russian text is greater
        // than its number of letters.
        const auto head = [](const QByteArray& status, const QByteArray& body) {
            return status +
                   "\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\n"
                   "Referrer-Policy: no-referrer\r\nConnection: close\r\nContent-Length: " +
                   QByteArray::number(body.size()) + "\r\n\r\n" + body;
        };
        auto waiting = callback.wait(state, issuer, 30);
        QCOMPARE(exchange(port, "POST / HTTP/1.1\r\n\r\n"), head("HTTP/1.1 400 Bad Request", refusedBody));
        QCOMPARE(exchange(port, get(port, validTarget())), head("HTTP/1.1 200 OK", okBody));
        QCOMPARE(Outcome::wait(std::move(waiting)), QStringLiteral("the-code"));
        // Later cases compare English messages again.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    }

    // A client that connects and says nothing is dropped with 400 after its
    // receive time-out; the redirect waiting behind it is still served.
    void silentClientDoesNotHoldTheListener()
    {
        RovoCallback callback;
        const quint16 port = quint16(callback.url().port());
        auto waiting = callback.wait(state, issuer, 30);
        // Connects before the valid redirect is sent, so it stands first in the listener's queue.
        QTcpSocket silent;
        silent.setProxy(QNetworkProxy::NoProxy);
        silent.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(silent.waitForConnected(5000));
        QCOMPARE(statusLine(exchange(port, get(port, validTarget()))), QByteArray("HTTP/1.1 200 OK"));
        // The silent socket has read nothing so far, since no event loop ran during the exchange.
        // This call fetches the reply that was sent to it.
        QVERIFY(silent.waitForReadyRead(5000));
        QCOMPARE(statusLine(silent.readAll()), QByteArray("HTTP/1.1 400 Bad Request"));
        QCOMPARE(Outcome::wait(std::move(waiting)), QStringLiteral("the-code"));
    }

    // A browser that resets the connection before the reply must not end
    // the process with SIGPIPE. Qt's sockets ignore that signal for the whole
    // process, which the window cannot count on, so the default comes back
    // for this case.
    void resetClientIsSurvived()
    {
        RovoCallback callback;
        const quint16 port = quint16(callback.url().port());
        auto waiting = callback.wait(state, issuer, 30);
        const auto earlier = std::signal(SIGPIPE, SIG_DFL);
        // Whether the reset arrives before or during the reply is a matter of timing, so several
        // attempts give the signal more chances to occur.
        for (int attempt = 0; attempt < 5; ++attempt) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(port);
            QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
            // Unfinished, so the listener reads on into the reset.
            const QByteArray request = "GET /oauth/callback?state=wrong&code=c HTTP/1.1\r\n";
            // MSG_NOSIGNAL keeps the test's own send from raising SIGPIPE, so only the listener's
            // writes can raise it.
            QCOMPARE(::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL),
                     ssize_t(request.size()));
            // Lingering switched on with a time of zero makes close() drop the connection with a
            // reset instead of the orderly ending.
            const linger reset{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(fd);
        }
        // Gives the listener time to run into the resets while the default action is still in
        // force. Restoring the earlier handler first could hide the signal.
        QTest::qWait(200);
        std::signal(SIGPIPE, earlier);
        QCOMPARE(statusLine(exchange(port, get(port, validTarget()))), QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(Outcome::wait(std::move(waiting)), QStringLiteral("the-code"));
    }

    // No client connects, and the text is the same as for a deadline that passes later.
    void zeroTimeoutFailsAtOnce()
    {
        RovoCallback callback;
        QCOMPARE(Outcome::wait(callback.wait(state, issuer, 0)),
                 QStringLiteral("error: Atlassian sign-in timed out. Try again in Connections."));
    }

    void deadlineEndsTheWait()
    {
        RovoCallback callback;
        QCOMPARE(Outcome::wait(callback.wait(state, issuer, 0.3)),
                 QStringLiteral("error: Atlassian sign-in timed out. Try again in Connections."));
    }

    // The wait holds a thread of its own: with a shared pool of one thread,
    // as on one processor, other background work still runs meanwhile.
    void waitLeavesTheSharedPoolFree()
    {
        // Has to stand before the wait starts: a wait that borrowed a pool thread would then take
        // the only one, and the job below could not run.
        const TestSupport::OneWorkerThread oneProcessor;
        RovoCallback callback;
        std::stop_source stop;
        auto waiting = callback.wait(state, issuer, 180, stop.get_token());
        const QFuture<int> other = QtConcurrent::run([] { return 7; });
        // The result is kept and checked last, because a failing QVERIFY leaves the function at
        // once. The wait has to be stopped and collected first, while the callback still exists.
        const bool ran = QTest::qWaitFor([&other] { return other.isFinished(); }, 20000);
        stop.request_stop();
        QCOMPARE(Outcome::wait(std::move(waiting)), QStringLiteral("cancelled"));
        QVERIFY(ran);
    }

    void stopEndsTheWait()
    {
        RovoCallback callback;
        std::stop_source stop;
        auto waiting = callback.wait(state, issuer, 60, stop.get_token());
        // The timer fires inside the event loop that Outcome::wait runs, so the stop arrives in
        // the middle of the wait. The outcome "cancelled" tells it from a time-out.
        QTimer::singleShot(100, [&stop] { stop.request_stop(); });
        QCOMPARE(Outcome::wait(std::move(waiting)), QStringLiteral("cancelled"));
    }
};

// Runs without a display, yet provides the application object that timers and event loops rely on.
QTEST_GUILESS_MAIN(CallbackTest)
#include "tst_callback.moc"
