#include "connect/HttpExchange.h"

#include "connect/NoRedirect.h"

#include <functional>
#include <QCoroNetworkReply>
#include <QNetworkProxy>
#include <QScopeGuard>

namespace HttpExchange {

namespace {

using Sink = std::function<void(QByteArrayView)>;

bool successful(const QNetworkReply& reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status <= 299;
}

// Moves what has arrived into the sink, at most the cap in all; true once
// the body has passed the cap.
bool take(QNetworkReply& reply, qsizetype cap, qsizetype& received, const Sink& sink)
{
    const QByteArray chunk = reply.read(cap + 1 - received);
    const bool over = received + chunk.size() > cap;
    const QByteArrayView kept = over ? QByteArrayView(chunk).first(cap - received) : QByteArrayView(chunk);
    received += chunk.size();
    if (!kept.isEmpty())
        sink(kept);
    return over;
}

QCoro::Task<Answer> exchange(Request request, Limits limits, Sink sink, std::stop_token stop)
{
    Answer answer;
    if (stop.stop_requested()) {
        answer.failure = Failure::Cancelled;
        co_return answer;
    }
    QNetworkRequest outgoing = request.request;
    outgoing.setTransferTimeout(limits.timeoutMs);

    bool tooLarge = false;
    qsizetype received = 0;
    // The call resumes inside the reply's finished signal, so the session
    // (and with it the reply) is only released once control is back in the
    // event loop; a reply still running is cancelled on every way out.
    auto* const session = new NoRedirect;
    if (request.direct)
        session->setProxy(QNetworkProxy::NoProxy);
    QNetworkReply* const raw =
        request.postBody ? session->post(outgoing, *request.postBody) : session->get(outgoing);
    const auto release = qScopeGuard([session, raw] {
        raw->disconnect();
        if (!raw->isFinished())
            raw->abort();
        session->deleteLater();
    });
    // A stop may be requested from any thread; the abort runs on the
    // reply's own. The callback is gone before the reply is released.
    const std::stop_callback onStop(
        stop, [raw] { QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection); });
    // No read-buffer cap: with one, Qt 6.4 can stall a transfer for good.
    // The body is taken out as it arrives instead, so the reply itself never
    // holds more than what came in since the last event.
    const bool readRejection = request.readRejection;
    const auto wanted = [readRejection](const QNetworkReply& reply) {
        return readRejection || successful(reply);
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, wanted] {
        // A rejection is decided by its status alone unless its body is asked
        // for. Aborting from inside this signal would leave the reply unfinished.
        if (raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !wanted(*raw))
            QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    QObject::connect(raw, &QNetworkReply::readyRead, raw,
                     [raw, wanted, &limits, &received, &tooLarge, &sink] {
                         if (tooLarge || !wanted(*raw))
                             return;
                         tooLarge = take(*raw, limits.bodyBytes, received, sink);
                         if (tooLarge)
                             QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
                     });
    if (!raw->isFinished())
        co_await qCoro(raw).waitForFinished();

    const auto failed = [&](Failure network) {
        answer.failure = stop.stop_requested() ? Failure::Cancelled : network;
        answer.message = NoRedirect::errorString(*raw);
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
    if (!tooLarge) {
        // Qt reports a status outside 2xx as an error of its own; for a read
        // rejection only the network and proxy layers' errors (below 200) end it.
        const QNetworkReply::NetworkError error = raw->error();
        if (error != QNetworkReply::NoError && (answer.successful() || error < 200)) {
            failed(Failure::Network);
            co_return answer;
        }
        tooLarge = take(*raw, limits.bodyBytes, received, sink);
    }
    if (tooLarge)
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
    Sink collect = [&body](QByteArrayView bytes) { body += bytes; };
    Answer answer = co_await exchange(std::move(request), limits, std::move(collect), stop);
    if (answer.failure == Failure::None)
        answer.body = std::move(body);
    co_return answer;
}

QCoro::Task<Answer> stream(Request request, Limits limits, ServerSentEvents::Handler onEvent,
                           std::stop_token stop)
{
    ServerSentEvents events(std::move(onEvent));
    Sink parse = [&events](QByteArrayView bytes) { events.feed(bytes); };
    co_return co_await exchange(std::move(request), limits, std::move(parse), stop);
}

} // namespace HttpExchange
