#pragma once

#include "connect/ServerSentEvents.h"

#include <functional>
#include <optional>
#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <stop_token>

class NoRedirect;

// One request and its answer over a NoRedirect session (the caller's, or a
// fresh one). A redirect is
// never followed: a 3xx answer is the result like any other. An answer
// outside 2xx is its status alone, its body dropped as it arrives, unless
// the request asks to read rejections. A body is counted as it arrives and the exchange ends as
// soon as it passes the cap; a transfer that stays silent for the timeout
// ends; a stop request ends it at once.
namespace HttpExchange {

struct Request
{
    QNetworkRequest request;
    // Sent as a POST with this body; a GET without one.
    std::optional<QByteArray> postBody;
    // Reads the body of an answer outside 2xx too, under the same cap, for
    // callers whose rejections carry a reason in their body.
    bool readRejection = false;
    // The caller's session, kept across its requests so that they share
    // its connections; a fresh one for this exchange alone when none.
    NoRedirect* session = nullptr;
    // Connects without any proxy, whatever the environment names: for a
    // loopback peer whose requests must never pass through another party.
    bool direct = false;
};

struct Limits
{
    qsizetype bodyBytes;
    int timeoutMs;
    // The header block's cap, names and values counted; none when zero.
    qsizetype headBytes = 0;
};

enum class Failure {
    None,
    // The transfer failed, timed out or was refused; the message says how.
    Network,
    // The peer answered with something that is not HTTP.
    NoAnswer,
    // The body, or the header block, passed its cap.
    TooLarge,
    // The caller asked the exchange to stop.
    Cancelled,
};

struct Answer
{
    // Zero when no HTTP answer arrived.
    int status = 0;
    QList<QNetworkReply::RawHeaderPair> headers;
    // At most the cap; empty for a stream and for an answer outside 2xx
    // unless its request asked to read rejections.
    QByteArray body;
    Failure failure = Failure::None;
    // The platform's description of a Network failure; for a time-out, ours.
    QString message;
    // A Network failure because the transfer stayed silent for the timeout.
    bool timedOut = false;

    bool successful() const { return status >= 200 && status <= 299; }
    // The value of a header, matched without regard to case; empty if absent.
    QByteArray header(QByteArrayView name) const;
};

QCoro::Task<Answer> send(Request request, Limits limits, std::stop_token stop = {});

// Takes the bytes of a body as they arrive, however they are split; false
// ends the exchange there and the answer counts as complete.
using Sink = std::function<bool(QByteArrayView)>;
// Asked once, with the status and headers, for the sink of a body that is
// read; no sink ends the exchange at its head.
using Reader = std::function<Sink(const Answer& head)>;

// The same exchange with the body handed to the reader's sink as it
// arrives (the answer's body stays empty), under the same cap, timeout and
// stop rules. The sink runs on the exchange's thread and must not throw.
QCoro::Task<Answer> receive(Request request, Limits limits, Reader reader, std::stop_token stop = {});

// The same exchange with a text/event-stream body handed over event by event
// as it arrives, under the same cap, timeout and stop rules; events complete
// within the cap are delivered before the exchange ends. The handler runs on
// the exchange's thread and must not throw.
QCoro::Task<Answer> stream(Request request, Limits limits, ServerSentEvents::Handler onEvent,
                           std::stop_token stop = {});

} // namespace HttpExchange
