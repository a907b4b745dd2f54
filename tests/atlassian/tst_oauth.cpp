// Discovery, registration and the token requests against the fake world's
// Atlassian authorization server, reached through the proxy at its real host.
#include "atlassian/RovoOAuth.h"
#include "FakeWorld.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "Outcome.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>

namespace {

// Most refusals end in this one text, so a row shows that something was refused but not which
// check did it. That is why each row changes as little as possible.
const QString unverified =
    QStringLiteral("error: Could not verify the official Atlassian authorization server.");
// A list separated by blanks; the tests split it there to build the scopes the server claims to
// support.
const QString scope = RovoOAuth::scope(SourceService::Jira);

QString describe(const RovoOAuth::Provider& provider)
{
    return QStringList{provider.issuer.toString(), provider.registration.toString(),
                       provider.authorize.toString(), provider.token.toString()}
        .join(QLatin1Char(' '));
}

// Runs a discovery to its end and returns the four addresses or the error as text.
QString discover()
{
    return Outcome::wait(RovoOAuth().discover(scope), describe);
}

// The access token's prefix and what became of the refresh token "rt-1"
// that the seeded client holds: kept, replaced by a new one, or none.
QString describeToken(const RovoOAuth::Token& token)
{
    // An absent refresh token is tested first, because the optional may be dereferenced only when
    // it holds a value.
    const QString refresh = !token.refresh              ? QStringLiteral("none")
                            : *token.refresh == u"rt-1" ? QStringLiteral("kept")
                                                        : QStringLiteral("new");
    // Three characters are enough to recognise the fake's "at-" tokens, and they leave out the
    // part that varies.
    return token.access.left(3) + QLatin1Char(' ') + refresh;
}

// The branch of the store that holds the authorization server's state. Patches to metadata,
// clients, codes and answers all go through it.
QJsonObject oauth(const QJsonObject& inner)
{
    return QJsonObject{{QStringLiteral("oauth"), inner}};
}

// Builds a patch for a single member of one metadata document, to be merged so that the rest of
// the document stays as it was.
QJsonObject member(const char* document, const char* name, const QJsonValue& value)
{
    return oauth({{QLatin1String(document), QJsonObject{{QLatin1String(name), value}}}});
}

// Adds the address to a prepared answer. Host and path are inserted last, so they win over members
// of the same name in the answer.
QJsonObject rule(const QString& host, const QString& path, const QJsonObject& answer)
{
    QJsonObject result = answer;
    result.insert(QStringLiteral("host"), host);
    result.insert(QStringLiteral("path"), path);
    return result;
}

// The first address discovery asks for. A rule on it therefore catches the request before the
// authorization server is involved.
const QString resourcePath = QStringLiteral("/.well-known/oauth-protected-resource/v2/mcp");

} // namespace

// Each test seeds the store or adds a rule, makes one client call through Outcome::wait() and
// compares the text that comes back. The request log then shows what was really sent.
class OAuthTest : public QObject
{
    Q_OBJECT

    FakeWorld world;

    // A registered client with one refresh token, as an earlier sign-in leaves them.
    void seedClient(bool rotate = true)
    {
        // The refresh token is stored with the client it belongs to, so both entries must name c1.
        // With rotation off, a renewal is answered without a new refresh token.
        world.mergeStore(oauth(
            {{"clients", QJsonObject{{"c1", QJsonObject{{"redirect_uri", "http://127.0.0.1:1/oauth/callback"},
                                                        {"scope", scope}}}}},
             {"refresh_tokens", QJsonObject{{"rt-1", "c1"}}},
             {"rotate_refresh", rotate}}));
    }

    // Renews as client c1, so seedClient() has to run first; otherwise the server does not know
    // the client.
    QString renew(const QString& refresh = QStringLiteral("rt-1"))
    {
        return Outcome::wait(RovoOAuth().renew(QStringLiteral("c1"), refresh), describeToken);
    }

    // Picks the requests to one host, in the order of the log, because discovery and token calls
    // go to different hosts. Callers take last() of the result, which needs at least one match.
    QList<QJsonObject> requestsTo(const QString& host)
    {
        QList<QJsonObject> found;
        for (const QJsonValue& entry : world.log()) {
            if (entry[QStringLiteral("host")].toString() == host)
                found.append(entry.toObject());
        }
        return found;
    }

private slots:
    // Starts the world before pointing this process at it, and fixes the language because the
    // messages are compared in English.
    void initTestCase()
    {
        QVERIFY(world.start());
        world.applyToThisProcess();
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    }

