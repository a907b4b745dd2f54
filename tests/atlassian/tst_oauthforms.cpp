// The pure parts of the OAuth client: random values, the PKCE challenge,
// the authorization address and the token form.
#include "atlassian/RovoOAuth.h"

#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

using Fields = QMap<QString, QString>;

// Calls the RovoOAuth functions directly and compares exact text, with no server or browser
// involved. Methods ending in _data fill a table, and Qt Test then runs the method of the same
// name once per row. The authorization tests share provider(), which returns a fresh value on each
// call, so a test can change its copy without affecting another.
class OAuthFormsTest : public QObject
{
    Q_OBJECT

    RovoOAuth::Provider provider()
    {
        return {QUrl(QStringLiteral("https://auth.atlassian.com/mcp")),
                QUrl(QStringLiteral("https://auth.atlassian.com/mcp/dcr/register")),
                QUrl(QStringLiteral("https://auth.atlassian.com/authorize")),
                QUrl(QStringLiteral("https://auth.atlassian.com/oauth/token"))};
    }

private slots:
    void randomValuesAreUnpaddedBase64Url()
    {
        const QString first = RovoOAuth::random();
        const QString second = RovoOAuth::random();
        // 32 bytes are 256 bits, which at 6 bits a character need 43 characters without padding.
        // \A and \z tie the match to the whole string; unlike $, \z does not let a final line
        // break through.
        static const QRegularExpression alphabet(QStringLiteral("\\A[A-Za-z0-9_-]{43}\\z"));
        QVERIFY(alphabet.match(first).hasMatch());
        QVERIFY(alphabet.match(second).hasMatch());
        // Guards against a constant result, which would still pass the pattern above.
        QVERIFY(first != second);
    }

    void urlBase64_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << "";
        // One byte encodes to "Zg==" in ordinary Base64; the two padding signs must go.
        QTest::newRow("padding dropped") << QByteArray("f") << "Zg";
        // The 24 bits split into the values 62, 63, 62, 63, which ordinary Base64 writes as
        // "+/+/". The row therefore covers both replaced characters.
        QTest::newRow("plus and slash replaced") << QByteArray("\xfb\xff\xbf", 3) << "-_-_";
    }
    void urlBase64()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(RovoOAuth::urlBase64(bytes), text);
    }

    void scopeNamesTheService()
    {
        QCOMPARE(RovoOAuth::scope(SourceService::Jira),
                 QStringLiteral("read:me read:account offline_access read:jira:agent-interface "
                                "write:jira:agent-interface search:jira:agent-interface"));
    }

    void authorizationAddressCarriesTheEightSortedItems()
    {
        // The verifier and challenge of RFC 7636, appendix B.
        const QString verifier = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
        const QUrl callback(QStringLiteral("http://127.0.0.1:49152/oauth/callback"));
        const QString scope = RovoOAuth::scope(SourceService::Confluence);
        RovoOAuth::Provider withQuery = provider();
        // A query already on the endpoint must be replaced, not extended; the last check of this
        // method looks for this item.
        withQuery.authorize.setQuery(QStringLiteral("stale=1"));
        const QUrl address = RovoOAuth::authorize(withQuery, QStringLiteral("client-7"), callback, scope,
                                                  verifier, QStringLiteral("st"));
        const QString encoded = address.toString(QUrl::FullyEncoded);
        QCOMPARE(encoded.section(QLatin1Char('?'), 0, 0),
                 QStringLiteral("https://auth.atlassian.com/authorize"));
        QStringList names;
        for (const QString& item : address.query(QUrl::FullyEncoded).split(QLatin1Char('&')))
            names.append(item.section(QLatin1Char('='), 0, 0));
        // Comparing the whole list pins the order and also rules out a missing, repeated or extra
        // item.
        QCOMPARE(names, (QStringList{"client_id", "code_challenge", "code_challenge_method", "redirect_uri",
                                     "resource", "response_type", "scope", "state"}));
        const QUrlQuery query(address);
        // With S256 the challenge is the unpadded Base64url text of the SHA-256 hash of the
        // verifier, so this known pair checks hashing and encoding together.
        QCOMPARE(query.queryItemValue(QStringLiteral("code_challenge")),
                 QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
        QCOMPARE(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
        QCOMPARE(query.queryItemValue(QStringLiteral("resource")),
                 QStringLiteral("https://mcp.atlassian.com/v2/mcp"));
        // Checked on the encoded text because decoding would hide the difference: spaces must be
        // %20, while colons stay as they are.
        QVERIFY(encoded.contains(QStringLiteral("scope=read:me%20read:account%20offline_access%20")));
        QVERIFY(encoded.contains(QStringLiteral("redirect_uri=http://127.0.0.1:49152/oauth/callback&")));
        QVERIFY(!encoded.contains(QStringLiteral("stale")));
    }

    void clientIdentifierCannotAddItems()
    {
        const QUrl address =
            RovoOAuth::authorize(provider(), QStringLiteral("a&state=evil+1"),
                                 QUrl(QStringLiteral("http://127.0.0.1:1/oauth/callback")),
                                 QStringLiteral("read:me"), QStringLiteral("v"), QStringLiteral("s"));
        const QUrlQuery query(address.query(QUrl::FullyEncoded));
        // Asking for all values matters here: an unescaped "&" in the identifier would add a
        // second state, which a lookup of one value could miss.
        QCOMPARE(query.allQueryItemValues(QStringLiteral("state")), QStringList{QStringLiteral("s")});
        QCOMPARE(query.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded),
                 QStringLiteral("a&state=evil+1"));
    }

    void formEncoding_data()
    {
        QTest::addColumn<Fields>("fields");
        QTest::addColumn<QByteArray>("body");
        using F = Fields;
        QTest::newRow("no fields") << F{} << QByteArray();
        // Fields is a QMap, which iterates in key order, so the order of insertion has no effect
        // on the body.
        QTest::newRow("sorted by name") << F{{"b", "2"}, {"a", "1"}} << QByteArray("a=1&b=2");
        // A space becomes %20 and not "+", and the separators "&" and "=" are escaped inside a
        // value so that they cannot split it.
        QTest::newRow("reserved characters")
            << F{{"v", "a b&c=d:e/f"}} << QByteArray("v=a%20b%26c%3Dd%3Ae%2Ff");
        QTest::newRow("unreserved stay") << F{{"v", "~-._Az09"}} << QByteArray("v=~-._Az09");
        QTest::newRow("plus and percent") << F{{"v", "+%"}} << QByteArray("v=%2B%25");
        // Escaping works on UTF-8 bytes, not characters: one letter gives the two bytes C3 and A9.
        QTest::newRow("UTF-8 bytes upper-case hex") << F{{"v", "é"}} << QByteArray("v=%C3%A9");
        QTest::newRow("names encoded too") << F{{"a b", "x"}} << QByteArray("a%20b=x");
    }
    void formEncoding()
    {
        QFETCH(Fields, fields);
        QFETCH(QByteArray, body);
        QCOMPARE(RovoOAuth::form(fields), body);
    }
};

// The guiless main runs the tests under a QCoreApplication, so no display is needed. The moc file
// is included after it because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(OAuthFormsTest)
#include "tst_oauthforms.moc"
