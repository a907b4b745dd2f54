/*
 * Sorts a page's load events into ongoing, loaded and failed, and words a failure for the user.
 */
#include "setup/view/LoadOutcome.h"

#include "foundation/L10n.h"

#include <algorithm>
#include <iterator>
#include <QWebEngineLoadingInfo>

namespace LoadOutcome {

namespace {
// The network layer's codes: a request that was cancelled, and those of a
// server that is not there (closed, reset, refused, failed, unreachable,
// an empty answer).
constexpr int aborted = -3;
constexpr int notThere[] = {-100, -101, -102, -104, -109, -324};
} // namespace

Kind of(const QWebEngineLoadingInfo& info)
{
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus:
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        return ongoing;
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        return loaded;
    case QWebEngineLoadingInfo::LoadFailedStatus:
        break;
    }
    // The server answered with an error status such as 404, so a page did arrive.
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
        return loaded;
    // A cancelled request is reported as a failure although another load may be replacing it, so
    // it does not count as one.
    if (info.errorCode() == aborted)
        return ongoing;
    return failed;
}

QString failureText(const QWebEngineLoadingInfo& info)
{
    // For example, -102 is in the list and gives the advice to reopen the settings, while -105 is
    // not and gives the text with errorString().
    if (std::find(std::begin(notThere), std::end(notThere), info.errorCode()) != std::end(notThere))
        return L10n::text(
            QStringLiteral("The local engine is not running. Close the settings and open them "
                           "again to start it."),
            QStringLiteral("Локальный движок не запущен. Закройте настройки и откройте их снова, "
                           "чтобы запустить его."));
    return L10n::text(QStringLiteral("The process queue could not be loaded (%1).").arg(info.errorString()),
                      QStringLiteral("Не удалось загрузить очередь процессов (%1).").arg(info.errorString()));
}

} // namespace LoadOutcome
