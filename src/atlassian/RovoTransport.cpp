/*
 * Holds one MCP session over HTTP. open() builds a transport and runs the handshake, which agrees
 * on a protocol version, confirms it and collects the announced tools in m_tools; only then does
 * the caller get the object. Every message goes through rpc(), which posts it and lets a
 * ReplyReader pick the reply with the matching id out of a JSON body or an event stream. The
 * version and session identifier learned from "initialize" are added to all later requests, so
 * that call has to come first.
 */
#include "atlassian/RovoTransport.h"

#include "atlassian/RovoConnection.h"
#include "connect/HttpExchange.h"
#include "connect/NoRedirect.h"
#include "foundation/InterfaceLanguage.h"
#include "foundation/JsonReader.h"
#include "foundation/L10n.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUrlQuery>

namespace {

const QString providerName = QStringLiteral("Atlassian MCP");
const QStringList acceptedVersions{QStringLiteral("2025-03-26"), QStringLiteral("2025-06-18"),
                                   QStringLiteral("2025-11-25")};
// The first page needs no cursor, so at most 33 pages of tools are read.
constexpr int maximumCursors = 32;
// The event stream has no cap of its own in all; each of its buffers has.
constexpr qsizetype uncapped = qsizetype(1) << 60;

// A JSON number that is a whole number equal to the expected one.
bool isInteger(const QJsonValue& value, qint64 expected)
{
    // The fallback differs from the expected number, so a fraction cannot match: for 1, the value
    // 1.5 yields 2. The text "1" is refused by the type test.
    return value.isDouble() && value.toInteger(expected + 1) == expected;
}

// The reply to one message, read from its body as the bytes arrive: one
// JSON body, or the events of a stream until one of them is the reply.
// Every buffer is bounded; a failure ends the reading and is kept.
class ReplyReader
{
public:
    ReplyReader(qint64 id, QString method, bool eventStream)
        : m_id(id), m_method(std::move(method)), m_eventStream(eventStream)
    {
    }

    // False once the reply is known or the reading failed.
    bool feed(QByteArrayView bytes)
    {
        // Bytes after the reply or after a failure are ignored, so the first outcome stands.
        if (done())
            return false;
        try {
            if (m_eventStream)
                events(bytes);
            else
                append(m_body, bytes);
        } catch (...) {
            // Kept here so that it does not travel through the HTTP code that calls the sink;
            // finish() throws it to the one awaiting the reply.
            m_failure = std::current_exception();
        }
        return !done();
    }

    // The reply at the end of the stream; throws what the reading met.
    QJsonObject finish()
    {
        if (!done()) {
            // A plain JSON body is parsed only here, once it is complete. An empty one is still
            // parsed and fails as malformed, while a stream with no pending data falls through to
            // the invalid response below.
            try {
                // An unfinished last line is lost; pending data still counts.
                const QByteArray& last = m_eventStream ? m_data : m_body;
                if (!last.isEmpty() || !m_eventStream)
                    m_result = match(last);
            } catch (...) {
                m_failure = std::current_exception();
            }
        }
        if (m_failure)
            std::rethrow_exception(m_failure);
        if (!m_result)
            throw RovoTransport::invalidResponse();
        return *m_result;
    }

private:
    bool done() const { return m_result || m_failure; }

    static void append(QByteArray& buffer, QByteArrayView bytes)
    {
        // The test follows the append, so a buffer may briefly exceed the limit by one chunk.
        // Reaching the limit exactly already fails.
        buffer.append(bytes);
        if (buffer.size() >= RovoTransport::bufferLimit)
            throw RovoTransport::invalidResponse();
    }

    void events(QByteArrayView bytes)
    {
        // Chunks may split lines anywhere: "da" followed by "ta: {}\n\n" gives the line "data: {}"
        // and then an empty one. The rest of a line stays in m_line until its newline arrives. The
        // loop also stops at the reply, even with bytes left in the chunk.
        while (!bytes.isEmpty() && !done()) {
            const qsizetype end = bytes.indexOf('\n');
            append(m_line, end < 0 ? bytes : bytes.first(end));
            if (end < 0)
                return;
            bytes = bytes.sliced(end + 1);
            line();
        }
    }

    void line()
    {
        // A view into m_line, so m_line may be cleared only at the end. Chopping the carriage
        // return shortens the view and not the buffer.
        QByteArrayView text(m_line);
        if (text.endsWith('\r'))
            text.chop(1);
        if (text.isEmpty()) {
            // An empty line closes an event. If its data is not the awaited reply, match() returns
            // none, the data is dropped and reading goes on with the next event.
            if (!m_data.isEmpty()) {
                m_result = match(m_data);
                m_data.clear();
            }
        } else if (text.startsWith("data:")) {
            // One space after the colon belongs to the format, so "data:x" and "data: x" both give
            // "x". Other fields, such as "event:" or "id:", are skipped.
            QByteArrayView value = text.sliced(5);
            if (value.startsWith(' '))
                value = value.sliced(1);
            // Several data lines of one event are joined with newlines, as the event stream format
            // demands, and parsed as one text.
            if (!m_data.isEmpty())
                m_data.append('\n');
            append(m_data, value);
        }
        m_line.clear();
    }

