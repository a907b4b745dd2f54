/*
 * Reads one JSON line at a time and translates it by the rules of the tool that wrote it. The
 * Claude side rebuilds the reply from streamed deltas and finished messages, so its lines must
 * come in the order of output, and it sends the whole text so far each time. The Codex side keeps
 * no state and passes on each finished message as a piece to add. Both end a run's events with
 * success or failure as the tool reports it.
 */
#include "agent/WorkspaceDecoder.h"

#include "foundation/L10n.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The standard textual form only: 8-4-4-4-12 hexadecimal digits, either case.
bool isUuid(const QString& text)
{
    // 32 digits and 4 hyphens. Forms in braces or without hyphens fail here.
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    return true;
}

// The identifier later becomes an argument when the session is resumed. A UUID begins with a
// hexadecimal digit, so it cannot be taken for an option; any other value adds no event.
void appendSession(QList<WorkspaceEvent>& events, const QJsonValue& value)
{
    if (value.isString() && isUuid(value.toString()))
        events.append(WorkspaceEvent::session(value.toString()));
}

// Prefers the result text, then the error list, then a general sentence.
QString claudeFailure(const QJsonObject& object, const QString& result)
{
    if (!result.isEmpty())
        return result;
    const QJsonValue errors = object.value(QLatin1String("errors"));
    if (errors.isArray()) {
        QStringList texts;
        // One entry that is not a string discards the whole list, rather than showing a message
        // with holes in it.
        bool allStrings = true;
        for (const QJsonValue& error : errors.toArray()) {
            allStrings = allStrings && error.isString();
            texts << error.toString();
        }
        if (allStrings)
            return texts.join(QLatin1Char('\n'));
    }
    return L10n::text(QStringLiteral("Claude Code reported an error."),
                      QStringLiteral("Claude Code сообщил об ошибке."));
}

// The message may sit inside an "error" object or directly on the line; the nested one is tried
// first.
QString codexFailure(const QJsonObject& object)
{
    const QJsonValue error = object.value(QLatin1String("error"));
    if (error.isObject()) {
        const QJsonValue message = error.toObject().value(QLatin1String("message"));
        if (message.isString())
            return message.toString();
    }
    const QJsonValue message = object.value(QLatin1String("message"));
    if (message.isString())
        return message.toString();
    return L10n::text(QStringLiteral("Codex reported an error."), QStringLiteral("Codex сообщил об ошибке."));
}

} // namespace

QList<WorkspaceEvent> WorkspaceDecoder::decode(QByteArrayView line)
{
    if (line.isEmpty())
        return {};
    // Qt's parser reads between the view's bounds and rejects invalid UTF-8.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromRawData(line.data(), line.size()));
    // A failed parse gives a null document, so broken JSON leaves here together with arrays.
    if (!document.isObject())
        return {};
    const QJsonObject object = document.object();
    const QJsonValue type = object.value(QLatin1String("type"));
    if (!type.isString())
        return {};
    return m_agent == WorkspaceAgent::Claude ? decodeClaude(object, type.toString())
                                             : decodeCodex(object, type.toString());
}

// Finished blocks "A" and "B" with "C" still streaming give the three separated by blank lines.
// With nothing streaming the result would end in a blank line, which is why the assistant branch
// joins the finished blocks itself.
QString WorkspaceDecoder::reply() const
{
    QStringList parts = m_finishedBlocks;
    parts << m_streamingText;
    return parts.join(QStringLiteral("\n\n"));
}