    // Runs before each data row too, so patches, rules and logged requests do not carry over. The
    // tests that count requests depend on it.
    void init() { world.reset(); }

    // Follows the normal path: the resource document names the authorization server, and that
    // server's metadata gives the endpoints.
    void discoveryFindsTheProvider()
    {
        QCOMPARE(
            discover(),
            QStringLiteral("https://auth.atlassian.com/mcp https://auth.atlassian.com/mcp/dcr/register "
                           "https://auth.atlassian.com/authorize https://auth.atlassian.com/oauth/token"));
        const QJsonArray log = world.log();
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0][QStringLiteral("path")].toString(), resourcePath);
        QCOMPARE(log[1][QStringLiteral("path")].toString(),
                 QStringLiteral("/.well-known/oauth-authorization-server/mcp"));
        const QJsonObject headers = log[0][QStringLiteral("headers")].toObject();
        QCOMPARE(headers[QStringLiteral("User-Agent")].toString(), QStringLiteral("Quillmark for Linux"));
        QCOMPARE(headers[QStringLiteral("Accept")].toString(), QStringLiteral("application/json"));
    }

    // Each row patches otherwise valid metadata. The few passing rows mark where the checks are
    // tolerant, so that tightening them is noticed as well.
    void mutatedMetadataFails_data()
    {
        QTest::addColumn<QJsonObject>("patch");
        QTest::addColumn<bool>("passes");
        const auto resource = [](const char* name, const QJsonValue& value) {
            return member("resource_metadata", name, value);
        };
        const auto server = [](const char* name, const QJsonValue& value) {
            return member("server_metadata", name, value);
        };
        // Changes the listed server and the issuer together. With only one changed, the two would
        // disagree, and the row would fail for that reason instead of for the form of the address.
        const auto servers = [](const QString& first) {
            return oauth({{"resource_metadata", QJsonObject{{"authorization_servers", QJsonArray{first}}}},
                          {"server_metadata", QJsonObject{{"issuer", first}}}});
        };
        QJsonArray scopes = QJsonArray::fromStringList(scope.split(QLatin1Char(' ')));
        QJsonArray manyScopes = scopes;
        // Additional scopes do no harm: the server must support those that are needed, not exactly
        // those.
        manyScopes.append(QStringLiteral("read:confluence:agent-interface"));
        QJsonArray fewScopes = scopes;
        fewScopes.removeLast();
        QJsonArray mixedScopes = scopes;
        // All needed scopes are still in this list. The number beside them is the sole reason for
        // the refusal.
        mixedScopes.append(7);

        // The resource has to match the expected address exactly; one more slash makes it a
        // different one.
        QTest::newRow("resource with trailing slash")
            << resource("resource", "https://mcp.atlassian.com/v2/mcp/") << false;
        QTest::newRow("resource absent") << resource("resource", QJsonValue::Null) << false;
        QTest::newRow("resource not a string") << resource("resource", 1) << false;
        QTest::newRow("scopes absent") << resource("scopes_supported", QJsonValue::Null) << false;
        QTest::newRow("scopes a superset") << resource("scopes_supported", manyScopes) << true;
        QTest::newRow("one scope missing") << resource("scopes_supported", fewScopes) << false;
        QTest::newRow("scopes not all strings") << resource("scopes_supported", mixedScopes) << false;
        QTest::newRow("no authorization servers") << resource("authorization_servers", QJsonArray()) << false;
        QTest::newRow("servers a string")
            << resource("authorization_servers", "https://auth.atlassian.com/mcp") << false;
        // The first entry alone is used, so even a second one that is no address does not matter.
        QTest::newRow("second server ignored")
            << resource("authorization_servers",
                        QJsonArray{"https://auth.atlassian.com/mcp", "not an address"})
            << true;
        // Port 443 is the default for https and leads to the same place, but the written form
        // differs and is refused.
        QTest::newRow("server with port 443") << servers("https://auth.atlassian.com:443/mcp") << false;
        QTest::newRow("server with query") << servers("https://auth.atlassian.com/mcp?a=1") << false;
        QTest::newRow("server with fragment") << servers("https://auth.atlassian.com/mcp#a") << false;
        QTest::newRow("server with user") << servers("https://user@auth.atlassian.com/mcp") << false;
        QTest::newRow("server over http") << servers("http://auth.atlassian.com/mcp") << false;
        // QUrl turns scheme and host into lower case while parsing. Refusing this row and the next
        // therefore takes a look at the text as it was written, not just at the parsed address.
        QTest::newRow("server scheme in capitals") << servers("HTTPS://auth.atlassian.com/mcp") << false;
        QTest::newRow("server host in capitals") << servers("https://AUTH.atlassian.com/mcp") << false;
        // The host begins with the right name but goes on after it, so comparing only the start
        // would let it through.
        QTest::newRow("server on another host")
            << servers("https://auth.atlassian.com.evil.example/mcp") << false;
        // This row and the next two fix the path at exactly one segment: none, a bare slash and
        // two segments all fail, while "/mcp" passes.
        QTest::newRow("server without path") << servers("https://auth.atlassian.com") << false;
        QTest::newRow("server path a slash") << servers("https://auth.atlassian.com/") << false;
        QTest::newRow("server path of two segments") << servers("https://auth.atlassian.com/mcp/v2") << false;
        QTest::newRow("issuer with trailing slash")
            << server("issuer", "https://auth.atlassian.com/mcp/") << false;
        QTest::newRow("issuer absent") << server("issuer", QJsonValue::Null) << false;
        QTest::newRow("no S256") << server("code_challenge_methods_supported", QJsonArray{"plain"}) << false;
        // The value is right but not in a list. A string is not treated as a list of one.
        QTest::newRow("S256 as a string") << server("code_challenge_methods_supported", "S256") << false;
        QTest::newRow("no public clients")
            << server("token_endpoint_auth_methods_supported", QJsonArray{"client_secret_basic"}) << false;
        // Registration has to lie below the issuer's path: "/mcp/dcr/register" passes, while
        // "/dcr/register" on the same host does not.
        QTest::newRow("registration outside the server path")
            << server("registration_endpoint", "https://auth.atlassian.com/dcr/register") << false;
        QTest::newRow("authorization on another host")
            << server("authorization_endpoint", "https://login.example.com/authorize") << false;
        QTest::newRow("token endpoint with query")
            << server("token_endpoint", "https://auth.atlassian.com/oauth/token?x=1") << false;
        // The right host is not enough for the token endpoint; its path has to be the expected one
        // as well.
        QTest::newRow("token endpoint elsewhere")
            << server("token_endpoint", "https://auth.atlassian.com/token") << false;
        // All members are nulled together, which shows that an empty document is refused in an
        // orderly way and not read as having no restrictions.
        QTest::newRow("empty server metadata")
            << oauth({{"server_metadata",
                       QJsonObject{{"issuer", QJsonValue::Null},
                                   {"authorization_endpoint", QJsonValue::Null},
                                   {"token_endpoint", QJsonValue::Null},
                                   {"registration_endpoint", QJsonValue::Null},
                                   {"response_types_supported", QJsonValue::Null},
                                   {"grant_types_supported", QJsonValue::Null},
                                   {"code_challenge_methods_supported", QJsonValue::Null},
                                   {"token_endpoint_auth_methods_supported", QJsonValue::Null}}}})
            << false;
    }
    void mutatedMetadataFails()
    {
        QFETCH(QJsonObject, patch);
        QFETCH(bool, passes);
        world.mergeStore(patch);
        const QString outcome = discover();
        // A passing row checks the issuer alone, since the patches that pass leave the endpoints
        // untouched.
        if (passes)
            QVERIFY2(outcome.startsWith(QStringLiteral("https://auth.atlassian.com/mcp ")),
                     qPrintable(outcome));
        else
            QCOMPARE(outcome, unverified);
    }

    // Tells apart the answers that name the HTTP status from those that end in the general
    // refusal. An error code from the server is quoted only if it is short and plain.
    void answersOfTheExchange_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("400 with a plain error code")
            << QJsonObject{{"status", 400}, {"json", QJsonObject{{"error", "invalid_request"}}}}
            << "error: Atlassian sign-in returned HTTP 400 (invalid_request).";
        // 64 characters is the longest code that is still quoted. With 65, in the next row, the
        // code is dropped but the status is still reported.
        QTest::newRow("error of 64 characters")
            << QJsonObject{{"status", 400}, {"json", QJsonObject{{"error", QString(64, QLatin1Char('e'))}}}}
            << "error: Atlassian sign-in returned HTTP 400 (" + QString(64, QLatin1Char('e')) + ").";
        QTest::newRow("error of 65 characters")
            << QJsonObject{{"status", 400}, {"json", QJsonObject{{"error", QString(65, QLatin1Char('e'))}}}}
            << "error: Atlassian sign-in returned HTTP 400.";
        // A blank or a period, as in the next row, marks the value as prose and not as a code, so
        // it stays out of the message.
        QTest::newRow("error with a blank")
            << QJsonObject{{"status", 400}, {"json", QJsonObject{{"error", "bad request"}}}}
            << "error: Atlassian sign-in returned HTTP 400.";
        QTest::newRow("error with a period")
            << QJsonObject{{"status", 400}, {"json", QJsonObject{{"error", "bad."}}}}
            << "error: Atlassian sign-in returned HTTP 400.";
        QTest::newRow("500 without a body")
            << QJsonObject{{"status", 500}} << "error: Atlassian sign-in returned HTTP 500.";
        // Each redirect status is reported like any other failure, although the answer does name a
        // target.
        for (int status : {301, 302, 303, 307, 308})
            QTest::addRow("redirect %d", status)
                << QJsonObject{{"status", status}, {"redirect", "https://auth.atlassian.com/elsewhere"}}
                << QStringLiteral("error: Atlassian sign-in returned HTTP %1.").arg(status);
        // 1'048'577 is 1024 times 1024 plus one, the first size that is refused.
        QTest::newRow("body over 1 MiB") << QJsonObject{{"json_bytes", 1'048'577}} << unverified;
        // The status is 400, but the message does not mention it: the size limit is applied before
        // the status is looked at.
        QTest::newRow("error body over 1 MiB")
            << QJsonObject{{"status", 400}, {"json_bytes", 1'048'577}} << unverified;
        // This is valid JSON but not an object, so it gets the general refusal. Text that is not
        // JSON at all, in the next row, has a message of its own.
        QTest::newRow("an array") << QJsonObject{{"json", QJsonArray{1, 2}}} << unverified;
        QTest::newRow("not JSON") << QJsonObject{{"body", "<html>"}}
                                  << QString::fromUtf8(
                                         "error: The data couldn\u2019t be read because it isn\u2019t in "
                                         "the correct format.");
    }
    void answersOfTheExchange()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, outcome);
        // The rule replaces the answer to the first request, so every row has to fail before the
        // server metadata is fetched.
        world.addRule(rule(RovoOAuth::mcpHost, resourcePath, answer));
        QCOMPARE(discover(), outcome);
        // A redirect is never followed: only the one request went out.
        QCOMPARE(world.log().size(), 1);
    }

    // The counterpart to the row with one byte more: together they place the limit between
    // 1'048'576 and 1'048'577 bytes.
    void bodyOfExactlyOneMebibyteIsRead()
    {
        QJsonObject document{{"resource", RovoOAuth::server().toString()},
                             {"authorization_servers", QJsonArray{"https://auth.atlassian.com/mcp"}},
                             {"scopes_supported", QJsonArray::fromStringList(scope.split(QLatin1Char(' ')))},
                             {"pad", QString()}};
        // Measured with the pad member present but empty, so its name and quotes are already
        // counted. Each "p" then adds exactly one byte, as it needs no escaping.
        const qsizetype bare = QJsonDocument(document).toJson(QJsonDocument::Compact).size();
        document[QStringLiteral("pad")] = QString(1'048'576 - bare, QLatin1Char('p'));
        const QByteArray body = QJsonDocument(document).toJson(QJsonDocument::Compact);
        // Makes sure that the padding came out right; otherwise a pass below would say nothing
        // about the limit.
        QCOMPARE(body.size(), 1'048'576);
        world.addRule(rule(RovoOAuth::mcpHost, resourcePath, {{"body", QString::fromUtf8(body)}}));
        QVERIFY(discover().startsWith(QStringLiteral("https://auth.atlassian.com/mcp ")));
    }

    // The rows alter single members of the registration answer. A method that is missing or not a
    // string is let through, while one that calls for a client secret is not.
    void registrationChecks_data()
    {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<bool>("passes");
        QTest::newRow("as answered") << QJsonObject() << true;
        QTest::newRow("method absent")
            << QJsonObject{{"token_endpoint_auth_method", QJsonValue::Null}} << true;
        QTest::newRow("method not a string") << QJsonObject{{"token_endpoint_auth_method", 1}} << true;
        QTest::newRow("a confidential method")
            << QJsonObject{{"token_endpoint_auth_method", "client_secret_post"}} << false;
        QTest::newRow("client of 2048 bytes")
            << QJsonObject{{"client_id", QString(2048, QLatin1Char('c'))}} << true;
        // One byte above the longest client id that is accepted.
        QTest::newRow("client of 2049 bytes")
            << QJsonObject{{"client_id", QString(2049, QLatin1Char('c'))}} << false;
        // 1025 characters of two UTF-8 bytes each come to 2050 bytes. The id is refused although
        // its character count is far below 2048, so the limit counts bytes.
        QTest::newRow("client of 1024 two-byte characters")
            << QJsonObject{{"client_id", QString(1025, QChar(0x00e9))}} << false;
        QTest::newRow("empty client") << QJsonObject{{"client_id", ""}} << false;
        QTest::newRow("numeric client") << QJsonObject{{"client_id", 7}} << false;
    }
    void registrationChecks()
    {
        QFETCH(QJsonObject, extra);
        QFETCH(bool, passes);
        world.mergeStore(oauth({{"registration_extra", extra}}));
        // The provider is written out by hand, so registration is tested without a discovery and
        // its request is the one in the log.
        const RovoOAuth::Provider provider{
            QUrl("https://auth.atlassian.com/mcp"), QUrl("https://auth.atlassian.com/mcp/dcr/register"),
            QUrl("https://auth.atlassian.com/authorize"), QUrl("https://auth.atlassian.com/oauth/token")};
        const QUrl callback(QStringLiteral("http://127.0.0.1:4000/oauth/callback"));
        const QString outcome = Outcome::wait(RovoOAuth().registerClient(provider, callback, scope));
        // A refused answer has no sent request worth checking, so the row ends here. The
        // comparisons below apply to the passing rows.
        if (!passes) {
            QCOMPARE(outcome, unverified);
            return;
        }
        QVERIFY2(!outcome.startsWith(QStringLiteral("error")), qPrintable(outcome));
        const QJsonObject sent =
            QJsonDocument::fromJson(world.log().last()[QStringLiteral("body")].toString().toUtf8()).object();
        // Compared as a parsed object, so the order of members does not matter but an additional
        // or missing one does. "none" and the absence of a secret mark a public client, which is
        // why the answer may not assign a confidential method.
        QCOMPARE(sent, (QJsonObject{{"client_name", "Quillmark for Linux"},
                                    {"application_type", "native"},
                                    {"token_endpoint_auth_method", "none"},
                                    {"redirect_uris", QJsonArray{callback.toString()}},
                                    {"response_types", QJsonArray{"code"}},
                                    {"grant_types", QJsonArray{"authorization_code", "refresh_token"}},
                                    {"scope", scope}}));
        QCOMPARE(world.log().last()[QStringLiteral("headers")][QStringLiteral("Content-Type")].toString(),
                 QStringLiteral("application/json"));
    }

    // The rows alter single members of a token answer, with the limits of the lifetime and the
    // characters allowed in an access token tested from both sides.
    void tokenChecks_data()
    {
        QTest::addColumn<QJsonObject>("extra");
        QTest::addColumn<bool>("passes");
        QTest::newRow("as answered") << QJsonObject() << true;
        QTest::newRow("type Bearer") << QJsonObject{{"token_type", "Bearer"}} << true;
        QTest::newRow("type mac") << QJsonObject{{"token_type", "mac"}} << false;
        QTest::newRow("type absent") << QJsonObject{{"token_type", QJsonValue::Null}} << false;
        // A lifetime has to be above zero: 0 fails and 1 passes. At the other end 365 days of
        // 86,400 seconds, or 31,536,000, still pass and one second more does not.
        QTest::newRow("lifetime 0") << QJsonObject{{"expires_in", 0}} << false;
        QTest::newRow("lifetime 1") << QJsonObject{{"expires_in", 1}} << true;
        QTest::newRow("lifetime one year") << QJsonObject{{"expires_in", 31'536'000}} << true;
        QTest::newRow("lifetime over a year") << QJsonObject{{"expires_in", 31'536'001}} << false;
        // The right number in quotes is refused; the lifetime is not converted from text.
        QTest::newRow("lifetime quoted") << QJsonObject{{"expires_in", "3600"}} << false;
        QTest::newRow("lifetime absent") << QJsonObject{{"expires_in", QJsonValue::Null}} << false;
        QTest::newRow("access of one character") << QJsonObject{{"access_token", "x"}} << true;
        QTest::newRow("access empty") << QJsonObject{{"access_token", ""}} << false;
        // Blanks, tabs and characters beyond ASCII are refused, because the token has to travel in
        // a request header as it stands.
        QTest::newRow("access with a blank") << QJsonObject{{"access_token", "a b"}} << false;
        QTest::newRow("access with a tab") << QJsonObject{{"access_token", "a\tb"}} << false;
        QTest::newRow("access not ASCII") << QJsonObject{{"access_token", QString::fromUtf8("aé")}} << false;
        QTest::newRow("access not a string") << QJsonObject{{"access_token", 5}} << false;
    }
    // The client is seeded first, so the renewal would succeed by itself. The extra members then
    // change its answer, and a failure can be put down to them.
    void tokenChecks()
    {
        QFETCH(QJsonObject, extra);
        QFETCH(bool, passes);
        seedClient();
        world.mergeStore(oauth({{"token_extra", extra}}));
        const QString outcome = renew();
        if (passes)
            QVERIFY2(!outcome.startsWith(QStringLiteral("error")), qPrintable(outcome));
        else
            QCOMPARE(outcome, unverified);
    }

    // The form fields go out in alphabetical order, which makes the body predictable enough to
    // compare as a whole. The resource address is percent-encoded, with %3A for a colon and %2F
    // for a slash.
    void renewalSendsTheSortedForm()
    {
        seedClient();
        QCOMPARE(renew(), QStringLiteral("at- new"));
        // The last request to the authorization host is the renewal itself, whatever was asked
        // before it.
        const QJsonObject request = requestsTo(RovoOAuth::authorizationHost).last();
        QCOMPARE(request[QStringLiteral("method")].toString(), QStringLiteral("POST"));
        QCOMPARE(request[QStringLiteral("path")].toString(), QStringLiteral("/oauth/token"));
        QCOMPARE(request[QStringLiteral("body")].toString(),
                 QStringLiteral(
                     "client_id=c1&grant_type=refresh_token&refresh_token=rt-1&resource=https%3A%2F%2Fmcp."
                     "atlassian.com%2Fv2%2Fmcp"));
        QCOMPARE(request[QStringLiteral("headers")][QStringLiteral("Content-Type")].toString(),
                 QStringLiteral("application/x-www-form-urlencoded"));
    }

    // The answer holds no new refresh token, so the result has to carry the old one on. Losing it
    // here would end the ability to renew.
    void renewalWithoutNewRefreshKeepsTheOldOne()
    {
        seedClient(false);
        QCOMPARE(renew(), QStringLiteral("at- kept"));
    }

    // The store has no such refresh token. The server's code "invalid_grant" has to reach the
    // message, since it tells a rejected token from other failures with status 400.
    void rejectedRenewalCarriesTheCode()
    {
        seedClient();
        QCOMPARE(renew(QStringLiteral("rt-unknown")),
                 QStringLiteral("error: Atlassian sign-in returned HTTP 400 (invalid_grant)."));
    }

    void expiryCountsFractions()
    {
        seedClient();
        // A lifetime of 1.5 s has to become 1500 ms. Cut down to whole seconds it would be 1000
        // ms, and the expiry would normally fall before the lower bound below.
        world.mergeStore(oauth({{"token_extra", QJsonObject{{"expires_in", 1.5}}}}));
        const QDateTime before = QDateTime::currentDateTimeUtc();
        std::optional<RovoOAuth::Token> token;
        // The callback copies the token out and returns an empty text. An empty outcome therefore
        // means success, and an error would show up in the comparison before the token is used.
        QCOMPARE(Outcome::wait(RovoOAuth().renew(QStringLiteral("c1"), QStringLiteral("rt-1")),
                               [&token](const RovoOAuth::Token& value) {
                                   token = value;
                                   return QString();
                               }),
                 QString());
        const QDateTime after = QDateTime::currentDateTimeUtc();
        // The moment the client read the clock is unknown, but it lies between the two times taken
        // here. Adding 1500 ms to both gives the range for the expiry.
        QVERIFY(token->expires >= before.addMSecs(1500));
        QVERIFY(token->expires <= after.addMSecs(1500));
    }

    // Covers the proof of possession in the code exchange: the server knows only the challenge,
    // and the client has to send the verifier that hashes to it.
    void exchangeProvesTheVerifier()
    {
        const QString verifier = RovoOAuth::random();
        // The S256 method: SHA-256 over the verifier's bytes, then Base64 in its URL form.
        const QString challenge =
            RovoOAuth::urlBase64(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
        const QString callback = QStringLiteral("http://127.0.0.1:1/oauth/callback");
        seedClient();
        // The code is stored with its client, challenge and redirect address. The refresh token is
        // nulled in the answer so that the successful exchange below can show what happens without
        // one.
        world.mergeStore(oauth({{"codes", QJsonObject{{"code-1", QJsonObject{{"client", "c1"},
                                                                             {"challenge", challenge},
                                                                             {"redirect_uri", callback}}}}},
                                {"token_extra", QJsonObject{{"refresh_token", QJsonValue::Null}}}}));
        const auto exchange = [&](const QString& code, const QString& proof) {
            return Outcome::wait(RovoOAuth().exchange(QStringLiteral("c1"), code, proof, QUrl(callback)),
                                 describeToken);
        };
        // Client, code and callback are right, so the rejection comes from the verifier alone.
        QCOMPARE(exchange(QStringLiteral("code-1"), QStringLiteral("wrong-verifier")),
                 QStringLiteral("error: Atlassian sign-in returned HTTP 400 (invalid_grant)."));
        // Puts the code back, so the second attempt does not depend on what the failed one did to
        // it.
        world.mergeStore(
            oauth({{"codes", QJsonObject{{"code-1", QJsonObject{{"client", "c1"},
                                                                {"challenge", challenge},
                                                                {"redirect_uri", callback}}}}}}));
        // An exchange whose answer holds no refresh token gives none.
        QCOMPARE(exchange(QStringLiteral("code-1"), verifier), QStringLiteral("at- none"));
        // The second exchange was the last request, so this is the body with the right verifier.
        const QString body =
            requestsTo(RovoOAuth::authorizationHost).last()[QStringLiteral("body")].toString();
        // Here too the fields are sorted, which puts the client first. The check below covers the
        // order further on and the encoding of the callback's address.
        QCOMPARE(body.section(QLatin1Char('&'), 0, 0), QStringLiteral("client_id=c1"));
        QVERIFY(body.contains(
            QStringLiteral("&grant_type=authorization_code&redirect_uri=http%3A%2F%2F127.0.0.1%3A1%2F")));
    }

    // Stops a renewal while it waits for its answer. The result is "cancelled" and not an error
    // text, so callers can tell the two apart.
    void stopEndsARequest()
    {
        seedClient();
        // The answer takes 5 s and the stop comes after 100 ms, so the request is still open when
        // it is stopped.
        world.mergeStore(oauth({{"token_delay_ms", 5000}}));
        std::stop_source stop;
        // The timer fires from the event loop, so it works only because waiting for the outcome
        // keeps that loop running.
        QTimer::singleShot(100, [&stop] { stop.request_stop(); });
        // The token is handed over when the client is created, and the request made through that
        // client obeys it.
        const RovoOAuth client(stop.get_token());
        QCOMPARE(Outcome::wait(client.renew(QStringLiteral("c1"), QStringLiteral("rt-1")), describeToken),
                 QStringLiteral("cancelled"));
    }
};

QTEST_GUILESS_MAIN(OAuthTest)
#include "tst_oauth.moc"