    // The message's reply, or none for anything else that is JSON.
    std::optional<QJsonObject> match(const QByteArray& text) const
    {
        QJsonParseError parsed{};
        const QJsonDocument document = QJsonDocument::fromJson(text, &parsed);
        if (parsed.error != QJsonParseError::NoError)
            JsonReader::malformed();
        if (!document.isObject())
            return std::nullopt;
        const QJsonObject reply = document.object();
        // Messages the server sends on its own, or replies to other ids, are passed over and do
        // not end the reading.
        if (!isInteger(reply.value(QStringLiteral("id")), m_id))
            return std::nullopt;
        const QJsonValue result = reply.value(QStringLiteral("result"));
        if (result.isObject())
            return result.toObject();
        // The id matches but there is no result object, so this must be an error object; a reply
        // with neither is invalid.
        const QJsonValue error = reply.value(QStringLiteral("error"));
        if (!error.isObject())
            throw RovoTransport::invalidResponse();
        const QJsonValue codeValue = error.toObject().value(QStringLiteral("code"));
        // Anything but a whole number counts as no code.
        const qint64 code = codeValue.toInteger(-1);
        throw AppIssue(L10n::text(
            QStringLiteral("Atlassian MCP could not complete %1 (%2).").arg(m_method, QString::number(code)),
            QStringLiteral("Atlassian MCP не выполнил %1 (%2).").arg(m_method, QString::number(code))));
    }

    const qint64 m_id;
    const QString m_method;
    const bool m_eventStream;
    QByteArray m_body;
    QByteArray m_line;
    // Data of the event being read; empty means that no event is pending.
    QByteArray m_data;
    // At most one of this and m_failure is ever set, and either one ends the reading.
    std::optional<QJsonObject> m_result;
    std::exception_ptr m_failure;
};

bool isEventStream(const HttpExchange::Answer& head)
{
    // "Text/Event-Stream; charset=utf-8" counts as a stream. Any other type, or none, is read as a
    // single JSON body.
    const QByteArray type = head.header("Content-Type");
    const qsizetype semicolon = type.indexOf(';');
    return (semicolon < 0 ? type : type.left(semicolon)).trimmed().toLower() == "text/event-stream";
}

QString clientVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("1") : version;
}

} // namespace

RovoTransport::Argument::Argument(const QString& alternatives, QJsonValue value, bool required)
    : keys(alternatives.split(QLatin1Char('|'))), value(std::move(value)), required(required)
{
}

RovoTransport::SessionEnded::SessionEnded() : ProviderError(providerName, 404) {}

QString RovoTransport::SessionEnded::errorDescription() const
{
    return L10n::text(QStringLiteral("Atlassian MCP ended the session (HTTP 404), so the request was not "
                                     "carried out. Run the operation again to start a new session."),
                      QStringLiteral("Atlassian MCP завершил сеанс (HTTP 404), поэтому запрос не выполнен. "
                                     "Повторите операцию, чтобы начать новый сеанс."));
}

RovoTransport::RovoTransport(QNetworkRequest prepared)
{
    // Compared with the bare server address, so this has to happen before the query is added
    // below.
    if (prepared.url() != RovoConnection::server())
        throw AppIssue::localized("Unexpected Atlassian MCP address.", "Некорректный адрес Atlassian MCP.");
    QUrl address = RovoConnection::server();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("tools"), QStringLiteral("all"));
    address.setQuery(query);
    prepared.setUrl(address);
    // Kept as a template; rpc() copies it for each message and sets the changing headers on the
    // copy.
    m_request = std::move(prepared);
    m_session.reset(new NoRedirect);
}

RovoTransport::~RovoTransport()
{
    // The last reply may still be emitting its finished signal: the session
    // goes once control is back in the event loop, taking any reply left.
    m_session.release()->deleteLater();
}

AppIssue RovoTransport::invalidResponse()
{
    return AppIssue::localized(
        "Atlassian returned an unexpected response. Check the provider before retrying.",
        "Atlassian вернул непредвиденный ответ. Проверьте результат в сервисе перед повторной попыткой.");
}

QCoro::Task<std::unique_ptr<RovoTransport>> RovoTransport::open(QNetworkRequest prepared)
{
    // If the handshake throws, this pointer destroys the transport, so no caller gets one with a
    // partial list of tools.
    std::unique_ptr<RovoTransport> transport(new RovoTransport(std::move(prepared)));
    auto shaking = transport->handshake();
    co_await shaking;
    co_return transport;
}

