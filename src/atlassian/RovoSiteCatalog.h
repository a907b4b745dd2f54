#pragma once

#include "connect/SourceService.h"

#include <memory>
#include <optional>
#include <QCoroTask>
#include <QList>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

// What the sign-in and the connection checks ask of the Atlassian MCP
// client: which sites a token reaches for a service, and whether it reaches
// the service's product on one cloud. The MCP client provides it; tests
// install a fake.
class RovoSiteCatalog
{
public:
    struct Site
    {
        QUrl site;
        QString cloudID;
    };

    virtual ~RovoSiteCatalog() = default;
    // Every site the token reaches for the service, or exactly the expected
    // one (already normalized) with its cloud identifier.
    virtual QCoro::Task<QList<Site>> resources(SourceService service, std::optional<QUrl> expected,
                                               QNetworkRequest prototype) = 0;
    // Succeeds when the token reads the service's product on that cloud.
    virtual QCoro::Task<> verify(SourceService service, QNetworkRequest prototype, QString cloudID) = 0;

    // The catalog in use; without one every call fails with Atlassian's
    // unexpected-response message.
    static void install(std::shared_ptr<RovoSiteCatalog> catalog);
    static std::shared_ptr<RovoSiteCatalog> installed();
};
