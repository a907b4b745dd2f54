#include "workspace/WorkspaceConversation.h"

#include "artifacts/RecordDate.h"
#include "foundation/L10n.h"
#include "workspace/RecordCodec.h"

#include <QJsonArray>
#include <QJsonDocument>

WorkspaceConversation::WorkspaceConversation(WorkspaceAgent agent, std::optional<QUuid> projectID)
    : projectID(projectID), agent(agent)
{
}

QString WorkspaceConversation::defaultTitle()
{
    return QStringLiteral("Новый чат");
}

QString WorkspaceConversation::sessionKey(WorkspaceAgent agent, WorkspacePersona persona)
{
    return agent.rawValue() + QLatin1Char('/') + persona.rawValue();
}

QString WorkspaceConversation::displayTitle() const
{
    if (messages.isEmpty() && title == defaultTitle())
        return L10n::text(QStringLiteral("New chat"), defaultTitle());
    return title;
}

QByteArray WorkspaceConversation::encode() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), RecordCodec::uuidText(id));
    object.insert(QStringLiteral("created"), RecordDate::toReferenceSeconds(created));
    if (projectID)
        object.insert(QStringLiteral("projectID"), RecordCodec::uuidText(*projectID));
    object.insert(QStringLiteral("title"), title);
    object.insert(QStringLiteral("agent"), agent.rawValue());
    object.insert(QStringLiteral("persona"), persona.rawValue());
    QJsonObject sessionObject;
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it)
        sessionObject.insert(it.key(), it.value());
    object.insert(QStringLiteral("sessions"), sessionObject);
    QJsonArray messageArray;
    for (const WorkspaceMessage& message : messages)
        messageArray.append(message.toJson());
    object.insert(QStringLiteral("messages"), messageArray);
    object.insert(QStringLiteral("interrupted"), interrupted);
    if (pendingFiles)
        object.insert(QStringLiteral("pendingFiles"), QJsonArray::fromStringList(*pendingFiles));
    if (artifactReview)
        object.insert(QStringLiteral("artifactReview"), artifactReview->toJson());
    if (designPackages) {
        QJsonArray packages;
        for (const DesignWork& work : *designPackages)
            packages.append(work.toJson());
        object.insert(QStringLiteral("designPackages"), packages);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

WorkspaceConversation WorkspaceConversation::decode(const QByteArray& json)
{
    using namespace RecordCodec;
    const QJsonObject object = parseObject(json);
    WorkspaceConversation chat;
    chat.id = requiredUuid(object, u"id");
    chat.created = requiredDate(object, u"created");
    chat.projectID = optionalUuid(object, u"projectID");
    chat.title = requiredString(object, u"title");
    const auto agent = WorkspaceAgent::fromRawValue(requiredString(object, u"agent"));
    const auto persona = WorkspacePersona::fromRawValue(requiredString(object, u"persona"));
    if (!agent || !persona)
        malformed();
    chat.agent = *agent;
    chat.persona = *persona;
    const QJsonObject sessions = requiredObject(object, u"sessions");
    for (auto it = sessions.constBegin(); it != sessions.constEnd(); ++it) {
        if (!it.value().isString())
            malformed();
        chat.sessions.insert(it.key(), it.value().toString());
    }
    for (const QJsonValue& message : requiredArray(object, u"messages"))
        chat.messages.append(WorkspaceMessage::fromJson(message));
    chat.interrupted = requiredBool(object, u"interrupted");
    if (const auto files = optionalArray(object, u"pendingFiles"))
        chat.pendingFiles = strings(*files);
    const QJsonValue review = object.value(u"artifactReview");
    if (!review.isUndefined() && !review.isNull()) {
        chat.artifactReview = ArtifactReviewRecord::fromJson(review);
        if (!chat.artifactReview)
            malformed();
    }
    if (const auto packages = optionalArray(object, u"designPackages")) {
        QList<DesignWork> list;
        for (const QJsonValue& entry : *packages) {
            auto work = DesignWork::fromJson(entry);
            if (!work)
                malformed();
            list.append(*work);
        }
        chat.designPackages = list;
    }
    return chat;
}

bool WorkspaceConversation::operator==(const WorkspaceConversation& other) const
{
    return id == other.id && created == other.created && projectID == other.projectID &&
           title == other.title && agent == other.agent && persona == other.persona &&
           sessions == other.sessions && messages == other.messages && interrupted == other.interrupted &&
           pendingFiles == other.pendingFiles && artifactReview == other.artifactReview &&
           designPackages == other.designPackages;
}
