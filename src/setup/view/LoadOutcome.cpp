#include "setup/view/LoadOutcome.h"

#include <QWebEngineLoadingInfo>

namespace LoadOutcome {

namespace {
// The network layer's code for a request that was cancelled.
constexpr int aborted = -3;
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
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
        return loaded;
    if (info.errorCode() == aborted)
        return ongoing;
    return failed;
}

} // namespace LoadOutcome
