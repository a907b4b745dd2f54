// The Git credential channel from the engine's side: what each request line
// gets back, in order, and how the channel ends.
#include "connect/Credential.h"
#include "connect/SourceService.h"
#include "foundation/ContractProfile.h"
#include "foundation/FileDescriptor.h"
#include "foundation/Preferences.h"
#include "foundation/Vault.h"
#include "setup/DashboardGitAccess.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <QtTest>
#include <sys/socket.h>

// Makes the type known to Qt's meta-type system, so that it can be a column of a test table.
Q_DECLARE_METATYPE(SourceService)

namespace {

const QByteArray githubToken = "ghp_githubtoken";
const QByteArray gitlabToken = "glpat-gitlabtoken";

// The reply for a token: the base64 form of "x-access-token:" and the token, ended by a line feed.
// toBase64() adds no line breaks, so one reply is one line and replies can be counted by their
// line feeds.
QByteArray expected(const QByteArray& token)
{
    return ("x-access-token:" + token).toBase64() + '\n';
}

// Sets the two things a reply depends on, the saved credential and the switch in the preferences.
// With enabled false the credential is still saved, so a test can turn a service off without
// removing its token.
void store(SourceService service, const Credential& credential, bool enabled)
{
    Vault::save(credential.toJson(), SourceServices::vaultName(service));
    Preferences::setValue(ContractProfile::key(QStringLiteral("enabled.") + SourceServices::id(service)),
                          enabled);
}

// Makes a single send for the given bytes and counts a partial one as failure. MSG_NOSIGNAL turns
// a write to a closed channel into an error, which matters once SIGPIPE is back at its default.
bool sendAll(int fd, QByteArrayView bytes)
{
    return ::send(fd, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

// The replies until `lines` line feeds have come, or the channel's end.
QByteArray receive(int fd, int lines)
{
    QByteArray got;
    char chunk[4096];
    // Blocks this thread without running its event loop, so the replies have to be produced
    // elsewhere. If the channel ends or stays silent, what has come so far is returned. Extra
    // bytes read along with the last line are kept, so a surplus reply among them makes the
    // comparison fail. The 20 seconds hold for one wait, not for the whole call.
    while (got.count('\n') < lines) {
        pollfd wanted{fd, POLLIN, 0};
        if (::poll(&wanted, 1, 20000) <= 0)
            break;
        const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
        if (count <= 0)
            break;
        got.append(chunk, count);
    }
    return got;
}

} // namespace

// header() checks which origin, service, site and token give a header at all; the channel tests
// write request lines into the engine's end from attach() and compare the raw reply bytes.
class GitAccessTest : public QObject
{
    Q_OBJECT
private slots:
    void header_data();
    void header();
    void channelAnswersEachLineInOrder_data();
    void channelAnswersEachLineInOrder();
    void aChangedSettingCountsFromTheNextRequest();
    void tooMuchWithoutALineFeedClosesTheChannel_data();
    void tooMuchWithoutALineFeedClosesTheChannel();
    void aPeerThatClosedEndsOnlyItsChannel();
};

void GitAccessTest::header_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<SourceService>("service");
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("given");
    const auto github = SourceService::Github;
    const auto gitlab = SourceService::Gitlab;
    // The Github rows leave the site empty, as the host is fixed for this service. A trailing
    // slash, letter case and an explicit port 443, the default for https, make no difference,
    // while port 8443 does.
    QTest::newRow("github") << "https://github.com" << github << ""
                            << "tok" << true;
    QTest::newRow("github slash") << "https://github.com/" << github << ""
                                  << "tok" << true;
    QTest::newRow("github upper-case host") << "https://GitHub.COM" << github << ""
                                            << "tok" << true;
    QTest::newRow("github other port") << "https://github.com:8443" << github << ""
                                       << "tok" << false;
    QTest::newRow("github port 443") << "https://github.com:443" << github << ""
                                     << "tok" << true;
    // For Gitlab the origin must match the credential's site in host and port, with 443 equal to
    // no port. An empty site or one with http gives nothing, even for the same host.
    QTest::newRow("gitlab site") << "https://gitlab.example.com" << gitlab << "https://gitlab.example.com"
                                 << "tok" << true;
    QTest::newRow("gitlab 443 against none")
        << "https://gitlab.example.com:443" << gitlab << "https://gitlab.example.com/"
        << "tok" << true;
    QTest::newRow("gitlab 8443 against none")
        << "https://gitlab.example.com:8443" << gitlab << "https://gitlab.example.com"
        << "tok" << false;
    QTest::newRow("gitlab 8443 both")
        << "https://gitlab.example.com:8443" << gitlab << "https://gitlab.example.com:8443"
        << "tok" << true;
    QTest::newRow("gitlab upper-case")
        << "https://GITLAB.example.com" << gitlab << "https://gitlab.example.com"
        << "tok" << true;
    QTest::newRow("gitlab other host") << "https://git.example.com" << gitlab << "https://gitlab.example.com"
                                       << "tok" << false;
    QTest::newRow("gitlab no site") << "https://gitlab.example.com" << gitlab << ""
                                    << "tok" << false;
    QTest::newRow("gitlab http site") << "https://gitlab.example.com" << gitlab << "http://gitlab.example.com"
                                      << "tok" << false;
    QTest::newRow("http origin") << "http://github.com" << github << ""
                                 << "tok" << false;
    // The origin fits in these rows and the token alone rules them out: a space, a character
    // outside ASCII, a control character, no token.
    QTest::newRow("space in token") << "https://github.com" << github << ""
                                    << "to k" << false;
    QTest::newRow("non-ASCII token") << "https://github.com" << github << ""
                                     << "tök" << false;
    QTest::newRow("control in token") << "https://github.com" << github << ""
                                      << "to\tk" << false;
    QTest::newRow("empty token") << "https://github.com" << github << ""
                                 << "" << false;
    QTest::newRow("other service") << "https://github.com" << SourceService::Jira << "https://github.com"
                                   << "tok" << false;
}

void GitAccessTest::header()
{
    QFETCH(QString, origin);
    QFETCH(SourceService, service);
    QFETCH(QString, site);
    QFETCH(QString, token);
    QFETCH(bool, given);
    Credential credential;
    credential.site = site;
    credential.token = token;
    const std::optional<QString> header = DashboardGitAccess::header(QUrl(origin), service, credential);
    QCOMPARE(header.has_value(), given);
    // The header has no line feed, so the last byte of the channel's form is cut off. For "tok",
    // 18 bytes are encoded to 24 base64 characters; with the line feed that makes 25, of which 24
    // are compared.
    if (given)
        QCOMPARE(header->toLatin1(), expected(token.toLatin1()).chopped(1));
}

void GitAccessTest::channelAnswersEachLineInOrder_data()
{
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QByteArray>("replies");
    const QByteArray github = expected(githubToken);
    const QByteArray gitlab = expected(gitlabToken);
    QTest::newRow("github") << QList<QByteArray>{"https://github.com\n"} << github;
    QTest::newRow("carriage return") << QList<QByteArray>{"https://github.com/\r\n"} << github;
    QTest::newRow("gitlab with port 443") << QList<QByteArray>{"https://gitlab.example.com:443\n"} << gitlab;
    QTest::newRow("two in one write")
        << QList<QByteArray>{"https://gitlab.example.com\nhttps://github.com\n"} << gitlab + github;
    QTest::newRow("one split over writes") << QList<QByteArray>{"https://git", "hub.com", "\n"} << github;
    // A line that gets no credential is answered with a bare line feed, so the engine can still
    // match replies to requests by their order.
    QTest::newRow("path") << QList<QByteArray>{"https://github.com/owner/repo.git\n"} << QByteArray("\n");
    QTest::newRow("user") << QList<QByteArray>{"https://me@github.com\n"} << QByteArray("\n");
    QTest::newRow("http") << QList<QByteArray>{"http://github.com\n"} << QByteArray("\n");
    QTest::newRow("other host is gitlab's") << QList<QByteArray>{"https://example.org\n"} << QByteArray("\n");
    // The escape ends after ff because h is not a hex digit, so one invalid byte stands inside the
    // host name.
    QTest::newRow("not UTF-8") << QList<QByteArray>{"https://git\xffhub.com\n"} << QByteArray("\n");
    QTest::newRow("empty line, then one") << QList<QByteArray>{"\nhttps://github.com\n"} << "\n" + github;
}

void GitAccessTest::channelAnswersEachLineInOrder()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QByteArray, replies);
    Credential github;
    github.token = QString::fromLatin1(githubToken);
    // Both services are stored and enabled for each row, so an empty reply comes from the request
    // line and not from a missing credential.
    store(SourceService::Github, github, true);
    Credential gitlab;
    gitlab.site = QStringLiteral("https://gitlab.example.com");
    gitlab.token = QString::fromLatin1(gitlabToken);
    store(SourceService::Gitlab, gitlab, true);

    const FileDescriptor engine = DashboardGitAccess::attach();
    for (const QByteArray& bytes : writes) {
        QVERIFY(sendAll(engine.get(), bytes));
        QTest::qWait(5); // separate writes arrive as separate reads
    }
    QCOMPARE(receive(engine.get(), int(replies.count('\n'))), replies);
}

