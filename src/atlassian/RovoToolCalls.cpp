// Tool calls of the Atlassian MCP client: names and arguments given with
// alternatives are matched to the schemas the server announced, so that
// nothing the tool does not know is ever sent.
#include "atlassian/RovoTransport.h"

#include "foundation/L10n.h"

#include <QJsonArray>

namespace {

// The names of a schema's "required" list; none unless it is a list of texts.
QStringList requiredNames(const QJsonObject& schema)
{
    // A single entry that is not text discards the whole list. The check in arguments() then has
    // nothing to compare, and the server is left to judge the call.
    const QJsonValue value = schema.value(QStringLiteral("required"));
    if (!value.isArray())
        return {};
    QStringList names;
    for (const QJsonValue& name : value.toArray()) {
        if (!name.isString())
            return {};
        names.append(name.toString());
    }
    return names;
}

// The texts of an "enum" list; none unless it is a list of texts.
std::optional<QStringList> enumeration(const QJsonObject& schema)
{
    // No value means the schema sets no limit, whereas an empty list is a limit that no text can
    // meet. Callers must keep the two apart.
    const QJsonValue value = schema.value(QStringLiteral("enum"));
    if (!value.isArray())
        return std::nullopt;
    QStringList texts;
    for (const QJsonValue& text : value.toArray()) {
        if (!text.isString())
            return std::nullopt;
        texts.append(text.toString());
    }
    return texts;
}

bool nonEmptyObject(const QJsonValue& value)
{
    return value.isObject() && !value.toObject().isEmpty();
}

} // namespace

QString RovoTransport::tool(const QString& alternatives) const
{
    // Order is preference: for "listJiraProjects|getVisibleJiraProjects" the second name is used
    // only if the first was not announced. The error names the first alternative. The handshake
    // must have filled m_tools before this is called.
    const QStringList names = alternatives.split(QLatin1Char('|'));
    for (const QString& name : names) {
        if (m_tools.contains(name))
            return name;
    }
    throw AppIssue(
        L10n::text(QStringLiteral("This Atlassian connection does not offer %1.").arg(names.first()),
                   QStringLiteral("Подключение Atlassian не предоставляет %1.").arg(names.first())));
}

QJsonObject RovoTransport::properties(const QString& tool) const
{
    // An unknown tool or a schema without properties gives an empty object, so each required
    // argument then fails in arguments() and each optional one is skipped.
    const QJsonValue properties = m_tools.value(tool).value(QStringLiteral("properties"));
    return properties.isObject() ? properties.toObject() : QJsonObject();
}

QJsonObject RovoTransport::arguments(const QString& tool, const QList<Argument>& list) const
{
    const QJsonObject offered = properties(tool);
    QJsonObject result;
    for (const Argument& argument : list) {
        // Searches in the order of the argument's own alternatives, not in the order of the
        // schema, so at most one of them is sent.
        const auto key = std::find_if(argument.keys.cbegin(), argument.keys.cend(),
                                      [&offered](const QString& name) { return offered.contains(name); });
        if (key == argument.keys.cend()) {
            if (argument.required)
                throw AppIssue(L10n::text(
                    QStringLiteral("Atlassian tool %1 does not support %2.").arg(tool, argument.keys.first()),
                    QStringLiteral("Инструмент Atlassian %1 не поддерживает %2.")
                        .arg(tool, argument.keys.first())));
            continue;
        }
        QJsonValue value = argument.value;
        // JSON Schema also allows a plain true or false here; the value then goes out unchanged.
        const QJsonValue schemaValue = offered.value(*key);
        if (schemaValue.isObject()) {
            const QJsonObject schema = schemaValue.toObject();
            // A single text is wrapped for a parameter that takes a list: "page" becomes ["page"].
            // The enum test below then no longer applies, since the value is not a text any more.
            if (schema.value(QStringLiteral("type")) == QStringLiteral("array") && value.isString())
                value = QJsonArray{value};
            const std::optional<QStringList> allowed = enumeration(schema);
            // With an enum of ["html"], an optional "markdown" is left out so that the server uses
            // its default, while a required value fails the call.
            if (allowed && value.isString() && !allowed->contains(value.toString())) {
                if (argument.required)
                    throw invalidResponse();
                continue;
            }
        }
        result.insert(*key, value);
    }
    QStringList missing;
    // Runs on the finished result, so it also catches an optional argument dropped above that the
    // schema insists on.
    for (const QString& name : requiredNames(m_tools.value(tool))) {
        if (!result.contains(name))
            missing.append(name);
    }
    if (!missing.isEmpty()) {
        const QString names = missing.join(QStringLiteral(", "));
        throw AppIssue(L10n::text(
            QStringLiteral("Atlassian tool %1 requires additional fields: %2.").arg(tool, names),
            QStringLiteral("Инструмент Atlassian %1 требует дополнительные поля: %2.").arg(tool, names)));
    }
    return result;
}

QCoro::Task<QJsonValue> RovoTransport::call(QString alternatives, QList<Argument> list, std::stop_token stop)
{
    // The name and arguments are settled before rpc() is called, so a mismatch with the schema
    // throws without sending anything.
    const QString resolved = tool(alternatives);
    const QJsonObject args = arguments(resolved, list);
    auto calling = rpc(QStringLiteral("tools/call"),
                       QJsonObject{{QStringLiteral("name"), resolved}, {QStringLiteral("arguments"), args}},
                       false, std::move(stop));
    const QJsonObject result = co_await calling;
    // A tool's own failure arrives inside a normal result, unlike a protocol error, which
    // ReplyReader has already thrown.
    if (result.value(QStringLiteral("isError")) == QJsonValue(true))
        throw AppIssue(L10n::text(
            QStringLiteral("Atlassian rejected %1. Check site access, tool permissions and required fields.")
                .arg(resolved),
            QStringLiteral(
                "Atlassian отклонил %1. Проверьте доступ к сайту, права инструмента и обязательные поля.")
                .arg(resolved)));
    const QJsonValue structured = result.value(QStringLiteral("structuredContent"));
    // Structured content wins over the content list. A "result" wrapper is removed, so
    // {"result":[1,2]} passes on [1,2]; an empty object counts as absent and falls through.
    if (nonEmptyObject(structured)) {
        const QJsonObject object = structured.toObject();
        co_return payload(object.contains(QStringLiteral("result")) ? object.value(QStringLiteral("result"))
                                                                    : structured);
    }
    const QJsonValue content = result.value(QStringLiteral("content"));
    const QJsonArray items = content.toArray();
    // all_of is true for an empty list, and toArray() gives an empty list for anything that is not
    // an array, so both cases are tested separately below.
    const bool objects =
        std::all_of(items.begin(), items.end(), [](const QJsonValue& item) { return item.isObject(); });
    if (content.isArray() && !items.isEmpty() && objects)
        co_return payload(content);
    throw invalidResponse();
}
