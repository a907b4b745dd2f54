#pragma once

#include <functional>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// One event of a text/event-stream body.
struct ServerSentEvent
{
    QString type;
    QString data;
    QString id;

    friend bool operator==(const ServerSentEvent&, const ServerSentEvent&) = default;
};

// Cuts an event-stream body into events as its bytes arrive, however the
// bytes are split: lines end in CRLF, LF or CR, "data" lines join with line
// feeds, comments and unknown fields are skipped, and a blank line hands the
// event over (one without data is dropped). The type defaults to "message";
// the id carries over to later events until the stream sets another.
class ServerSentEvents
{
public:
    using Handler = std::function<void(const ServerSentEvent&)>;

    explicit ServerSentEvents(Handler handler);

    void feed(QByteArrayView bytes);

private:
    void line(QByteArrayView text);

    Handler m_handler;
    QByteArray m_line;
    bool m_afterCarriageReturn = false;
    bool m_started = false;
    QString m_type;
    QString m_data;
    bool m_hasData = false;
    QString m_id;
};