void GitAccessTest::aChangedSettingCountsFromTheNextRequest()
{
    Credential github;
    github.token = QString::fromLatin1(githubToken);
    store(SourceService::Github, github, true);
    // One channel is kept through the whole test. Its four replies are the token, an empty line
    // once the service is switched off, the new token, and an empty line once the credential is
    // gone although the switch is still on.
    const FileDescriptor engine = DashboardGitAccess::attach();
    QVERIFY(sendAll(engine.get(), "https://github.com\n"));
    QCOMPARE(receive(engine.get(), 1), expected(githubToken));
    store(SourceService::Github, github, false);
    QVERIFY(sendAll(engine.get(), "https://github.com\n"));
    QCOMPARE(receive(engine.get(), 1), QByteArray("\n"));
    github.token = QStringLiteral("ghp_new");
    store(SourceService::Github, github, true);
    QVERIFY(sendAll(engine.get(), "https://github.com\n"));
    QCOMPARE(receive(engine.get(), 1), expected("ghp_new"));
    Vault::remove(SourceServices::vaultName(SourceService::Github));
    QVERIFY(sendAll(engine.get(), "https://github.com\n"));
    QCOMPARE(receive(engine.get(), 1), QByteArray("\n"));
}

void GitAccessTest::tooMuchWithoutALineFeedClosesTheChannel_data()
{
    QTest::addColumn<QByteArrayList>("writes");
    QTest::addColumn<QByteArray>("reply");
    // Nothing is written after the byte that ends the channel: a write to a
    // channel already closed would race with the reader.
    QTest::newRow("2,048 with the line feed, written apart")
        << QByteArrayList{QByteArray(2047, 'a'), "\n"} << QByteArray("\n");
    // This row and the next expect no reply bytes at all, not even an empty line. In the next one
    // 2,049 bytes come before the line feed, so having it in the same write does not help.
    QTest::newRow("2,049 without a line feed") << QByteArrayList{QByteArray(2049, 'a')} << QByteArray();
    QTest::newRow("2,049 and the line feed in one write")
        << QByteArrayList{QByteArray(2049, 'a') + '\n'} << QByteArray();
}

