/*
 * Assembles bytes into lines in feed and lines into events in line, keeping both unfinished parts
 * in members between calls. The handler runs inside feed, on the caller's thread, and an event not
 * yet closed by a blank line is never delivered.
 */
#include "connect/ServerSentEvents.h"

#include <utility>

ServerSentEvents::ServerSentEvents(Handler handler) : m_handler(std::move(handler)) {}

void ServerSentEvents::feed(QByteArrayView bytes)
{
    for (const char c : bytes) {
        // A CRLF split between two arrivals ends one line, not two.
        if (std::exchange(m_afterCarriageReturn, false) && c == '\n')
            continue;
        if (c == '\r' || c == '\n') {
            m_afterCarriageReturn = c == '\r';
            line(m_line);
            m_line.clear();
            continue;
        }
        m_line.append(c);
    }
}

void ServerSentEvents::line(QByteArrayView text)
{
    // A byte order mark is dropped from the very first line only; later it is ordinary text.
    if (!std::exchange(m_started, true) && text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    if (text.isEmpty()) {
        if (m_hasData) {
            m_handler(ServerSentEvent{m_type.isEmpty() ? QStringLiteral("message") : m_type, m_data, m_id});
        }
        // m_id is left out on purpose of the rule that it outlives its event.
        m_type.clear();
        m_data.clear();
        m_hasData = false;
        return;
    }
    if (text.startsWith(':'))
        return;
    const qsizetype colon = text.indexOf(':');
    const QByteArrayView field = colon < 0 ? text : text.first(colon);
    QByteArrayView value = colon < 0 ? QByteArrayView() : text.sliced(colon + 1);
    // One space belongs to the syntax; with two, the second is part of the value.
    if (value.startsWith(' '))
        value = value.sliced(1);
    if (field == "data") {
        if (m_hasData)
            m_data.append(QLatin1Char('\n'));
        m_data.append(QString::fromUtf8(value));
        m_hasData = true;
    } else if (field == "event") {
        m_type = QString::fromUtf8(value);
    } else if (field == "id" && !value.contains('\0')) {
        m_id = QString::fromUtf8(value);
    }
}
