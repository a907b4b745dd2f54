// Request building: addresses, headers and the refusals before anything is sent.
#include "connectors/SourceAPI.h"
#include "foundation/AppIssue.h"

#include <QTest>

namespace {

using A = SourceAPI::Arguments;

// The defaults leave just a token, which is enough for services with a fixed address such as
// GitHub and Asana. The other parts are filled in by the rows that need them.
Credential credential(const QString& site = {}, const QString& user = {}, const QString& token = "t0ken",
                      const QString& cloudID = {})
{
    return Credential{site, user, token, cloudID};
}

// Returns the refusal's message. A call that goes through gives a text that no row expects, so
// wrongly accepted input shows up as a mismatch instead of passing unnoticed.
QString failure(const std::function<void()>& call)
{
    try {
        call();
    } catch (const AppIssue& issue) {
        return issue.message();
    }
    return QStringLiteral("(no failure)");
}

} // namespace

// Lets the test tables carry a Credential in a column, which goes through Qt's meta-type system.
Q_DECLARE_METATYPE(Credential)

class SourceAPITest : public QObject
{
    Q_OBJECT

private slots:
    // The cloud flag picks the rule: true asks for an Atlassian Cloud site, false for any GitLab
    // host. Both want a bare https origin.
    void origins_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cloud");
        QTest::addColumn<QString>("expected"); // empty: refused
        QTest::newRow("plain") << "https://gitlab.example.com" << false << "https://gitlab.example.com";
        // The slash stays in the origin, so the code that appends a path has to cope with it; the
        // addresses test starts from such sites.
        QTest::newRow("trailing slash kept")
            << "https://gitlab.example.com/" << false << "https://gitlab.example.com/";
        QTest::newRow("white space trimmed")
            << " \n https://acme.atlassian.net\t" << true << "https://acme.atlassian.net";
        QTest::newRow("http") << "http://gitlab.example.com" << false << "";
        // QUrl lower-cases a scheme when it parses, so this refusal has to rest on the text as
        // typed.
        QTest::newRow("scheme in capitals") << "HTTPS://gitlab.example.com" << false << "";
        // A lone slash is the one path that is accepted.
        QTest::newRow("path") << "https://gitlab.example.com/group" << false << "";
        QTest::newRow("query") << "https://gitlab.example.com/?a=1" << false << "";
        QTest::newRow("fragment") << "https://gitlab.example.com#x" << false << "";
        // A user name in the address is refused; credentials have their own fields.
        QTest::newRow("user") << "https://me@gitlab.example.com" << false << "";
        QTest::newRow("no host") << "https://" << false << "";
        QTest::newRow("not a cloud site") << "https://jira.example.com" << true << "";
        // There must be a site name before the suffix, not the suffix alone.
        QTest::newRow("bare suffix") << "https://atlassian.net" << true << "";
        QTest::newRow("suffix compared as written") << "https://acme.ATLASSIAN.NET" << true << "";
    }

    void origins()
    {
        QFETCH(QString, text);
        QFETCH(bool, cloud);
        QFETCH(QString, expected);
        if (expected.isEmpty()) {
            const QString message = failure([&] { SourceAPI::origin(text, cloud); });
            // The message depends on the flag alone, not on what was wrong with the address.
            QCOMPARE(message,
                     cloud ? "Enter your Atlassian Cloud site, for example https://your-domain.atlassian.net."
                           : "Enter your GitLab HTTPS address.");
        } else {
            QCOMPARE(SourceAPI::origin(text, cloud).toString(), expected);
        }
    }

    // Where an expected address has several query parameters, they stand in alphabetical order of
    // their names. A parameter added to a request therefore moves to its sorted place here as
    // well.
    void addresses_data()
    {
        QTest::addColumn<SourceService>("service");
        QTest::addColumn<Credential>("given");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<A>("arguments");
        QTest::addColumn<QString>("url");
        // The trailing slash is deliberate input: the addresses expected below have one slash, not
        // two, between host and path.
        const Credential jira = credential("https://acme.atlassian.net/", "me@example.com");
        const Credential gitlab = credential("https://gitlab.example.com/");
        const Credential plain = credential();
        // For Figma the site field holds a design link, from which the file key Key1 is taken.
        const Credential figma = credential("https://www.figma.com/design/Key1/Title");
        // For Trello the user field holds the API key.
        const Credential trello = credential({}, "key");

        QTest::newRow("confluence identity") << SourceService::Confluence << jira << "identity" << A{}
                                             << "https://acme.atlassian.net/wiki/rest/api/user/current";
        // The parent is a path segment, so its space has to become %20.
        QTest::newRow("confluence pages")
            << SourceService::Confluence << jira << "list" << A{{"parent", "65 537"}}
            << "https://acme.atlassian.net/wiki/api/v2/spaces/65%20537/pages?limit=30";
        QTest::newRow("confluence get")
            << SourceService::Confluence << jira << "get" << A{{"id", "9"}}
            << "https://acme.atlassian.net/wiki/api/v2/pages/9?body-format=storage";
        // With a Cloud ID the request goes to the shared Atlassian host, and the ID takes the
        // place of the site in the path. Its capitals are kept as given.
        QTest::newRow("jira through the gateway")
            << SourceService::Jira
            << credential("https://acme.atlassian.net", "me@example.com", "t",
                          "3F8E1C2A-5B6D-4E7F-8A9B-0C1D2E3F4A5B")
            << "get" << A{{"id", "ABC-1"}}
            << "https://api.atlassian.com/ex/jira/3F8E1C2A-5B6D-4E7F-8A9B-0C1D2E3F4A5B/rest/api/3/issue/ABC-1"
               "?fields=summary%2Cdescription%2Cstatus%2Cupdated%2Cissuetype";
        QTest::newRow("jira projects")
            << SourceService::Jira << jira << "list" << A{}
            << "https://acme.atlassian.net/rest/api/3/project/search?maxResults=30";
        // The key ends up inside a quoted string of the query, which reads: project = "ABC_2"
        // ORDER BY updated DESC. That is why refusals_data is strict about its characters.
        QTest::newRow("jira issues, sorted query")
            << SourceService::Jira << jira << "list" << A{{"parent", "ABC_2"}}
            << "https://acme.atlassian.net/rest/api/3/search/jql?fields=summary%2Cstatus"
               "&jql=project%20%3D%20%22ABC_2%22%20ORDER%20BY%20updated%20DESC&maxResults=30";
        // For Asana the kind decides what the parent is: a workspace lists its projects, while the
        // next row shows "team" handled as a project that lists its tasks.
        QTest::newRow("asana projects")
            << SourceService::Asana << plain << "list" << A{{"parent", "1"}, {"kind", "workspace"}}
            << "https://app.asana.com/api/1.0/workspaces/1/projects?limit=30";
        QTest::newRow("asana tasks, other kind")
            << SourceService::Asana << plain << "list" << A{{"parent", "1"}, {"kind", "team"}}
            << "https://app.asana.com/api/1.0/projects/1/tasks?limit=30";
        QTest::newRow("asana get")
            << SourceService::Asana << plain << "get" << A{{"id", "4"}}
            << "https://app.asana.com/api/1.0/tasks/4?opt_fields=name%2Cnotes%2Ccompleted%2C"
               "assignee.name%2Cpermalink_url%2Cmodified_at";
        QTest::newRow("gitlab projects")
            << SourceService::Gitlab << gitlab << "list" << A{}
            << "https://gitlab.example.com/api/v4/projects?membership=true&per_page=30&simple=true";
        // GitLab takes the project and the file each as one path segment, so slashes inside them
        // must be written %2F. Without a ref the request asks for HEAD.
        QTest::newRow("gitlab file path is one segment")
            << SourceService::Gitlab << gitlab << "file"
            << A{{"parent", "acme/portal"}, {"id", "docs/readme.md"}}
            << "https://gitlab.example.com/api/v4/projects/acme%2Fportal/repository/files/"
               "docs%2Freadme.md?ref=HEAD";
        // A bare plus sign in a query is often read as a space, so it has to be escaped to keep
        // the ref v1+2 intact.
        QTest::newRow("gitlab file with ref")
            << SourceService::Gitlab << gitlab << "file" << A{{"parent", "7"}, {"id", "a"}, {"ref", "v1+2"}}
            << "https://gitlab.example.com/api/v4/projects/7/repository/files/a?ref=v1%2B2";
        QTest::newRow("github repos") << SourceService::Github << plain << "list" << A{}
                                      << "https://api.github.com/user/repos?per_page=30";
        // Unlike GitLab's project path, owner/repo stays two segments here.
        QTest::newRow("github get") << SourceService::Github << plain << "get"
                                    << A{{"parent", "o/r"}, {"id", "7"}}
                                    << "https://api.github.com/repos/o/r/issues/7";
        // The slashes separate real path segments for GitHub, so each piece is escaped on its own.
        // With no ref there is no query at all, where GitLab would get HEAD.
        QTest::newRow("github file keeps slashes")
            << SourceService::Github << plain << "file" << A{{"parent", "o/r"}, {"id", "docs/read me.md"}}
            << "https://api.github.com/repos/o/r/contents/docs/read%20me.md";
        // Left unescaped, the ref "a b&c=d" would end at the ampersand and add a second parameter
        // c.
        QTest::newRow("github file with ref")
            << SourceService::Github << plain << "file"
            << A{{"parent", "o/r"}, {"id", "a"}, {"ref", "a b&c=d"}}
            << "https://api.github.com/repos/o/r/contents/a?ref=a%20b%26c%3Dd";
        // The key and the token stay out of the address; authentication() finds them in a header.
        QTest::newRow("trello identity") << SourceService::Trello << trello << "identity" << A{}
                                         << "https://api.trello.com/1/members/me?fields=username";
        QTest::newRow("trello cards")
            << SourceService::Trello << trello << "list" << A{{"parent", "b1"}}
            << "https://api.trello.com/1/boards/b1/cards?fields=name%2CshortUrl%2CdateLastActivity";
        // With no file argument, the key from the connection's link is used.
        QTest::newRow("figma file of the connection") << SourceService::Figma << figma << "get_file" << A{}
                                                      << "https://api.figma.com/v1/files/Key1?depth=2";
        // The file argument takes precedence over the connection's Key1. The node ID comes in the
        // form used in links, 12-34, and is turned into 12:34, which is escaped as %3A.
        QTest::newRow("figma node") << SourceService::Figma << figma << "get_node"
                                    << A{{"file", "Other2"}, {"id", "12-34"}}
                                    << "https://api.figma.com/v1/files/Other2/nodes?depth=2&ids=12%3A34";
    }

    void addresses()
    {
        QFETCH(SourceService, service);
        QFETCH(Credential, given);
        QFETCH(QString, tool);
        QFETCH(A, arguments);
        QFETCH(QString, url);
        const QNetworkRequest request = SourceAPI::request(service, given, tool, arguments);
        // The encoded form is compared because QUrl's plain text form may decode escapes, and the
        // escapes are what the rows are about.
        QCOMPARE(QString::fromLatin1(request.url().toEncoded()), url);
        QCOMPARE(request.rawHeader("Accept"), "application/json");
        QCOMPARE(request.rawHeader("User-Agent"), "Quillmark-Linux");
        // The time is in milliseconds, so 20 seconds.
        QCOMPARE(request.transferTimeout(), 20000);
    }

    // There are three ways to send the token: the Authorization header in a scheme that fits the
    // service, with Trello adding its key, and a header of its own for Figma.
    void authentication_data()
    {
        QTest::addColumn<SourceService>("service");
        QTest::addColumn<Credential>("given");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("value");
        // Basic authentication encodes the email address and the token, joined by a colon, in
        // base64.
        QTest::newRow("jira basic") << SourceService::Jira
                                    << credential("https://a.atlassian.net", "me@x.io", "tok")
                                    << QByteArray("Authorization")
                                    << "Basic " + QByteArray("me@x.io:tok").toBase64();
        QTest::newRow("github bearer") << SourceService::Github << credential() << QByteArray("Authorization")
                                       << QByteArray("Bearer t0ken");
        QTest::newRow("figma token") << SourceService::Figma << credential("Key1")
                                     << QByteArray("X-Figma-Token") << QByteArray("t0ken");
        // Both values stand between double quotes, so neither may contain a quote or a backslash;
        // refusals_data has a row for each.
        QTest::newRow("trello oauth")
            << SourceService::Trello << credential({}, "k3y") << QByteArray("Authorization")
            << QByteArray("OAuth oauth_consumer_key=\"k3y\", oauth_token=\"t0ken\"");
    }

    void authentication()
    {
        QFETCH(SourceService, service);
        QFETCH(Credential, given);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, value);
        // Figma is asked for get_file instead, which needs no arguments here because the
        // credential already holds a file key.
        const QString tool = service == SourceService::Figma ? "get_file" : "identity";
        QCOMPARE(SourceAPI::request(service, given, tool).rawHeader(header), value);
    }

    // Where a row has two faults, the message also fixes which check runs first.
    void refusals_data()
    {
        QTest::addColumn<SourceService>("service");
        QTest::addColumn<Credential>("given");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<A>("arguments");
        QTest::addColumn<QString>("message");
        const Credential jira = credential("https://acme.atlassian.net", "me@example.com");
        const Credential plain = credential();
        // The token is empty too, but the Cloud ID is reported, so it is checked first.
        QTest::newRow("cloud id before token")
            << SourceService::Jira << credential("https://acme.atlassian.net", "me@x", "", "not-a-uuid")
            << "identity" << A{} << "Check the Cloud ID.";
        // The token is copied into a request header, so blanks, control characters and letters
        // outside ASCII are refused up front.
        QTest::newRow("token with a space") << SourceService::Github << credential({}, {}, "a b") << "list"
                                            << A{} << "Enter an access token.";
        QTest::newRow("token with a tab") << SourceService::Github << credential({}, {}, "a\tb") << "list"
                                          << A{} << "Enter an access token.";
        QTest::newRow("token not ASCII") << SourceService::Github << credential({}, {}, "tökén") << "list"
                                         << A{} << "Enter an access token.";
        QTest::newRow("empty token") << SourceService::Asana << credential({}, {}, "") << "list" << A{}
                                     << "Enter an access token.";
        // The dash is refused, while the underscore of ABC_2 in the addresses table is fine.
        QTest::newRow("jira key with dash")
            << SourceService::Jira << jira << "list" << A{{"parent", "AB-C"}} << "Enter a valid project key.";
        // "$" alone would let a final line feed through.
        QTest::newRow("jira key with final line feed")
            << SourceService::Jira << jira << "list" << A{{"parent", "ABC\n"}}
            << "Enter a valid project key.";
        // The ID is well formed except for the line feed, so a pattern that tolerates one at the
        // end would go on to complain about the empty token.
        QTest::newRow("cloud id with final line feed")
            << SourceService::Jira
            << credential("https://acme.atlassian.net", "me@x", "", "6a7f1c2e-0b1d-4c5e-9f00-123456789abc\n")
            << "identity" << A{} << "Check the Cloud ID.";
        // The line feed is hidden as %0A in the link and appears once the path is decoded, so the
        // key has to be checked after decoding.
        QTest::newRow("figma link key with final line feed")
            << SourceService::Figma << credential("Key1") << "get_file"
            << A{{"file", "https://www.figma.com/design/abc%0A/Name"}}
            << "Enter a Figma design link or file key.";
        QTest::newRow("repo one word") << SourceService::Github << plain << "list" << A{{"parent", "repo"}}
                                       << "Enter the repository as owner/repo.";
        QTest::newRow("repo three pieces") << SourceService::Github << plain << "list"
                                           << A{{"parent", "a/b/c"}} << "Enter the repository as owner/repo.";
        // "a/b/" also splits into three pieces, yet it gets another message than "a/b/c": the
        // empty last piece is refused before the pieces are counted.
        QTest::newRow("repo trailing slash")
            << SourceService::Github << plain << "list" << A{{"parent", "a/b/"}} << "Invalid resource ID.";
        QTest::newRow("repo leading slash")
            << SourceService::Github << plain << "list" << A{{"parent", "/a/b"}} << "Invalid resource ID.";
        // Left in place, "x/../y" would be resolved to "y" and ask for a different file than the
        // one named.
        QTest::newRow("dot dot segment") << SourceService::Github << plain << "file"
                                         << A{{"parent", "a/b"}, {"id", "x/../y"}} << "Invalid resource ID.";
        // A single dot is dropped when an address is normalised, which would leave a request for
        // something other than a card.
        QTest::newRow("dot id") << SourceService::Trello << credential({}, "k") << "get" << A{{"id", "."}}
                                << "Invalid resource ID.";
        QTest::newRow("segment too long") << SourceService::Asana << plain << "get"
                                          << A{{"id", QString(513, 'a')}} << "Invalid resource ID.";
        // A comma separates several IDs in this parameter, so one argument could otherwise ask for
        // two nodes.
        QTest::newRow("two figma nodes") << SourceService::Figma << credential("Key1") << "get_node"
                                         << A{{"id", "1:2,3:4"}} << "Provide one Figma node ID.";
        // An empty file argument is not the same as none: it is refused and does not fall back to
        // the connection's Key1.
        QTest::newRow("empty figma file argument")
            << SourceService::Figma << credential("Key1") << "get_file" << A{{"file", ""}}
            << "Enter a Figma design link or file key.";
        // The tool name is valid, but for Figma; each service has its own set.
        QTest::newRow("unknown tool")
            << SourceService::Github << plain << "get_file" << A{} << "Unknown tool.";
        // Mermaid belongs to the same enum, but it has no remote service to build a request for.
        QTest::newRow("mermaid") << SourceService::Mermaid << plain << "list" << A{} << "Unknown tool.";
        QTest::newRow("atlassian user without @")
            << SourceService::Confluence << credential("https://acme.atlassian.net", "me") << "identity"
            << A{} << "Enter your Atlassian email address.";
        // A quote would end the quoted value in the header early and let the rest be read as
        // further fields.
        QTest::newRow("trello key with a quote")
            << SourceService::Trello << credential({}, "k\"ey") << "identity" << A{}
            << "Check the Trello API key and token.";
        QTest::newRow("trello token with a backslash")
            << SourceService::Trello << credential({}, "key", "t\\k") << "identity" << A{}
            << "Check the Trello API key and token.";
        QTest::newRow("trello without key") << SourceService::Trello << credential() << "identity" << A{}
                                            << "Check the Trello API key and token.";
    }

    void refusals()
    {
        QFETCH(SourceService, service);
        QFETCH(Credential, given);
        QFETCH(QString, tool);
        QFETCH(A, arguments);
        QFETCH(QString, message);
        // A refusal has to come out of request() itself, before there is a request that could be
        // sent.
        QCOMPARE(failure([&] { SourceAPI::request(service, given, tool, arguments); }), message);
    }

    void figmaKeys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key"); // empty: refused
        // The key is the segment after "design"; the title and the query are ignored.
        QTest::newRow("design link") << "https://www.figma.com/design/AbC123/Checkout?node-id=1-2"
                                     << "AbC123";
        // A branch is a file with its own key, so BrK9 is used and not AbC123, the file it
        // branched from.
        QTest::newRow("branch wins") << "https://figma.com/design/AbC123/branch/BrK9/Checkout"
                                     << "BrK9";
        QTest::newRow("file link") << "https://www.figma.com/file/K2/x"
                                   << "K2";
        QTest::newRow("raw key, trimmed") << "  Key42\n"
                                          << "Key42";
        // This row and the next fix the length limit: 128 characters pass, 129 do not.
        QTest::newRow("128 characters") << QString(128, 'a') << QString(128, 'a');
        QTest::newRow("129 characters") << QString(129, 'a') << "";
        // The host is checked before a key is taken from the path, or a link to any site of the
        // same shape would do.
        QTest::newRow("other host") << "https://evil.example/design/AbC123/x"
                                    << "";
        // Only some first words of the path lead to a file key; design and file do, as the rows
        // above show.
        QTest::newRow("other first word") << "https://www.figma.com/community/AbC123"
                                          << "";
        QTest::newRow("with a port") << "https://www.figma.com:8443/design/AbC123/x"
                                     << "";
        QTest::newRow("empty") << ""
                               << "";
    }

    void figmaKeys()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        // An empty key stands for a refusal, so a row cannot ask for an empty key as a result.
        if (key.isEmpty())
            QCOMPARE(failure([&] { SourceAPI::figmaFileKey(text); }),
                     "Enter a Figma design link or file key.");
        else
            QCOMPARE(SourceAPI::figmaFileKey(text), key);
    }
};

QTEST_GUILESS_MAIN(SourceAPITest)
#include "tst_sourceapi.moc"
