// Before any Qt header: glib uses the word that Qt defines as a macro.
#include <libsecret/secret.h>

#include "foundation/Vault.h"

#include "foundation/AppIssue.h"
#include "foundation/L10n.h"

#include <atomic>
#include <memory>
#include <QScopeGuard>

namespace {

std::atomic<bool> interactionAllowed{true};

const SecretSchema* schema()
{
    static const SecretSchema value = {"org.quillmark.Desktop",
                                       SECRET_SCHEMA_NONE,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    return &value;
}

struct GErrorDeleter
{
    void operator()(GError* e) const { g_error_free(e); }
};
struct GHashTableDeleter
{
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct GObjectDeleter
{
    void operator()(gpointer o) const { g_object_unref(o); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// The attribute table keeps pointers into these buffers, so they live beside it.
struct Attributes
{
    explicit Attributes(const QString& account)
        : service(Vault::serviceName.toUtf8()), name(account.toUtf8()),
          table(g_hash_table_new(g_str_hash, g_str_equal))
    {
        g_hash_table_insert(table.get(), const_cast<char*>("service"), service.data());
        g_hash_table_insert(table.get(), const_cast<char*>("account"), name.data());
    }
    QByteArray service;
    QByteArray name;
    std::unique_ptr<GHashTable, GHashTableDeleter> table;
};

// The failure detail shown in parentheses; it describes the keyring, never the secret.
QString detail(const GError* error)
{
    if (!error)
        return QStringLiteral("0");
    return QString::number(error->code) + QStringLiteral(": ") + QString::fromUtf8(error->message);
}

AppIssue unavailable(const QString& status)
{
    return AppIssue(L10n::text(QStringLiteral("The system keyring is unavailable (%1).").arg(status),
                               QStringLiteral("Системное хранилище ключей недоступно (%1).").arg(status)));
}

AppIssue needsUser()
{
    return AppIssue(L10n::text(
        QStringLiteral("Open Connections in Quillmark and verify this service to authorize access to the "
                       "system keyring."),
        QStringLiteral("Откройте «Подключения» в Quillmark и проверьте сервис, чтобы разрешить доступ к "
                       "системному хранилищу ключей.")));
}

AppIssue saveFailed(const QString& status)
{
    return AppIssue(
        L10n::text(QStringLiteral("Could not save to the system keyring (%1).").arg(status),
                   QStringLiteral("Не удалось сохранить в системном хранилище ключей (%1).").arg(status)));
}

std::unique_ptr<SecretService, GObjectDeleter> service(bool loadCollections, const auto& fail)
{
    GError* raw = nullptr;
    SecretService* svc = secret_service_get_sync(
        loadCollections ? SECRET_SERVICE_LOAD_COLLECTIONS : SECRET_SERVICE_NONE, nullptr, &raw);
    ErrorPtr error(raw);
    if (!svc)
        throw fail(detail(error.get()));
    return std::unique_ptr<SecretService, GObjectDeleter>(svc);
}

bool interactive(bool requested)
{
    return requested && interactionAllowed.load();
}

// The one matching item, or null. Never unlocks unless the caller may interact.
std::unique_ptr<SecretItem, GObjectDeleter> findItem(SecretService* svc, const Attributes& attributes,
                                                     bool mayInteract, bool loadSecret, const auto& fail)
{
    int flags = SECRET_SEARCH_NONE;
    if (loadSecret)
        flags |= SECRET_SEARCH_LOAD_SECRETS;
    if (mayInteract)
        flags |= SECRET_SEARCH_UNLOCK;
    GError* raw = nullptr;
    GList* items = secret_service_search_sync(svc, schema(), attributes.table.get(),
                                              static_cast<SecretSearchFlags>(flags), nullptr, &raw);
    ErrorPtr error(raw);
    if (error)
        throw fail(detail(error.get()));
    if (!items)
        return nullptr;
    auto first = std::unique_ptr<SecretItem, GObjectDeleter>(SECRET_ITEM(g_object_ref(items->data)));
    g_list_free_full(items, g_object_unref);
    return first;
}

} // namespace

namespace Vault {

void setUserInteractionAllowed(bool allowed)
{
    interactionAllowed.store(allowed);
}

bool userInteractionAllowed()
{
    return interactionAllowed.load();
}

std::optional<QByteArray> read(const QString& account, bool allowInteraction)
{
    const bool mayInteract = interactive(allowInteraction);
    const Attributes attributes(account);
    auto svc = service(false, unavailable);
    auto item = findItem(svc.get(), attributes, mayInteract, true, unavailable);
    if (!item)
        return std::nullopt;
    if (secret_item_get_locked(item.get())) {
        if (!mayInteract)
            throw needsUser();
        throw unavailable(QStringLiteral("locked"));
    }
    SecretValue* value = secret_item_get_secret(item.get());
    if (!value)
        throw unavailable(QStringLiteral("no data"));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    QByteArray data(bytes, static_cast<qsizetype>(length));
    secret_value_unref(value);
    return data;
}

void save(const QByteArray& data, const QString& account, bool allowInteraction)
{
    const bool mayInteract = interactive(allowInteraction);
    const Attributes attributes(account);
    auto svc = service(!mayInteract, saveFailed);
    SecretValue* value = secret_value_new(data.constData(), data.size(), "application/octet-stream");
    const auto release = qScopeGuard([value] { secret_value_unref(value); });

    GError* raw = nullptr;
    if (auto item = findItem(svc.get(), attributes, mayInteract, false, saveFailed)) {
        if (secret_item_get_locked(item.get()))
            throw mayInteract ? saveFailed(QStringLiteral("locked")) : needsUser();
        if (!secret_item_set_secret_sync(item.get(), value, nullptr, &raw))
            throw saveFailed(detail(ErrorPtr(raw).get()));
        return;
    }
    if (!mayInteract) {
        // Adding would unlock the default collection, which may ask the user.
        GError* lookup = nullptr;
        std::unique_ptr<SecretCollection, GObjectDeleter> collection(secret_collection_for_alias_sync(
            svc.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &lookup));
        ErrorPtr lookupError(lookup);
        if (!collection)
            throw saveFailed(detail(lookupError.get()));
        if (secret_collection_get_locked(collection.get()))
            throw needsUser();
    }
    const QByteArray label = "Quillmark: " + account.toUtf8();
    if (!secret_service_store_sync(svc.get(), schema(), attributes.table.get(), SECRET_COLLECTION_DEFAULT,
                                   label.constData(), value, nullptr, &raw))
        throw saveFailed(detail(ErrorPtr(raw).get()));
}

void remove(const QString& account)
{
    const Attributes attributes(account);
    const auto fail = [](const QString& status) {
        return AppIssue(L10n::text(QStringLiteral("System keyring error (%1).").arg(status),
                                   QStringLiteral("Ошибка системного хранилища ключей (%1).").arg(status)));
    };
    auto svc = service(false, fail);
    GError* raw = nullptr;
    // FALSE without an error means that nothing matched, which is success.
    if (!secret_service_clear_sync(svc.get(), schema(), attributes.table.get(), nullptr, &raw) && raw)
        throw fail(detail(ErrorPtr(raw).get()));
}

} // namespace Vault
