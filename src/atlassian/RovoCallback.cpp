/*
 * Accepts the browser's sign-in redirect on a plain loopback socket. The constructor binds and
 * listens, so the port and address are known before wait is called. wait moves the blocking work
 * to another thread, where receive polls for connections and passes them one at a time to handle,
 * which reads the request head, checks it and answers. A refused request yields no value and the
 * loop goes on; a code, an error redirect, a stop or the deadline ends it. The caller's stop token
 * and the one tied to the object's lifetime both reach the read loop.
 */
#include "atlassian/RovoCallback.h"

#include "atlassian/RovoCancelled.h"
#include "foundation/AppIssue.h"
#include "foundation/Async.h"
#include "foundation/FileDescriptor.h"
#include "foundation/L10n.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <QStringList>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Tested before a read, not after it, so the buffer can reach 16,383 + 2,048 = 18,431 bytes.
constexpr qsizetype headerCap = 16'384;
constexpr qsizetype chunkBytes = 2048;
constexpr qsizetype codeLimitBytes = 8192;
const QString callbackPath = QStringLiteral("/oauth/callback");

AppIssue openFailure()
{
    return AppIssue::localized("Could not open the local sign-in callback.",
                               "Не удалось открыть локальный адрес возврата.");
}

AppIssue timedOut()
{
    return AppIssue::localized("Atlassian sign-in timed out. Try again in Connections.",
                               "Время авторизации Atlassian истекло. Повторите её в «Подключениях».");
}

