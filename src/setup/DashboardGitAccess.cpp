/*
 * Answers Git credential requests from a child process over a socket pair. attach() makes the
 * pair, gives one end to a detached thread running serve() and returns the other. serve() cuts the
 * incoming bytes into lines, response() turns a line into a reply, and header() decides whether
 * the origin may have the token and encodes it. The thread shares no state with the caller: it
 * owns its descriptor and looks up the setting and the stored credential for each line.
 */
#include "setup/DashboardGitAccess.h"

#include "connect/SourceConnection.h"
#include "connectors/SourceAPI.h"
#include "foundation/AppIssue.h"
#include "foundation/Vault.h"

#include <cerrno>
#include <QStringDecoder>
#include <sys/socket.h>
#include <thread>

namespace DashboardGitAccess {

namespace {

// Checked before lines are cut out, so whole lines count too: 100 bytes held plus 1,949 received
// make 2,049 and end the channel.
constexpr qsizetype maximumPending = 2048;
const QString githubOrigin = QStringLiteral("https://github.com");

// The whole decision for one request line; every refusal is the same empty
// line, so the engine never learns why.
QByteArray response(QByteArrayView request)
{
    const QByteArray none("\n");
    // Stateless makes a UTF-8 sequence cut off at the end of the line an error instead of a state
    // kept for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(request);
    if (decoder.hasError())
        return none;
    try {
        const QUrl origin = SourceAPI::origin(text);
        // Every host but github.com is tried as GitLab; header() then refuses it unless it is the
        // stored site.
        const SourceService service =
            origin.host().compare(QStringLiteral("github.com"), Qt::CaseInsensitive) == 0
                ? SourceService::Github
                : SourceService::Gitlab;
        if (!SourceServices::tokenEnabled(service))
            return none;
        const std::optional<QByteArray> stored = Vault::read(SourceServices::vaultName(service), false);
        if (!stored)
            return none;
        const std::optional<Credential> credential = Credential::fromJson(*stored);
        if (!credential)
            return none;
        const std::optional<QString> found = header(origin, service, *credential);
        return found ? found->toLatin1() + '\n' : none;
    } catch (...) {
        // An exception leaving the thread's function would end the application through
        // std::terminate.
        return none;
    }
}

// MSG_NOSIGNAL: Linux has no per-socket SO_NOSIGPIPE, and a write to an
// engine that has gone must fail here rather than end the application.
bool sendAll(int fd, QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        const ssize_t sent = ::send(fd, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        bytes = bytes.sliced(sent);
    }
    return true;
}

void serve(const FileDescriptor end)
{
    QByteArray pending;
    char chunk[4096];
    for (;;) {
        const ssize_t received = ::recv(end.get(), chunk, sizeof chunk, 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0)
            return;
        pending.append(chunk, received);
        if (pending.size() > maximumPending)
            return;
        for (qsizetype feed = pending.indexOf('\n'); feed >= 0; feed = pending.indexOf('\n')) {
            // The view points into pending, so the reply is made before the line is removed. From
            // "a\nb\nc" two lines are answered and "c" waits for its newline.
            const QByteArray reply = response(QByteArrayView(pending).first(feed));
            pending.remove(0, feed + 1);
            if (!sendAll(end.get(), reply))
                return;
        }
    }
}

} // namespace

FileDescriptor attach()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw AppIssue::localized("Could not open the Git connection.",
                                  "Не удалось открыть канал подключения к Git.");
    FileDescriptor engine(ends[1]);
    FileDescriptor reader(ends[0]);
    // std::thread throws std::system_error when no thread can be started.
    try {
        // Detached: the reader blocks until the engine closes its end, and
        // must never hold up the application's exit.
        std::thread(serve, std::move(reader)).detach();
    } catch (...) {
        throw AppIssue::localized("Could not open the Git connection.",
                                  "Не удалось открыть канал подключения к Git.");
    }
    return engine;
}

std::optional<QString> header(const QUrl& origin, SourceService service, const Credential& credential)
{
    QUrl expected;
    try {
        if (service == SourceService::Github)
            expected = SourceAPI::origin(githubOrigin);
        else if (service == SourceService::Gitlab)
            expected = SourceAPI::origin(credential.site);
        else
            return std::nullopt;
    } catch (const AppIssue&) {
        return std::nullopt;
    }
    if (origin.scheme() != u"https")
        return std::nullopt;
    if (origin.host().compare(expected.host(), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    // No port and 443 compare equal, while 8443 against no port is refused.
    if (origin.port(443) != expected.port(443))
        return std::nullopt;
    const QByteArray token = credential.token.toUtf8();
    if (token.isEmpty())
        return std::nullopt;
    // A trailing newline (10), a space (32) or any byte of a non-ASCII character (128 and up)
    // refuses the whole token.
    for (const char byte : token) {
        if (static_cast<unsigned char>(byte) < 33 || static_cast<unsigned char>(byte) > 126)
            return std::nullopt;
    }
    return QString::fromLatin1(("x-access-token:" + token).toBase64());
}

} // namespace DashboardGitAccess
