#pragma once

#include "connect/SourceService.h"

// Whether and where a service is connected in the current profile. Apart
// from the service's own description because a connection through Atlassian
// OAuth is read from the active site, which is keyed by that description.
namespace SourceServices {
bool tokenEnabled(SourceService service);
// Connected with a token, or signed in through Atlassian OAuth.
bool enabled(SourceService service);
std::optional<QString> verifiedSite(SourceService service);
void setVerifiedSite(SourceService service, const std::optional<QUrl>& site);
} // namespace SourceServices
