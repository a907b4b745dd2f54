/*
 * Builds the address of the queue page and sorts each navigation into a Decision, by comparing
 * addresses alone, with no state kept.
 */
#include "setup/QueueNavigation.h"

namespace QueueNavigation {

std::optional<QUrl> queueURL(const QUrl& server)
{
    if (!server.isValid() || server.isRelative() || server.host().isEmpty())
        return std::nullopt;
    return server.resolved(QUrl(QStringLiteral("/#runs")));
}

bool belongsToServer(const QUrl& url, const QUrl& server)
{
    return url.scheme() == u"http" && url.host() == server.host() && url.port() == server.port() &&
           url.userName().isEmpty() && url.password().isEmpty();
}

Decision decide(const QUrl& url, const QUrl& server, bool linkClickInMainFrame, bool newWindow)
{
    if (url.isEmpty() || !url.isValid())
        return Decision::cancel;
    // Tested before the link rule, so a clicked link to the server itself stays in the view
    // instead of opening the browser.
    if (belongsToServer(url, server))
        return newWindow ? Decision::loadInPlace : Decision::allow;
    const QString scheme = url.scheme();
    if (linkClickInMainFrame && (scheme == u"http" || scheme == u"https"))
        return Decision::openInBrowser;
    return Decision::cancel;
}

} // namespace QueueNavigation
