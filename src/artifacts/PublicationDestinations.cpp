/*
 * Labels, stores, compares and hashes a set of destinations. toJson() writes the space id only
 * when there is one, even an empty one, and fromJson() reads the same keys back. Equality and
 * qHash() must cover the same fields under the same notion of equivalent text, since equal values
 * have to hash alike; a new field belongs in all four places.
 */
#include "artifacts/PublicationDestinations.h"

#include "artifacts/UnicodeText.h"
#include "foundation/JsonReader.h"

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
    return JsonReader::attempt([&] {
        const JsonReader json = JsonReader::of(value);
        // C++ leaves the order in which constructor arguments are evaluated open, so nothing may
        // rely on which key is read first.
        return PublicationDestinations(json.string(u"jiraProject"), json.string(u"confluenceSpace"),
                                       json.string(u"confluenceParent"), json.string(u"jiraSite"),
                                       json.string(u"confluenceSite"),
                                       json.optionalString(u"confluenceSpaceID"));
    });
}

bool PublicationDestinations::operator==(const PublicationDestinations& other) const
{
    // Presence must agree first: the last test below dereferences the other id after looking only
    // at its own.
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
    // Composed forms make an accented letter hash alike whether it is stored as one code point or
    // as a letter plus a combining mark.
    seed = combine(seed, UnicodeText::composed(destinations.jiraProject));
    seed = combine(seed, UnicodeText::composed(destinations.confluenceSpace));
    seed = combine(seed, UnicodeText::composed(destinations.confluenceParent));
    seed = combine(seed, UnicodeText::composed(destinations.jiraSite));
    seed = combine(seed, UnicodeText::composed(destinations.confluenceSite));
    // Presence is hashed apart from the text, so an absent id and an empty one feed the hash
    // differently, as operator== tells them apart.
    seed = combine(seed, destinations.confluenceSpaceID.has_value());
    if (destinations.confluenceSpaceID)
        seed = combine(seed, UnicodeText::composed(*destinations.confluenceSpaceID));
    return seed;
}
