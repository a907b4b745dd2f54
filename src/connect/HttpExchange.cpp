#include "connect/HttpExchange.h"

#include "connect/NoRedirect.h"
#include "foundation/L10n.h"

#include <algorithm>
#include <QCoroNetworkReply>
#include <QNetworkProxy>
#include <QScopeGuard>

namespace HttpExchange {

namespace {

// What a rejection may send before it is cut off, whatever a success may:
// only its status is read.
constexpr qsizetype rejectionBytes = 64 * 1024;

bool successful(const QNetworkReply& reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status <= 299;
}

enum class Taken {
    More,
    // The body has passed the cap.
    Over,
    // The sink needs nothing more.
    Enough,
};

// Moves what has arrived into the sink, at most the cap in all. Reads only
// what is there, so that a large cap costs nothing per read.
Taken take(QNetworkReply& reply, qsizetype cap, qsizetype& received, const Sink& sink)
{
    const qint64 room = qint64(cap) + 1 - received;
    const QByteArray chunk = reply.read(std::min(room, reply.bytesAvailable()));
    const bool over = received + chunk.size() > cap;
    const QByteArrayView kept = over ? QByteArrayView(chunk).first(cap - received) : QByteArrayView(chunk);
    received += chunk.size();
    if (!kept.isEmpty() && !sink(kept))
        return Taken::Enough;
    return over ? Taken::Over : Taken::More;
}

// Whether a head passes the cap of its header block (names, ": ", values
// and line ends). Qt keeps no field at all of a block its own parser gave
// up on (a field over its limit, too many fields), so a head without any
// field counts as over the cap too.
bool headTooLarge(const QNetworkReply& reply, qsizetype cap)
{
    const QList<QNetworkReply::RawHeaderPair> fields = reply.rawHeaderPairs();
    qsizetype size = 0;
    for (const auto& [name, value] : fields)
        size += name.size() + value.size() + 4;
    return fields.isEmpty() || size > cap;
}

Answer headOf(const QNetworkReply& reply)
{
    Answer head;
    head.status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    head.headers = reply.rawHeaderPairs();
    return head;
}

// Ends the reply once control is back in the event loop. A reply that has
// failed meanwhile is already ending, and aborting it would report a second
// error, which Qt refuses with a warning.
void abortLater(QNetworkReply* reply)
{
    QMetaObject::invokeMethod(
        reply,
        [reply] {
            if (reply->error() == QNetworkReply::NoError)
                reply->abort();
        },
        Qt::QueuedConnection);
}

QCoro::Task<Answer> exchange(Request request, Limits limits, Reader reader, std::stop_token stop)
{
    Answer answer;
    if (stop.stop_requested()) {
        answer.failure = Failure::Cancelled;
        co_return answer;
    }
    QNetworkRequest outgoing = request.request;
    outgoing.setTransferTimeout(limits.timeoutMs);

    Taken taken = Taken::More;
    qsizetype received = 0;
    std::optional<Sink> sink;
    // The call resumes inside the reply's finished signal, so a session of
    // its own (and with it the reply) is only released once control is back
    // in the event loop; a reply still running is cancelled on every way out.
    NoRedirect* const ownSession = request.session ? nullptr : new NoRedirect;
    NoRedirect* const session = request.session ? request.session : ownSession;
    if (request.direct)
        session->setProxy(QNetworkProxy::NoProxy);
    QNetworkReply* const raw =
        request.postBody ? session->post(outgoing, *request.postBody) : session->get(outgoing);
    const auto release = qScopeGuard([ownSession, raw] {
        raw->disconnect();
        if (!raw->isFinished())
            raw->abort();
        raw->deleteLater();
        if (ownSession)
            ownSession->deleteLater();
    });
    // A stop may be requested from any thread; the abort runs on the
    // reply's own. The callback is gone before the reply is released.
    const std::stop_callback onStop(stop, [raw] { abortLater(raw); });
    // No read-buffer cap: with one, Qt 6.4 can stall a transfer for good.
    // The body is taken out as it arrives instead, so the reply itself never
    // holds more than what came in since the last event.
    const bool readRejection = request.readRejection;
    const auto wanted = [readRejection](const QNetworkReply& reply) {
        return readRejection || successful(reply);
    };
    // The reader is asked once, when the first bytes of a wanted body are there.
    const auto pour = [raw, &limits, &received, &sink, &reader, &taken] {
        if (!sink)
            sink = reader(headOf(*raw));
        taken = *sink ? take(*raw, limits.bodyBytes, received, *sink) : Taken::Enough;
    };
    bool headOver = false;
    const auto checkHead = [raw, &limits, &headOver] {
        headOver = headOver || (limits.headBytes > 0 &&
                                raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
                                headTooLarge(*raw, limits.headBytes));
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [checkHead, &headOver, &taken, raw] {
        checkHead();
        if (headOver) {
            taken = Taken::Over;
            abortLater(raw);
        }
    });
    qsizetype dropped = 0;
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, wanted, &taken, &dropped, &limits, pour] {
        if (!wanted(*raw)) {
            // A rejection is decided by its status alone: its body is dropped
            // as it comes, and Qt ends the reply itself (aborting it as well
            // would report a second error). Only a runaway body is cut off.
            dropped += raw->skip(raw->bytesAvailable());
            if (dropped > std::min(limits.bodyBytes, rejectionBytes))
                abortLater(raw);
            return;
        }
        if (taken != Taken::More)
            return;
        pour();
        if (taken != Taken::More)
            abortLater(raw);
    });
    if (!raw->isFinished())
        co_await qCoro(raw).waitForFinished();

