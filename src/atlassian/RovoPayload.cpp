// The payload of an Atlassian MCP tool answer: the tools wrap their JSON in
// text items, result wrappers, code fences or a label line, sometimes more
// than once; this takes the wrapping off, a bounded number of levels deep.
#include "atlassian/RovoTransport.h"

#include "foundation/Graphemes.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

constexpr int deepest = 7;

bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c.category() == QChar::Separator_Space;
}

bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString trimmed(const QString& text, bool newlines)
{
    const auto trim = [newlines](QChar c) { return isSpace(c) || (newlines && isNewline(c)); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trim(text.at(begin)))
        ++begin;
    while (end > begin && trim(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin);
}

QStringList lines(const QString& text)
{
    QStringList result;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isNewline(text.at(i))) {
            result.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    result.append(text.sliced(start));
    return result;
}

// JSON only when it starts like an object, a list or a string.
std::optional<QJsonValue> asJson(const QString& text)
{
    if (!text.startsWith(u'[') && !text.startsWith(u'{') && !text.startsWith(u'"'))
        return std::nullopt;
    return RovoTransport::readJson(text.toUtf8());
}

const QString fence = QStringLiteral("```");

// The JSON between the first opening fence and its closing fence, when
// nothing after the closing fence opens another one.
std::optional<QJsonValue> fenced(const QStringList& all)
{
    qsizetype open = -1;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QString mark = trimmed(all.at(i), false).toLower();
        if (mark == fence || mark == fence + QStringLiteral("json")) {
            open = i;
            break;
        }
    }
    if (open < 0)
        return std::nullopt;
    qsizetype close = -1;
    for (qsizetype i = open + 1; i < all.size(); ++i) {
        if (trimmed(all.at(i), false) == fence) {
            close = i;
            break;
        }
    }
    if (close < 0)
        return std::nullopt;
    for (qsizetype i = close + 1; i < all.size(); ++i) {
        if (all.at(i).startsWith(fence))
            return std::nullopt;
    }
    return asJson(trimmed(all.mid(open + 1, close - open - 1).join(u'\n'), true));
}

// The JSON after a short first line that ends in a colon.
std::optional<QJsonValue> labelled(const QStringList& all)
{
    if (all.size() < 2 || !all.first().endsWith(u':') || Graphemes::count(all.first()) > 159)
        return std::nullopt;
    return asJson(trimmed(all.mid(1).join(u'\n'), true));
}

bool isTextItem(const QJsonValue& value)
{
    const QJsonObject item = value.toObject();
    return value.isObject() && !item.isEmpty() &&
           item.value(QStringLiteral("type")) == QJsonValue(QStringLiteral("text")) &&
           item.value(QStringLiteral("text")).isString();
}

bool isResultWrapper(const QJsonObject& object)
{
    const QJsonValue content = object.value(QStringLiteral("content"));
    if (object.isEmpty() || !content.isArray())
        return false;
    const QJsonArray items = content.toArray();
    if (!std::all_of(items.begin(), items.end(), [](const QJsonValue& item) { return item.isObject(); }))
        return false;
    const QStringList keys = object.keys();
    return std::all_of(keys.cbegin(), keys.cend(), [](const QString& key) {
        return key == u"content" || key == u"isError" || key == u"_meta";
    });
}

} // namespace

std::optional<QJsonValue> RovoTransport::readJson(const QByteArray& text)
{
    // The document reader takes only an object or a list at the top, so a
    // bare value is read as the one element of a list around it.
    QJsonParseError parsed{};
    const QJsonDocument document = QJsonDocument::fromJson('[' + text + ']', &parsed);
    if (parsed.error != QJsonParseError::NoError || document.array().size() != 1)
        return std::nullopt;
    return document.array().first();
}

QJsonValue RovoTransport::payload(const QJsonValue& value, int depth)
{
    if (depth > deepest)
        return value;
    if (value.isArray()) {
        const QJsonArray items = value.toArray();
        if (items.isEmpty() || !std::all_of(items.begin(), items.end(), isTextItem))
            return value;
        QJsonArray decoded;
        QJsonArray structured;
        for (const QJsonValue& item : items) {
            const QJsonValue one = payload(item.toObject().value(QStringLiteral("text")), depth + 1);
            decoded.append(one);
            if (one.isObject() || one.isArray())
                structured.append(one);
        }
        if (structured.size() == 1)
            return structured.first();
        if (structured.size() > 1)
            return structured;
        return decoded.size() == 1 ? decoded.first() : QJsonValue(decoded);
    }
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        return isResultWrapper(object) ? payload(object.value(QStringLiteral("content")), depth + 1) : value;
    }
    if (!value.isString())
        return value;
    const QString text = value.toString();
    const QString bare = trimmed(text, true);
    if (const std::optional<QJsonValue> json = asJson(bare))
        return payload(*json, depth + 1);
    const QStringList all = lines(bare);
    if (const std::optional<QJsonValue> json = fenced(all))
        return payload(*json, depth + 1);
    if (const std::optional<QJsonValue> json = labelled(all))
        return payload(*json, depth + 1);
    return value;
}