QCoro::Task<> RovoTransport::handshake()
{
    const QJsonObject initialize{
        {QStringLiteral("protocolVersion"), m_version},
        {QStringLiteral("capabilities"), QJsonObject()},
        {QStringLiteral("clientInfo"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Quillmark")},
                                                   {QStringLiteral("version"), clientVersion()}}}};
    auto initializing = rpc(QStringLiteral("initialize"), initialize);
    const QJsonObject server = co_await initializing;
    const QJsonValue chosen = server.value(QStringLiteral("protocolVersion"));
    // The server may answer with another version than the one offered. It must be on the accepted
    // list, and from the next message on it is sent in the version header.
    if (!chosen.isString() || !acceptedVersions.contains(chosen.toString()))
        throw AppIssue::localized("Atlassian selected an unsupported MCP version.",
                                  "Atlassian выбрал неподдерживаемую версию MCP.");
    m_version = chosen.toString();

    // MCP expects this notice after "initialize" and before ordinary requests, so it is awaited
    // before the tools are listed.
    auto notifying = rpc(QStringLiteral("notifications/initialized"), QJsonObject(), true);
    co_await notifying;

    QSet<QString> cursors;
    QJsonObject params;
    for (;;) {
        auto listing = rpc(QStringLiteral("tools/list"), params);
        const QJsonObject page = co_await listing;
        const QJsonValue tools = page.value(QStringLiteral("tools"));
        if (!tools.isArray())
            throw invalidResponse();
        for (const QJsonValue& entry : tools.toArray()) {
            const QJsonObject tool = entry.toObject();
            const QJsonValue name = tool.value(QStringLiteral("name"));
            const QJsonValue schema = tool.value(QStringLiteral("inputSchema"));
            // One bad entry fails the whole handshake. toObject() gives an empty object for
            // anything else, hence the test of the entry itself.
            if (!entry.isObject() || !name.isString() || !schema.isObject())
                throw invalidResponse();
            // A name that appears again on a later page replaces the earlier schema.
            m_tools.insert(name.toString(), schema.toObject());
        }
        const QJsonValue next = page.value(QStringLiteral("nextCursor"));
        if (!next.isString())
            co_return;
        const QString cursor = next.toString();
        // A cursor seen before would fetch the same pages over and over; the count below also ends
        // a server that keeps inventing new ones.
        if (cursors.contains(cursor))
            throw invalidResponse();
        cursors.insert(cursor);
        if (cursors.size() > maximumCursors)
            throw invalidResponse();
        params = QJsonObject{{QStringLiteral("cursor"), cursor}};
    }
}

QCoro::Task<QJsonObject> RovoTransport::rpc(QString method, QJsonObject params, bool notification,
                                            std::stop_token stop)
{
    // A notification uses up a number too, though it is not sent, so ids may have gaps but never
    // repeat within a session.
    const qint64 id = m_nextID++;
    QJsonObject message{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                        {QStringLiteral("method"), method},
                        {QStringLiteral("params"), params}};
    if (!notification)
        message.insert(QStringLiteral("id"), id);

    QNetworkRequest request = m_request;
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json, text/event-stream");
    // Qt would add its own from the system locale otherwise.
    request.setRawHeader("Accept-Language", InterfaceLanguages::rawValue(L10n::language()).toLatin1());
    // No version is agreed yet while "initialize" itself is being sent.
    if (method != u"initialize")
        request.setRawHeader("MCP-Protocol-Version", m_version.toLatin1());
    if (m_sessionID)
        request.setRawHeader("Mcp-Session-Id", *m_sessionID);

    // Built once the response head is known, because the content type decides how the body is
    // read. The lambdas below refer to this and to the method by reference, which holds because
    // this frame stays alive until the exchange has been awaited.
    std::optional<ReplyReader> reader;
    // Named first: GCC 12 mishandles temporaries built inside a co_await.
    HttpExchange::Reader open = [&reader, id, &method,
                                 notification](const HttpExchange::Answer& head) -> HttpExchange::Sink {
        // A notification's body is never read.
        if (notification)
            return {};
        reader.emplace(id, method, isEventStream(head));
        return [&reader](QByteArrayView bytes) { return reader->feed(bytes); };
    };
    HttpExchange::Request outgoing{request, QJsonDocument(message).toJson(QJsonDocument::Compact), false,
                                   m_session.get()};
    auto sending = HttpExchange::receive(std::move(outgoing), {uncapped, silenceMs, headLimit},
                                         std::move(open), std::move(stop));
    const HttpExchange::Answer answer = co_await sending;

    using HttpExchange::Failure;
    // Transport failures are sorted out before the status is looked at, and only network errors
    // and cancellation keep their own message.
    if (answer.failure == Failure::Network || answer.failure == Failure::Cancelled)
        throw AppIssue(answer.message);
    if (answer.failure != Failure::None)
        throw invalidResponse();
    // With a session identifier in use, 404 means that the session is gone; without one it is an
    // ordinary HTTP error. This must come before the general status test, which would catch it
    // too.
    if (answer.status == 404 && m_sessionID)
        throw SessionEnded();
    if (!answer.successful())
        throw ProviderError(providerName, answer.status);
    if (method == u"initialize") {
        // Stored only after a successful answer. A missing header means the server keeps no
        // session, and later requests then carry no identifier.
        const QByteArray session = answer.header("Mcp-Session-Id");
        m_sessionID = session.isEmpty() ? std::nullopt : std::optional(session);
    }
    if (notification)
        co_return QJsonObject();
    // An empty body never reached the reader.
    if (!reader)
        reader.emplace(id, method, isEventStream(answer));
    // Throws here if the reading failed or the reply never came.
    co_return reader->finish();
}