// One text in a single send. MSG_NOSIGNAL: a browser that already hung up
// must not end the process with SIGPIPE.
void respond(int connection, bool ok)
{
    // Converted to UTF-8 first, because Content-Length below counts bytes and the Russian text has
    // more bytes than characters.
    const QByteArray body =
        (ok ? L10n::text(QStringLiteral("Return to Quillmark to finish connecting."),
                         QStringLiteral("Вернитесь в Quillmark, чтобы завершить подключение."))
            : L10n::text(QStringLiteral("This sign-in request was not accepted."),
                         QStringLiteral("Запрос авторизации не принят.")))
            .toUtf8();
    const QByteArray reply = QByteArray(ok ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 400 Bad Request\r\n") +
                             "Content-Type: text/plain; charset=utf-8\r\n"
                             "Cache-Control: no-store\r\n"
                             "Referrer-Policy: no-referrer\r\n"
                             "Connection: close\r\n"
                             "Content-Length: " +
                             QByteArray::number(body.size()) + "\r\n\r\n" + body;
    [[maybe_unused]] const ssize_t sent =
        ::send(connection, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL);
}

struct QueryItem
{
    QString name;
    // Absent for an item written without "=".
    std::optional<QString> value;
};

// Items as written, in order, names and values percent-decoded ("+" stays).
QList<QueryItem> queryItems(const QString& query)
{
    // state=a&code yields state with the value a and code with no value, while code= yields an
    // empty text. Splitting comes before decoding, so an encoded %26 or %3D stays inside its item.
    QList<QueryItem> items;
    for (const QString& piece : query.split(QLatin1Char('&'))) {
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        const auto decode = [](const QString& text) { return QUrl::fromPercentEncoding(text.toUtf8()); };
        items.append({decode(equals < 0 ? piece : piece.left(equals)),
                      equals < 0 ? std::nullopt : std::optional<QString>(decode(piece.mid(equals + 1)))});
    }
    return items;
}

QList<std::optional<QString>> valuesOf(const QList<QueryItem>& items, QStringView name)
{
    // Keeps duplicates, so a caller can insist on exactly one occurrence instead of silently
    // taking the first.
    QList<std::optional<QString>> values;
    for (const QueryItem& item : items) {
        if (item.name == name)
            values.append(item.value);
    }
    return values;
}

// The head of one request: up to the empty line, at most about 16 KiB, within
// the connection's own deadline.
QByteArray readHead(int connection, Clock::time_point deadline, const std::stop_token& stop,
                    const std::stop_token& ending)
{
    QByteArray buffer;
    while (buffer.size() < headerCap && Clock::now() < deadline) {
        if (stop.stop_requested() || ending.stop_requested())
            throw RovoCancelled();
        char chunk[chunkBytes];
        const ssize_t read = ::recv(connection, chunk, sizeof chunk, 0);
        // Zero means the peer closed; a negative result is an error or the one-second receive
        // timeout set in handle. Either way the bytes so far are returned, and handle refuses them
        // if the empty line is missing.
        if (read <= 0)
            break;
        buffer.append(chunk, read);
        if (buffer.contains("\r\n\r\n"))
            break;
    }
    return buffer;
}

struct Check
{
    QString state;
    QString issuer;
    quint16 port;
};

// The code of an acceptable redirect; nothing when the request was refused
// and the wait goes on. An acceptable redirect with an error ends the wait.
std::optional<QString> handle(int connection, const Check& check, Clock::time_point deadline,
                              const std::stop_token& stop, const std::stop_token& ending)
{
    // Without this limit a client that connects and sends nothing would block recv, and with it
    // the stop checks and every later connection.
    const timeval patience{1, 0};
    ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    const QByteArray head =
        readHead(connection, std::min(Clock::now() + std::chrono::seconds(2), deadline), stop, ending);
    const auto refuse = [connection]() -> std::optional<QString> {
        respond(connection, false);
        return std::nullopt;
    };
    const qsizetype headEnd = head.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return refuse();
    // Only the header block counts: whatever follows the empty line is a
    // body, and no Host line there makes a request acceptable.
    const QStringList lines = QString::fromUtf8(head.left(headEnd)).split(QStringLiteral("\r\n"));
    const QStringList requestLine = lines.first().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The three parts are method, target and version. The path must be followed by a question
    // mark, so /oauth/callbackx?code=1 and a bare /oauth/callback are refused.
    if (requestLine.size() != 3 || requestLine.at(0) != u"GET" ||
        !requestLine.at(1).startsWith(callbackPath + QLatin1Char('?')))
        return refuse();
    // The whole line is compared in lower case, so the header's case is free, but localhost,
    // another port or different spacing after the colon is refused.
    const QString host = QStringLiteral("host: 127.0.0.1:") + QString::number(check.port);
    if (std::none_of(lines.begin(), lines.end(),
                     [&host](const QString& line) { return line.toLower() == host; }))
        return refuse();
    const QString& target = requestLine.at(1);
    const QUrl url(target, QUrl::StrictMode);
    if (!url.isValid() || url.path(QUrl::FullyDecoded) != callbackPath || !url.hasQuery())
        return refuse();
    QString query = target.mid(target.indexOf(QLatin1Char('?')) + 1);
    query.truncate(query.indexOf(QLatin1Char('#')) < 0 ? query.size() : query.indexOf(QLatin1Char('#')));
    const QList<QueryItem> items = queryItems(query);
    const QList<std::optional<QString>> states = valuesOf(items, u"state");
    // A missing, repeated or valueless state is refused; an absent optional does not equal any
    // expected text.
    if (states.size() != 1 || states.first() != check.state)
        return refuse();
    for (const std::optional<QString>& issuer : valuesOf(items, u"iss")) {
        if (issuer != check.issuer)
            return refuse();
    }
    // Comes after the state and issuer checks, so a stray request with error=x and the wrong state
    // is refused like others and cannot end the sign-in.
    if (!valuesOf(items, u"error").isEmpty()) {
        respond(connection, false);
        throw AppIssue::localized("Atlassian sign-in was declined or blocked by your organization.",
                                  "Авторизация Atlassian отклонена или запрещена вашей организацией.");
    }
    QStringList codes;
    // A bare code without "=" is dropped, so code&code=x counts as one code, while code=x&code=y
    // is refused.
    for (const std::optional<QString>& code : valuesOf(items, u"code")) {
        if (code)
            codes.append(*code);
    }
    if (codes.size() != 1 || codes.first().isEmpty() || codes.first().toUtf8().size() >= codeLimitBytes)
        return refuse();
    respond(connection, true);
    return codes.first();
}

QString receive(int listener, const Check& check, double timeoutSeconds, const std::stop_token& stop,
                const std::stop_token& ending)
{
    // Far beyond any sign-in; keeps the deadline arithmetic finite.
    const double seconds = std::min(timeoutSeconds, 86'400.0);
    // Written as a negation so that NaN is caught along with zero and negative values.
    if (!(seconds > 0))
        throw timedOut();
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < deadline) {
        if (stop.stop_requested() || ending.stop_requested())
            throw RovoCancelled();
        // The 250 ms limit lets the loop look at the stop tokens and the deadline while no one
        // connects.
        pollfd waiting{listener, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, 250);
        if (ready < 0 && errno != EINTR)
            throw openFailure();
        if (ready <= 0)
            continue;
        const FileDescriptor connection(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection.valid())
            continue;
        if (std::optional<QString> code = handle(connection.get(), check, deadline, stop, ending))
            return *code;
    }
    throw timedOut();
}

} // namespace

RovoCallback::RovoCallback()
{
    FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.valid())
        throw openFailure();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the system for a free port. getsockname then writes the chosen one back into
    // address, so it has to follow bind.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::listen(listener.get(), 8) != 0)
        throw openFailure();
    m_port = ntohs(address.sin_port);
    m_url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port) + callbackPath);
    m_socket = std::move(listener);
}

RovoCallback::~RovoCallback()
{
    // A wait still running holds its own descriptor and ends on this stop.
    m_ending.request_stop();
}

QCoro::Task<QString> RovoCallback::wait(QString state, QString issuer, double timeoutSeconds,
                                        std::stop_token stop)
{
    // The thread works on a duplicate, so the end of m_socket does not pull the listener away from
    // a running poll. The shared pointer keeps the duplicate open as long as the lambda lives.
    auto listener = std::make_shared<FileDescriptor>(::fcntl(m_socket.get(), F_DUPFD_CLOEXEC, 0));
    if (!listener->valid())
        throw openFailure();
    const Check check{std::move(state), std::move(issuer), m_port};
    // Everything is captured by value and this is left out: the thread may outlive the object, and
    // the token keeps its stop state alive by itself.
    auto receiving =
        Async::onOwnThread([listener, check, timeoutSeconds, stop, ending = m_ending.get_token()] {
            return receive(listener->get(), check, timeoutSeconds, stop, ending);
        });
    co_return co_await receiving;
}