QList<WorkspaceEvent> WorkspaceDecoder::decodeClaude(const QJsonObject& object, const QString& type)
{
    QList<WorkspaceEvent> events;
    if (type == u"system") {
        appendSession(events, object.value(QLatin1String("session_id")));
    } else if (type == u"stream_event") {
        const QJsonValue event = object.value(QLatin1String("event"));
        // Indexing a missing key gives an undefined value, which differs from the string, so
        // incomplete events leave here too.
        if (!event.isObject() || event[QLatin1String("type")] != QLatin1String("content_block_delta"))
            return {};
        const QJsonValue delta = event[QLatin1String("delta")];
        if (!delta.isObject() || delta[QLatin1String("type")] != QLatin1String("text_delta") ||
            !delta[QLatin1String("text")].isString())
            return {};
        m_streamingText += delta[QLatin1String("text")].toString();
        events.append(WorkspaceEvent::replaceText(reply()));
    } else if (type == u"assistant") {
        const QJsonValue message = object.value(QLatin1String("message"));
        if (!message.isObject() || !message[QLatin1String("content")].isArray())
            return {};
        const QJsonArray content = message[QLatin1String("content")].toArray();
        QStringList texts;
        bool toolUse = false;
        for (const QJsonValue& item : content) {
            // Nothing has been stored yet at this point, so a malformed item drops the line
            // without leaving half a message behind.
            if (!item.isObject())
                return {};
            const QJsonValue itemType = item[QLatin1String("type")];
            if (itemType == QLatin1String("text") && item[QLatin1String("text")].isString())
                texts << item[QLatin1String("text")].toString();
            else if (itemType == QLatin1String("tool_use"))
                toolUse = true;
        }
        // The complete message takes the place of the deltas streamed for it; without the clear
        // its text would appear twice. A message holding only tool calls leaves the streamed text
        // as it is.
        if (!texts.isEmpty()) {
            m_finishedBlocks << texts.join(QLatin1Char('\n'));
            m_streamingText.clear();
            events.append(WorkspaceEvent::replaceText(m_finishedBlocks.join(QStringLiteral("\n\n"))));
        }
        if (toolUse)
            events.append(WorkspaceEvent::progress(WorkspaceActivity::CheckingSources));
    } else if (type == u"result") {
        const QJsonValue resultValue = object.value(QLatin1String("result"));
        const QString result = resultValue.isString() ? resultValue.toString() : QString();
        // A missing is_error counts as no error, but the subtype must be exactly "success".
        const bool succeeded = object.value(QLatin1String("is_error")) != QJsonValue(true) &&
                               object.value(QLatin1String("subtype")) == QLatin1String("success");
        if (succeeded) {
            appendSession(events, object.value(QLatin1String("session_id")));
            // The result repeats text already shown, so it serves only when no assistant message
            // with text came before.
            if (m_finishedBlocks.isEmpty() && !result.isEmpty())
                events.append(WorkspaceEvent::replaceText(result));
            events.append(WorkspaceEvent::success());
        } else {
            events.append(WorkspaceEvent::failure(claudeFailure(object, result)));
        }
    }
    return events;
}

QList<WorkspaceEvent> WorkspaceDecoder::decodeCodex(const QJsonObject& object, const QString& type) const
{
    QList<WorkspaceEvent> events;
    if (type == u"thread.started") {
        appendSession(events, object.value(QLatin1String("thread_id")));
    } else if (type == u"item.started") {
        const QJsonValue item = object.value(QLatin1String("item"));
        // An item that is not an object becomes a null value, which matches neither type below.
        const QJsonValue itemType = item.isObject() ? item[QLatin1String("type")] : QJsonValue();
        if (itemType == QLatin1String("command_execution"))
            events.append(WorkspaceEvent::progress(WorkspaceActivity::InspectingProject));
        else if (itemType == QLatin1String("mcp_tool_call"))
            events.append(WorkspaceEvent::progress(WorkspaceActivity::ReadingService));
    } else if (type == u"item.completed") {
        const QJsonValue item = object.value(QLatin1String("item"));
        // Other completed items, such as commands, yield nothing; only the agent's own messages
        // are reply text.
        if (item.isObject() && item[QLatin1String("type")] == QLatin1String("agent_message") &&
            item[QLatin1String("text")].isString())
            events.append(WorkspaceEvent::text(item[QLatin1String("text")].toString()));
    } else if (type == u"turn.completed") {
        events.append(WorkspaceEvent::success());
    } else if (type == u"turn.failed" || type == u"error") {
        events.append(WorkspaceEvent::failure(codexFailure(object)));
    }
    return events;
}
