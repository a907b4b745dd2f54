#pragma once

#include "connect/SourceService.h"

#include <optional>

// What the rest of the program asks of the Atlassian OAuth connection
// without touching the keyring or the network.
namespace RovoConnection {
// The site chosen at OAuth sign-in for Jira or Confluence; none otherwise.
// A present result means the service is connected through OAuth.
std::optional<QString> site(SourceService service);
QString activeSiteKey(SourceService service);
} // namespace RovoConnection
