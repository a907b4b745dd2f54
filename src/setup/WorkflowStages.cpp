#include "setup/WorkflowStages.h"

#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "setup/JsonSyntax.h"

#include <QJsonArray>
#include <QJsonObject>

namespace WorkflowStages {

bool isWorkflowFile(const QString& path)
{
    return path == u"system/workflow.json" || path == u"config/workflow.json";
}

// The one reader for the file and for the edited text alike: the top level
// must be an object or an array, as the engine takes nothing else.
QJsonDocument parse(const QString& text)
{
    const QByteArray data = text.toUtf8();
    QJsonParseError parsed{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parsed);
    if (parsed.error == QJsonParseError::NoError)
        return document;
    // Name the rule, not Qt's "illegal value".
    if (JsonSyntax::isBareValue(data))
        throw AppIssue::localized("The JSON text must be an object or an array.",
                                  "Текст JSON должен быть объектом или массивом.");
    const JsonSyntax::Place place = JsonSyntax::place(data, parsed);
    const QString line = QString::number(place.line);
    const QString column = QString::number(place.column);
    throw AppIssue(L10n::text(QStringLiteral("The JSON text is not valid at line %1, column %2: %3.")
                                  .arg(line, column, parsed.errorString()),
                              QStringLiteral("Текст JSON недопустим в строке %1, позиции %2: %3.")
                                  .arg(line, column, parsed.errorString())));
}

QString editorText(const QString& fileText)
{
    const QJsonDocument document = parse(fileText);
    const QString key = QString::fromUtf8("stages");
    const QJsonValue stages =
        document.isObject() && document.object().contains(key) ? document.object().value(key) : QJsonArray();
    // Qt's objects keep their keys sorted and its writer leaves "/" as it is.
    if (stages.isArray())
        return QString::fromUtf8(QJsonDocument(stages.toArray()).toJson(QJsonDocument::Indented));
    if (stages.isObject())
        return QString::fromUtf8(QJsonDocument(stages.toObject()).toJson(QJsonDocument::Indented));
    throw AppIssue::localized(
        "The workflow's \"stages\" value is neither a JSON array nor an object, so it cannot be edited here.",
        "Значение \"stages\" в файле процесса не является ни массивом, ни объектом JSON, поэтому его нельзя "
        "изменить здесь.");
}

} // namespace WorkflowStages
