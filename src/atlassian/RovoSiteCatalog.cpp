/*
 * Keeps one process-wide site catalog behind a mutex. Callers receive a shared pointer, so a
 * catalog replaced during a request lives on until its last user lets go.
 */
#include "atlassian/RovoSiteCatalog.h"

#include "foundation/AppIssue.h"

#include <mutex>

namespace {

std::mutex& guard()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<RovoSiteCatalog>& current()
{
    static std::shared_ptr<RovoSiteCatalog> catalog;
    return catalog;
}

// Stands in while no MCP client is installed: every question fails the way
// an unusable answer of the MCP server would.
class Missing : public RovoSiteCatalog
{
public:
    static AppIssue unavailable()
    {
        return AppIssue::localized(
            "Atlassian returned an unexpected response. Check the provider before retrying.",
            "Atlassian вернул непредвиденный ответ. Проверьте результат в сервисе перед "
            "повторной попыткой.");
    }
    QCoro::Task<QList<Site>> resources(SourceService, std::optional<QUrl>, QNetworkRequest) override
    {
        // The co_return that follows makes this a coroutine, so the exception surfaces when the
        // task is awaited and not from the call itself.
        throw unavailable();
        co_return {};
    }
    QCoro::Task<> verify(SourceService, QNetworkRequest, QString) override
    {
        throw unavailable();
        co_return;
    }
};

} // namespace

void RovoSiteCatalog::install(std::shared_ptr<RovoSiteCatalog> catalog)
{
    std::scoped_lock lock(guard());
    current() = std::move(catalog);
}

std::shared_ptr<RovoSiteCatalog> RovoSiteCatalog::installed()
{
    std::scoped_lock lock(guard());
    // Installing a null pointer also leads here, which makes it a way to remove the catalog.
    if (!current())
        current() = std::make_shared<Missing>();
    return current();
}
