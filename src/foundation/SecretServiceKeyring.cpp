// Before any Qt header: glib uses the word that Qt defines as a macro.
#include <libsecret/secret.h>

#include "foundation/Keyring.h"

#include <memory>
#include <QScopeGuard>

namespace {

using Keyring::Reply;
using Outcome = Keyring::Reply::Outcome;

// The attribute names here must match the keys that Attributes inserts. With SECRET_SCHEMA_NONE
// the schema name takes part in matching too, so changing it would hide the items already stored.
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

// The deleters let unique_ptr release the objects of glib; it calls none of them for a null
// pointer.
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
template <typename T> using ObjectPtr = std::unique_ptr<T, GObjectDeleter>;

// The attribute table keeps pointers into these buffers, so they live beside it.
struct Attributes
{
    // The table is created without destroy functions, so it neither copies nor frees the strings.
    // The parameter hides the member of the same name, hence this->service: the pointer must lead
    // into the member's buffer, not into an argument that may be gone later.
    Attributes(const QString& service, const QString& account)
        : service(service.toUtf8()), name(account.toUtf8()), table(g_hash_table_new(g_str_hash, g_str_equal))
    {
        g_hash_table_insert(table.get(), const_cast<char*>("service"), this->service.data());
        g_hash_table_insert(table.get(), const_cast<char*>("account"), name.data());
    }
    // Both buffers are declared before the table, so they are destroyed after it.
    QByteArray service;
    QByteArray name;
    std::unique_ptr<GHashTable, GHashTableDeleter> table;
};

Reply failed(const QString& status)
{
    return Reply{Outcome::Failed, status, std::nullopt};
}

// The failure detail shown in parentheses.
Reply failed(const GError* error)
{
    // A call may fail without giving an error; the status is then a plain 0.
    if (!error)
        return failed(QStringLiteral("0"));
    return failed(QString::number(error->code) + QStringLiteral(": ") + QString::fromUtf8(error->message));
}

// Takes ownership of the error. The temporary lives to the end of the statement, so the message is
// copied into the reply before it is freed.
Reply failedWith(GError* raw)
{
    return failed(ErrorPtr(raw).get());
}

// Null with `reply` set when the service cannot be reached.
ObjectPtr<SecretService> service(bool loadCollections, Reply& reply)
{
    GError* raw = nullptr;
    // Collections are loaded just for a save without interaction, which has to look at the lock of
    // the default collection.
    SecretService* svc = secret_service_get_sync(
        loadCollections ? SECRET_SERVICE_LOAD_COLLECTIONS : SECRET_SERVICE_NONE, nullptr, &raw);
    if (!svc)
        reply = failedWith(raw);
    return ObjectPtr<SecretService>(svc);
}

// The one matching item, or null, with `reply` set on a failure. Never
// unlocks unless the caller may interact.
ObjectPtr<SecretItem> findItem(SecretService* svc, const Attributes& attributes, bool mayInteract,
                               bool loadSecret, Reply& reply)
{
    // Without SECRET_SEARCH_ALL the search returns at most one match.
    int flags = SECRET_SEARCH_NONE;
    if (loadSecret)
        flags |= SECRET_SEARCH_LOAD_SECRETS;
    if (mayInteract)
        flags |= SECRET_SEARCH_UNLOCK;
    GError* raw = nullptr;
    GList* items = secret_service_search_sync(svc, schema(), attributes.table.get(),
                                              static_cast<SecretSearchFlags>(flags), nullptr, &raw);
    if (raw) {
        reply = failedWith(raw);
        return nullptr;
    }
    // No match is not a failure: reply stays as the caller passed it, which is how callers tell
    // the two null results apart.
    if (!items)
        return nullptr;
    // The item gets a reference of its own before the list gives up the references it holds.
    ObjectPtr<SecretItem> first(SECRET_ITEM(g_object_ref(items->data)));
    g_list_free_full(items, g_object_unref);
    return first;
}

// Reads one secret. A missing item returns the untouched reply with no data, so the caller can
// tell it from a failure.
Reply readItem(const QString& serviceName, const QString& account, bool mayInteract)
{
    const Attributes attributes(serviceName, account);
    Reply reply;
    const auto svc = service(false, reply);
    if (!svc)
        return reply;
    const auto item = findItem(svc.get(), attributes, mayInteract, true, reply);
    if (!item)
        return reply;
    // An item still locked after a search that was allowed to unlock is a failure. Without
    // interaction the same state means that the user has to act first.
    if (secret_item_get_locked(item.get()))
        return mayInteract ? failed(QStringLiteral("locked")) : Reply{Outcome::NeedsUser, {}, std::nullopt};
    SecretValue* value = secret_item_get_secret(item.get());
    if (!value)
        return failed(QStringLiteral("no data"));
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // The data is copied because the bytes belong to the value released on the next line.
    reply.data = QByteArray(bytes, static_cast<qsizetype>(length));
    secret_value_unref(value);
    return reply;
}

// Updates the matching item in place, or adds a new one when the search finds none. Without
// interaction a locked item or a locked default collection ends in NeedsUser before anything is
// written.
Reply saveItem(const QByteArray& data, const QString& serviceName, const QString& account, bool mayInteract)
{
    const Attributes attributes(serviceName, account);
    Reply reply;
    const auto svc = service(!mayInteract, reply);
    if (!svc)
        return reply;
    SecretValue* value = secret_value_new(data.constData(), data.size(), "application/octet-stream");
    // The guard releases the value on each of the returns below.
    const auto release = qScopeGuard([value] { secret_value_unref(value); });

    GError* raw = nullptr;
    if (const auto item = findItem(svc.get(), attributes, mayInteract, false, reply)) {
        if (secret_item_get_locked(item.get()))
            return mayInteract ? failed(QStringLiteral("locked"))
                               : Reply{Outcome::NeedsUser, {}, std::nullopt};
        if (!secret_item_set_secret_sync(item.get(), value, nullptr, &raw))
            return failedWith(raw);
        return reply;
    }
    // findItem gives null both for no match and for a failed search. Without this check a failed
    // search would go on to add an item.
    if (reply.outcome != Outcome::Done)
        return reply;
    if (!mayInteract) {
        // Adding would unlock the default collection, which may ask the user.
        ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
            svc.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw));
        if (!collection)
            return failedWith(raw);
        if (secret_collection_get_locked(collection.get()))
            return Reply{Outcome::NeedsUser, {}, std::nullopt};
    }
    const QByteArray label = "Quillmark: " + account.toUtf8();
    if (!secret_service_store_sync(svc.get(), schema(), attributes.table.get(), SECRET_COLLECTION_DEFAULT,
                                   label.constData(), value, nullptr, &raw))
        return failedWith(raw);
    return reply;
}

// Clears by attributes without loading the item, so no secret is read on the way.
Reply removeItem(const QString& serviceName, const QString& account)
{
    const Attributes attributes(serviceName, account);
    Reply reply;
    const auto svc = service(false, reply);
    if (!svc)
        return reply;
    GError* raw = nullptr;
    // FALSE without an error means that nothing matched, which is success.
    if (!secret_service_clear_sync(svc.get(), schema(), attributes.table.get(), nullptr, &raw) && raw)
        return failedWith(raw);
    return reply;
}

} // namespace

// C linkage keeps the name unmangled, so it can be looked up with dlsym. The initializers follow
// the order of the fields in Backend, and the static table stays valid after the call returns.
extern "C" Q_DECL_EXPORT const Keyring::Backend* quillmark_keyring_backend()
{
    static const Keyring::Backend backend{readItem, saveItem, removeItem};
    return &backend;
}
