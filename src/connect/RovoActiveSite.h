#pragma once

#include "connect/SourceService.h"

#include <optional>

// The Atlassian site chosen at OAuth sign-in for Jira or Confluence, as the
// rest of the program reads it: a setting, with no keyring or network.
namespace RovoActiveSite {
// None when the service is not connected through OAuth.
std::optional<QString> site(SourceService service);
// The setting that holds it.
QString key(SourceService service);
} // namespace RovoActiveSite
