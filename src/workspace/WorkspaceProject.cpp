/*
 * Converts a project record to compact JSON and back, and derives its display title and folder
 * path from the same fields. An unset optional field is left out of the JSON, so a missing name
 * and an empty one are stored differently.
 */
#include "workspace/WorkspaceProject.h"

#include "foundation/JsonReader.h"
#include "foundation/L10n.h"
#include "foundation/RecordID.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

WorkspaceProject::WorkspaceProject(QUuid id, std::optional<QString> name, std::optional<QUuid> legacyChat)
    : id(id), name(std::move(name)), legacyChat(legacyChat)
{
}

QString WorkspaceProject::title() const
{
    if (name)
        return *name;
    return L10n::text(QStringLiteral("My project"), QStringLiteral("Мой проект"));
}

QString WorkspaceProject::folder(const QString& base) const
{
    // cleanPath drops a trailing slash, so the base "/data/" becomes "/data" and the result is
    // "/data/Projects/<id>" with one separator.
    const QString root = QDir::cleanPath(base);
    if (legacyChat)
        return root + QStringLiteral("/Sessions/") + RecordID::text(*legacyChat);
    return root + QStringLiteral("/Projects/") + RecordID::text(id);
}

QByteArray WorkspaceProject::encode() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), RecordID::text(id));
    if (name)
        object.insert(QStringLiteral("name"), *name);
    if (legacyChat)
        object.insert(QStringLiteral("legacyChat"), RecordID::text(*legacyChat));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

WorkspaceProject WorkspaceProject::decode(const QByteArray& json)
{
    const JsonReader record = JsonReader::parse(json);
    return WorkspaceProject(record.uuid(u"id"), record.optionalString(u"name"),
                            record.optionalUuid(u"legacyChat"));
}
