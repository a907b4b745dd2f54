#pragma once

#include "artifacts/PublicationDestinations.h"
#include "artifacts/PublicationItem.h"
#include "artifacts/PublicationReceipt.h"
#include "publication/PublicationAPI.h"
#include "publication/PublicationTarget.h"

#include <memory>
#include <optional>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

// The confirmed destination of one publication run: the clients to use and
// the identifiers every later request needs. Built once by prepare (the
// REST side) and by the run right after it (the MCP targets and their ids),
// then only read.
struct Destination
{
    std::optional<PublicationAPI> jira;
    std::optional<PublicationAPI> wiki;
    std::shared_ptr<PublicationTarget> rovoJira;
    std::shared_ptr<PublicationTarget> rovoWiki;
    QString project;    // as Jira writes it
    QString projectID;  // part of every epic's and task's identity
    QString epicType;   // empty when the package holds no epic
    QString taskType;   // empty when the package holds no task
    QString space;      // as Confluence writes it
    QString spaceID;    // part of every page's identity
    QString pageParent; // empty: the space root

    // Confirms the Jira project and its issue types, then the Confluence
    // space and parent page, for the clients given. Only reads; throws at
    // the first check that fails.
    static QCoro::Task<Destination> prepare(QList<PublicationItem> items, PublicationDestinations choice,
                                            std::optional<PublicationAPI> jira,
                                            std::optional<PublicationAPI> wiki);

    // Each goes to the MCP target of the item's service when there is one,
    // else to the Confluence REST interface for a page and to the Jira REST
    // interface for everything else. Each sends at most one request.
    QCoro::Task<QStringList> existing(PublicationItem item, QString label) const;
    QCoro::Task<QString> create(PublicationItem item, QString label, std::optional<QString> parent) const;
    QCoro::Task<PublicationReceipt> verify(PublicationItem item, QString key, QString label,
                                           std::optional<QString> parent, bool recovering) const;

private:
    enum class Backend { Rovo, Wiki, Jira };
    Backend backendOf(const PublicationItem& item) const;
    const PublicationAPI& jiraClient() const;

    QCoro::Task<QStringList> jiraExisting(PublicationItem item, QString label) const;
    QCoro::Task<QString> jiraCreate(PublicationItem item, QString label, std::optional<QString> parent) const;
    QCoro::Task<PublicationReceipt> jiraVerify(PublicationItem item, QString key, QString label,
                                               std::optional<QString> parent) const;
    QCoro::Task<QStringList> wikiExisting(PublicationItem item) const;
    QCoro::Task<QString> wikiCreate(PublicationItem item, QString label) const;
    QCoro::Task<PublicationReceipt> wikiVerify(PublicationItem item, QString key, QString label) const;
};
