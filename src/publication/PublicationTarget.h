#pragma once

#include "artifacts/PublicationItem.h"
#include "artifacts/PublicationReceipt.h"

#include <optional>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

// A prepared publishing target of one service that is reached through
// Atlassian's MCP server. When the run holds one for a service, every item
// of that service goes to it instead of the REST interface.
class PublicationTarget
{
public:
    virtual ~PublicationTarget() = default;

    // The Atlassian site the target publishes to; its host is part of
    // every item identity.
    virtual QUrl site() const = 0;
    // The resolved project or space id.
    virtual QString containerID() const = 0;

    // Keys of remote items that already stand for the item.
    virtual QCoro::Task<QStringList> existing(PublicationItem item, QString label) = 0;
    // The key of the new remote item.
    virtual QCoro::Task<QString> create(PublicationItem item, QString label,
                                        std::optional<QString> parent) = 0;
    // The receipt when the remote item is exactly the approved one; throws otherwise.
    virtual QCoro::Task<PublicationReceipt> verify(PublicationItem item, QString key, QString label,
                                                   std::optional<QString> parent, bool recovering) = 0;
};