void GitAccessTest::tooMuchWithoutALineFeedClosesTheChannel()
{
    QFETCH(QByteArrayList, writes);
    QFETCH(QByteArray, reply);
    const FileDescriptor engine = DashboardGitAccess::attach();
    for (const QByteArray& bytes : writes)
        QVERIFY(sendAll(engine.get(), bytes));
    // A line of 2,048 bytes with its line feed still gets its (empty) reply;
    // more without one end the channel unanswered, and the engine reads its end.
    QCOMPARE(receive(engine.get(), 1), reply);
}

void GitAccessTest::aPeerThatClosedEndsOnlyItsChannel()
{
    Credential github;
    github.token = QString::fromLatin1(githubToken);
    store(SourceService::Github, github, true);
    // The keyring's D-Bus library ignores SIGPIPE for the whole process;
    // the channel must not depend on that.
    std::signal(SIGPIPE, SIG_DFL);
    {
        // An engine that no longer reads: the reply's write fails instead of
        // raising SIGPIPE, which would end this process, and the channel ends.
        const FileDescriptor engine = DashboardGitAccess::attach();
        // Only reading is shut down, so the request can still be sent and it is the reply that
        // fails.
        QCOMPARE(::shutdown(engine.get(), SHUT_RD), 0);
        QVERIFY(sendAll(engine.get(), "https://github.com\n"));
        // A zero timeout asks for the present state. The side shut down for reading may already
        // count as readable, so the check looks for POLLHUP, which poll reports without being
        // asked, as the channel's end.
        const auto closed = [fd = engine.get()] {
            pollfd wanted{fd, POLLIN, 0};
            return ::poll(&wanted, 1, 0) > 0 && (wanted.revents & POLLHUP) != 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(closed(), 20000);
    }
    // A new channel in the same process is still answered, so the failed write has ended neither
    // the process nor the service for later channels.
    const FileDescriptor engine = DashboardGitAccess::attach();
    QVERIFY(sendAll(engine.get(), "https://github.com\n"));
    QCOMPARE(receive(engine.get(), 1), expected(githubToken));
}

QTEST_GUILESS_MAIN(GitAccessTest)
#include "tst_gitaccess.moc"
