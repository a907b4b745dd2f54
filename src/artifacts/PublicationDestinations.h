#pragma once

#include <optional>
#include <QJsonObject>
#include <QString>

// Where a package goes. The empty value stands for "no destinations" where a
// digest must cover the items alone.
struct PublicationDestinations
{
    QString jiraProject;
    QString confluenceSpace;
    QString confluenceParent; // empty: the space's home page
    QString jiraSite;
    QString confluenceSite;
    std::optional<QString> confluenceSpaceID;

    PublicationDestinations() = default;
    PublicationDestinations(QString jiraProject, QString confluenceSpace, QString confluenceParent,
                            QString jiraSite, QString confluenceSite,
                            std::optional<QString> confluenceSpaceID)
        : jiraProject(std::move(jiraProject)), confluenceSpace(std::move(confluenceSpace)),
          confluenceParent(std::move(confluenceParent)), jiraSite(std::move(jiraSite)),
          confluenceSite(std::move(confluenceSite)), confluenceSpaceID(std::move(confluenceSpaceID))
    {
    }

    // "ID <id>" when a space id is present (even an empty one), else the key.
    QString confluenceSpaceLabel() const;

    QJsonObject toJson() const;
    static std::optional<PublicationDestinations> fromJson(const QJsonValue& value);

    bool operator==(const PublicationDestinations& other) const;
};

size_t qHash(const PublicationDestinations& destinations, size_t seed = 0);