    // A head Qt gave up on may end the transfer without ever being announced.
    checkHead();
    if (headOver) {
        answer.failure = Failure::TooLarge;
        co_return answer;
    }
    const auto failed = [&](Failure network) {
        answer.failure = stop.stop_requested() ? Failure::Cancelled : network;
        answer.message = NoRedirect::errorString(*raw);
        // The exchange's own aborts never end here as a Network failure.
        answer.timedOut = answer.failure == Failure::Network && NoRedirect::timedOut(*raw);
        // Qt says "Operation canceled", which reads as the user's own doing.
        if (answer.timedOut)
            answer.message =
                L10n::text(QStringLiteral("The service did not answer in time. Try again later."),
                           QStringLiteral("Сервис не ответил вовремя. Повторите попытку позже."));
    };
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (raw->error() != QNetworkReply::NoError)
            failed(Failure::Network);
        else
            answer.failure = Failure::NoAnswer;
        co_return answer;
    }
    answer.status = status.toInt();
    answer.headers = raw->rawHeaderPairs();
    if (!answer.successful() && !readRejection)
        co_return answer;
    if (taken == Taken::More) {
        // Qt reports a status outside 2xx as an error of its own; for a read
        // rejection only the network and proxy layers' errors (below 200) end it.
        const QNetworkReply::NetworkError error = raw->error();
        if (error != QNetworkReply::NoError && (answer.successful() || error < 200)) {
            failed(Failure::Network);
            co_return answer;
        }
        pour();
    }
    if (taken == Taken::Over)
        answer.failure = Failure::TooLarge;
    co_return answer;
}

} // namespace

QByteArray Answer::header(QByteArrayView name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QCoro::Task<Answer> send(Request request, Limits limits, std::stop_token stop)
{
    QByteArray body;
    // Named first: GCC 12 mishandles temporaries built inside a co_await.
    Reader collect = [&body](const Answer&) -> Sink {
        return [&body](QByteArrayView bytes) {
            body += bytes;
            return true;
        };
    };
    Answer answer = co_await exchange(std::move(request), limits, std::move(collect), stop);
    if (answer.failure == Failure::None)
        answer.body = std::move(body);
    co_return answer;
}

QCoro::Task<Answer> receive(Request request, Limits limits, Reader reader, std::stop_token stop)
{
    co_return co_await exchange(std::move(request), limits, std::move(reader), stop);
}

QCoro::Task<Answer> stream(Request request, Limits limits, ServerSentEvents::Handler onEvent,
                           std::stop_token stop)
{
    ServerSentEvents events(std::move(onEvent));
    Reader parse = [&events](const Answer&) -> Sink {
        return [&events](QByteArrayView bytes) {
            events.feed(bytes);
            return true;
        };
    };
    co_return co_await exchange(std::move(request), limits, std::move(parse), stop);
}

} // namespace HttpExchange
