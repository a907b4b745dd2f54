/*
 * Checks the vault against a running Secret Service: items are saved, read and removed through
 * Vault, while libsecret is called directly to store another service's item and to lock the
 * keyring. The tests share that keyring, so the one that locks it has to stay last. For a session
 * without a keyring the binary starts itself with VAULT_CHILD set and a bus address that leads
 * nowhere, and reads the issue from the child's output. libsecret is included before the Qt
 * headers because GIO uses the name signals, which Qt defines as a macro.
 */
#include <libsecret/secret.h>

#include "foundation/AppIssue.h"
#include "foundation/Keyring.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "foundation/SiblingModule.h"
#include "foundation/Vault.h"

#include <dlfcn.h>
#include <QProcess>
#include <QTest>

namespace {

// An item of the same account but another service, written past the vault.
void storeForeign(const char* account, const char* secret)
{
    static const SecretSchema schema = {"org.quillmark.Desktop",
                                        SECRET_SCHEMA_NONE,
                                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    GError* error = nullptr;
    QVERIFY(secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "foreign", secret, nullptr, &error,
                                       "service", "Another App", "account", account, nullptr));
}

void setLocked(bool locked)
{
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    QVERIFY(service);
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    QVERIFY(collection);
    // The list only borrows the collection: g_list_free() frees the nodes, so the pointer stays
    // valid for the check below and is released once by g_object_unref().
    GList* objects = g_list_append(nullptr, collection);
    if (locked)
        secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    QVERIFY2(!error, error ? error->message : "");
    QCOMPARE(bool(secret_collection_get_locked(collection)), locked);
    g_object_unref(collection);
    g_object_unref(service);
}

// Returns the message of the AppIssue, or an empty string if the operation succeeds, so comparing
// with an expected text also catches a call that should have failed.
QString failureOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const AppIssue& issue) {
        return issue.message();
    }
    return {};
}

} // namespace

class VaultTest : public QObject
{
    Q_OBJECT
private slots:
    // The messages are mostly compared in English, so the language is set before the first test.
    void initTestCase() { Preferences::setValue(L10n::preferenceKey, QStringLiteral("en")); }

    void missingItemIsNoneAndRemovable()
    {
        QCOMPARE(Vault::read("never.saved"), std::nullopt);
        QCOMPARE(Vault::read("never.saved", false), std::nullopt);
        Vault::remove("never.saved");
    }

    void saveTwiceKeepsOneItemWithTheSecondData()
    {
        Vault::save("{\"token\":\"first\"}", "mcp.jira");
        Vault::save("{\"token\":\"second\"}", "mcp.jira");
        QCOMPARE(Vault::read("mcp.jira"), QByteArray("{\"token\":\"second\"}"));
        // One removal must be enough: a second item left by the first save would show up in the
        // next read.
        Vault::remove("mcp.jira");
        QCOMPARE(Vault::read("mcp.jira"), std::nullopt);
    }

    void binaryDataRoundTrips()
    {
        // The length is given because the data begins with a zero byte, at which a plain literal
        // would end: 3 bytes plus the 6 of secret make 9.
        const QByteArray data("\0\xff\x01secret", 9);
        Vault::save(data, "binary", false);
        QCOMPARE(Vault::read("binary", false), data);
        Vault::remove("binary");
    }

    void otherServicesAreNotSeen()
    {
        storeForeign("shared.account", "not ours");
        QCOMPARE(Vault::read("shared.account"), std::nullopt);
        Vault::save("ours", "shared.account");
        QCOMPARE(Vault::read("shared.account"), QByteArray("ours"));
        // After our item is gone the foreign one still exists, so an empty result shows that the
        // service is matched and not just the account.
        Vault::remove("shared.account");
        QCOMPARE(Vault::read("shared.account"), std::nullopt);
    }

    void missingSecretServiceIsAClearIssue()
    {
        if (qEnvironmentVariableIsSet("VAULT_CHILD"))
            QSKIP("child");
        // A process of its own is needed because GLib keeps its session bus connection once
        // opened, so changing the address here could come too late.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VAULT_CHILD", "1");
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {"readWithoutService"});
        QVERIFY(child.waitForFinished(20000));
        const QByteArray output = child.readAllStandardOutput();
        QVERIFY2(output.contains("issue=The system keyring is unavailable ("), output.constData());
    }

    void readWithoutService()
    {
        if (!qEnvironmentVariableIsSet("VAULT_CHILD"))
            QSKIP("only in the child");
        const QString message = failureOf([] { Vault::read("mcp.jira", false); });
        std::fputs(("issue=" + message.toUtf8() + "\n").constData(), stdout);
    }

    // The keyring module is found beside the library that asks for it; a
    // module that is not there gives the loader's reason, not a crash.
    void modulesAreFoundBesideTheirLibrary()
    {
        // The address of a function inside the library serves as the anchor that tells which
        // library file to look beside.
        const auto* anchor = reinterpret_cast<const void*>(&Vault::read);
        const SiblingModule keyring(anchor, Keyring::moduleFile, RTLD_LAZY);
        QVERIFY2(keyring.loaded(), qPrintable(keyring.error()));
        QVERIFY(keyring.entry<Keyring::Entry>(Keyring::entryName));
        QVERIFY(!keyring.entry<Keyring::Entry>("no_such_entry"));

        const SiblingModule missing(anchor, "libquillmark-missing.so", RTLD_LAZY);
        QVERIFY(!missing.loaded());
        QVERIFY2(missing.error().contains(u"libquillmark-missing.so"), qPrintable(missing.error()));
        QVERIFY(!missing.entry<Keyring::Entry>(Keyring::entryName));
    }

    // Last: it leaves this test's private keyring locked.
    void lockedItemNeedsTheUserWithoutInteraction()
    {
        Vault::save("secret-token", "mcp.github");
        setLocked(true);
        const QString expected =
            "Open Connections in Quillmark and verify this service to authorize access to the system keyring.";
        QCOMPARE(failureOf([] { Vault::read("mcp.github", false); }), expected);
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("ru"));
        QCOMPARE(failureOf([] { Vault::read("mcp.github", false); }),
                 QStringLiteral("Откройте «Подключения» в Quillmark и проверьте сервис, чтобы разрешить доступ к "
                                "системному хранилищу ключей."));
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        // Saving without interaction must not unlock either.
        QCOMPARE(failureOf([] { Vault::save("other", "mcp.github", false); }), expected);
        // mcp.github exists and mcp.new does not, so replacing and creating are both covered.
        QCOMPARE(failureOf([] { Vault::save("other", "mcp.new", false); }), expected);

        // The process-wide switch makes an interactive call non-interactive.
        Vault::setUserInteractionAllowed(false);
        // No false is passed here, so only the switch keeps the call from asking to unlock. It
        // holds for the whole process and is therefore set back afterwards.
        QCOMPARE(failureOf([] { Vault::read("mcp.github"); }), expected);
        Vault::setUserInteractionAllowed(true);
    }
};

QTEST_GUILESS_MAIN(VaultTest)
#include "tst_vault.moc"
