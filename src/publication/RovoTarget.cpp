/*
 * Adapts a RovoDestination to the PublicationTarget interface, so that a run can use it without
 * knowing the type behind it. prepare() awaits the destination and wraps it, and the other methods
 * forward to that same object; an exception from the destination passes through the await to the
 * caller.
 */
#include "publication/RovoTarget.h"

QCoro::Task<std::shared_ptr<PublicationTarget>> RovoTarget::prepare(SourceService service,
                                                                    RovoAuthorization authorization,
                                                                    QList<PublicationItem> items,
                                                                    PublicationDestinations choice)
{
    auto preparing =
        RovoDestination::prepare(service, std::move(authorization), std::move(items), std::move(choice));
    // The target is built after the await succeeds, so a failed preparation yields no target.
    co_return std::make_shared<RovoTarget>(co_await preparing);
}

QCoro::Task<QStringList> RovoTarget::existing(PublicationItem item, QString label)
{
    // The call runs on m_destination, so the target should stay alive until the returned task has
    // finished.
    auto searching = m_destination.existing(std::move(item), std::move(label));
    co_return co_await searching;
}

QCoro::Task<QString> RovoTarget::create(PublicationItem item, QString label, std::optional<QString> parent)
{
    auto creating = m_destination.create(std::move(item), std::move(label), std::move(parent));
    co_return co_await creating;
}

QCoro::Task<PublicationReceipt> RovoTarget::verify(PublicationItem item, QString key, QString label,
                                                   std::optional<QString> parent, bool recovering)
{
    auto verifying = m_destination.verify(std::move(item), std::move(key), std::move(label),
                                          std::move(parent), recovering);
    co_return co_await verifying;
}
