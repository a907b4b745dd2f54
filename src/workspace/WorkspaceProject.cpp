#include "workspace/WorkspaceProject.h"

#include "foundation/L10n.h"
#include "workspace/RecordCodec.h"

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
    const QString root = QDir::cleanPath(base);
    if (legacyChat)
        return root + QStringLiteral("/Sessions/") + RecordCodec::uuidText(*legacyChat);
    return root + QStringLiteral("/Projects/") + RecordCodec::uuidText(id);
}

QByteArray WorkspaceProject::encode() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), RecordCodec::uuidText(id));
    if (name)
        object.insert(QStringLiteral("name"), *name);
    if (legacyChat)
        object.insert(QStringLiteral("legacyChat"), RecordCodec::uuidText(*legacyChat));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

WorkspaceProject WorkspaceProject::decode(const QByteArray& json)
{
    using namespace RecordCodec;
    const QJsonObject object = parseObject(json);
    return WorkspaceProject(requiredUuid(object, u"id"), optionalString(object, u"name"),
                            optionalUuid(object, u"legacyChat"));
}
