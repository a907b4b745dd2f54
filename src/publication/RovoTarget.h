#pragma once

#include "atlassian/RovoDestination.h"
#include "publication/PublicationTarget.h"

#include <memory>

// The publishing target of a service signed in through Atlassian: its MCP
// destination, kept with its open session for the whole run.
class RovoTarget : public PublicationTarget
{
public:
    explicit RovoTarget(RovoDestination destination) : m_destination(std::move(destination)) {}

    // The target of the service on the authorization's site, confirmed.
    static QCoro::Task<std::shared_ptr<PublicationTarget>> prepare(SourceService service,
                                                                   RovoAuthorization authorization,
                                                                   QList<PublicationItem> items,
                                                                   PublicationDestinations choice);

    QUrl site() const override { return m_destination.site; }
    QString containerID() const override { return m_destination.id; }
    QCoro::Task<QStringList> existing(PublicationItem item, QString label) override;
    QCoro::Task<QString> create(PublicationItem item, QString label, std::optional<QString> parent) override;
    QCoro::Task<PublicationReceipt> verify(PublicationItem item, QString key, QString label,
                                           std::optional<QString> parent, bool recovering) override;

private:
    RovoDestination m_destination;
};
