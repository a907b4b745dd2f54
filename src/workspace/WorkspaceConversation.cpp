/*
 * Turns a chat record into compact JSON and back, and derives the texts that depend on its state.
 * encode() leaves out optional fields that are not set, and decode() reads exactly those fields
 * with the optional readers, so the two must change together. Agent and persona travel as raw
 * values, and an unknown one rejects the record. Messages, review and design packages convert
 * themselves; this code only places them in the object.
 */
#include "workspace/WorkspaceConversation.h"

#include "foundation/JsonReader.h"
#include "foundation/L10n.h"
#include "foundation/RecordDate.h"
#include "foundation/RecordID.h"

#include <QJsonArray>
#include <QJsonDocument>

// The id, creation time and title come from the member defaults, so each chat built this way is a
// new one.
WorkspaceConversation::WorkspaceConversation(WorkspaceAgent agent, std::optional<QUuid> projectID)
    : projectID(projectID), agent(agent)
{
}

QString WorkspaceConversation::defaultTitle()
{
    return QStringLiteral("Новый чат");
}

// Codex with the persona stored as "Аналитик" gives "codex/Аналитик". These keys are saved with
// the chat, so a changed raw value would no longer find its old sessions.
QString WorkspaceConversation::sessionKey(WorkspaceAgent agent, WorkspacePersona persona)
{
    return agent.rawValue() + QLatin1Char('/') + persona.rawValue();
}

QString WorkspaceConversation::displayTitle() const
{
    // The default title is translated only while the chat is empty. Once there is a message, the
    // stored title is shown as it is, even if it still equals the default.
    if (messages.isEmpty() && title == defaultTitle())
        return L10n::text(QStringLiteral("New chat"), defaultTitle());
    return title;
}

QByteArray WorkspaceConversation::encode() const
{
    QJsonObject object;
    object.insert(QStringLiteral("id"), RecordID::text(id));
    object.insert(QStringLiteral("created"), RecordDate::toReferenceSeconds(created));
    if (projectID)
        object.insert(QStringLiteral("projectID"), RecordID::text(*projectID));
    object.insert(QStringLiteral("title"), title);
    object.insert(QStringLiteral("agent"), agent.rawValue());
    object.insert(QStringLiteral("persona"), persona.rawValue());
    QJsonObject sessionObject;
    for (auto it = sessions.cbegin(); it != sessions.cend(); ++it)
        sessionObject.insert(it.key(), it.value());
    // Written even when empty, because decode() does not treat sessions as optional.
    object.insert(QStringLiteral("sessions"), sessionObject);
    QJsonArray messageArray;
    for (const WorkspaceMessage& message : messages)
        messageArray.append(message.toJson());
    object.insert(QStringLiteral("messages"), messageArray);
    object.insert(QStringLiteral("interrupted"), interrupted);
    // A list that is set but empty is written as [], so it stays distinct from one that is not
    // set.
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
    const JsonReader record = JsonReader::parse(json);
    WorkspaceConversation chat;
    chat.id = record.uuid(u"id");
    chat.created = record.date(u"created");
    chat.projectID = record.optionalUuid(u"projectID");
    chat.title = record.string(u"title");
    // Both strings are read before either is judged, so an absent persona is reported ahead of an
    // unknown agent.
    const auto agent = WorkspaceAgent::fromRawValue(record.string(u"agent"));
    const auto persona = WorkspacePersona::fromRawValue(record.string(u"persona"));
    if (!agent)
        JsonReader::malformed(u"agent");
    if (!persona)
        JsonReader::malformed(u"persona");
    chat.agent = *agent;
    chat.persona = *persona;
    chat.sessions = record.object(u"sessions").stringMembers();
    for (const QJsonValue& message : record.array(u"messages"))
        chat.messages.append(WorkspaceMessage::fromJson(message));
    chat.interrupted = record.boolean(u"interrupted");
    if (const auto files = record.optionalArray(u"pendingFiles"))
        chat.pendingFiles = JsonReader::strings(*files);
    if (const auto review = record.optionalObject(u"artifactReview")) {
        chat.artifactReview = ArtifactReviewRecord::fromJson(review->json());
        // A review that is present but unreadable fails the whole chat; otherwise the next save
        // would drop it silently.
        if (!chat.artifactReview)
            JsonReader::malformed(u"artifactReview");
    }
    if (const auto packages = record.optionalArray(u"designPackages")) {
        QList<DesignWork> list;
        // The list is filled apart and assigned at the end; one bad entry rejects the record.
        for (const QJsonValue& entry : *packages) {
            auto work = DesignWork::fromJson(entry);
            if (!work)
                JsonReader::malformed(u"designPackages");
            list.append(*work);
        }
        chat.designPackages = list;
    }
    return chat;
}

// Written out by hand, so a field added to the struct must be added here too, or changes to it go
// unnoticed.
bool WorkspaceConversation::operator==(const WorkspaceConversation& other) const
{
    return id == other.id && created == other.created && projectID == other.projectID &&
           title == other.title && agent == other.agent && persona == other.persona &&
           sessions == other.sessions && messages == other.messages && interrupted == other.interrupted &&
           pendingFiles == other.pendingFiles && artifactReview == other.artifactReview &&
           designPackages == other.designPackages;
}
