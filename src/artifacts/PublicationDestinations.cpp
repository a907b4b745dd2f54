#include "artifacts/PublicationDestinations.h"

#include "artifacts/PublicationJson.h"
#include "artifacts/UnicodeText.h"

QString PublicationDestinations::confluenceSpaceLabel() const
{
    return confluenceSpaceID ? QStringLiteral("ID ") + *confluenceSpaceID : confluenceSpace;
}

QJsonObject PublicationDestinations::toJson() const
{
    QJsonObject object{{QStringLiteral("jiraProject"), jiraProject},
                       {QStringLiteral("confluenceSpace"), confluenceSpace},
                       {QStringLiteral("confluenceParent"), confluenceParent},
                       {QStringLiteral("jiraSite"), jiraSite},
                       {QStringLiteral("confluenceSite"), confluenceSite}};
    if (confluenceSpaceID)
        object.insert(QStringLiteral("confluenceSpaceID"), *confluenceSpaceID);
    return object;
}

std::optional<PublicationDestinations> PublicationDestinations::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto jiraProject = PublicationJson::required(object, u"jiraProject");
    const auto confluenceSpace = PublicationJson::required(object, u"confluenceSpace");
    const auto confluenceParent = PublicationJson::required(object, u"confluenceParent");
    const auto jiraSite = PublicationJson::required(object, u"jiraSite");
    const auto confluenceSite = PublicationJson::required(object, u"confluenceSite");
    const auto spaceID = PublicationJson::optional(object, u"confluenceSpaceID");
    if (!jiraProject || !confluenceSpace || !confluenceParent || !jiraSite || !confluenceSite || !spaceID)
        return std::nullopt;
    return PublicationDestinations(*jiraProject, *confluenceSpace, *confluenceParent, *jiraSite,
                                   *confluenceSite, *spaceID);
}

bool PublicationDestinations::operator==(const PublicationDestinations& other) const
{
    if (confluenceSpaceID.has_value() != other.confluenceSpaceID.has_value())
        return false;
    return UnicodeText::equivalent(jiraProject, other.jiraProject) &&
           UnicodeText::equivalent(confluenceSpace, other.confluenceSpace) &&
           UnicodeText::equivalent(confluenceParent, other.confluenceParent) &&
           UnicodeText::equivalent(jiraSite, other.jiraSite) &&
           UnicodeText::equivalent(confluenceSite, other.confluenceSite) &&
           (!confluenceSpaceID || UnicodeText::equivalent(*confluenceSpaceID, *other.confluenceSpaceID));
}

size_t qHash(const PublicationDestinations& destinations, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, UnicodeText::composed(destinations.jiraProject));
    seed = combine(seed, UnicodeText::composed(destinations.confluenceSpace));
    seed = combine(seed, UnicodeText::composed(destinations.confluenceParent));
    seed = combine(seed, UnicodeText::composed(destinations.jiraSite));
    seed = combine(seed, UnicodeText::composed(destinations.confluenceSite));
    seed = combine(seed, destinations.confluenceSpaceID.has_value());
    if (destinations.confluenceSpaceID)
        seed = combine(seed, UnicodeText::composed(*destinations.confluenceSpaceID));
    return seed;
}
