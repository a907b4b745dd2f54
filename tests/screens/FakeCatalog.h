/*
 * Answers both lookups from one in-memory list that a test fills, so neither waits for anything or
 * needs a network.
 */
#pragma once

#include "atlassian/RovoSiteCatalog.h"
#include "foundation/AppIssue.h"

#include <QList>

// Stands in for the Atlassian MCP client's site list and product check.
class FakeCatalog : public RovoSiteCatalog
{
public:
    QList<Site> sites;
    int verifications = 0;

    QCoro::Task<QList<Site>> resources(SourceService, std::optional<QUrl> expected, QNetworkRequest) override
    {
        QList<Site> found;
        for (const Site& site : sites) {
            // Without an expected address every site in the list comes back.
            if (!expected || site.site == *expected)
                found.append(site);
        }
        co_return found;
    }

    QCoro::Task<> verify(SourceService, QNetworkRequest, QString cloudID) override
    {
        // Counted before the search, so a check that ends in the exception below counts too.
        ++verifications;
        for (const Site& site : sites) {
            if (site.cloudID == cloudID)
                co_return;
        }
        throw AppIssue(QStringLiteral("The site is out of reach."));
    }
};
