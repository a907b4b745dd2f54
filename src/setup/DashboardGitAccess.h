#pragma once

#include "connect/Credential.h"
#include "connect/SourceService.h"
#include "foundation/FileDescriptor.h"

#include <optional>
#include <QString>
#include <QUrl>

// The engine's Git credential channel: a connected pair of local stream
// sockets, one end the engine's standard input, the other read by a reader
// of ours that answers each request line ("https://<host>[:<port>][/]") with
// one line, the Base64 of "x-access-token:<token>" or nothing. Replies come
// strictly in order; 2,048 unanswered bytes, a failed write or the engine's
// end closing end the channel. Every request reads the connector setting and
// the keyring again, so a changed token counts from the next request on.
namespace DashboardGitAccess {

// Makes the channel and starts its reader; returns the engine end, which the
// caller gives the engine as its standard input and closes once the engine
// has started (or failed to). Both ends are close-on-exec. Throws AppIssue.
FileDescriptor attach();

// The Base64 credential of the service's stored credential for the origin,
// or nothing: only GitHub (the public host) and GitLab (the stored site, same
// host without regard to case, same port with 443 for none), over https, and
// only a token of visible ASCII characters.
std::optional<QString> header(const QUrl& origin, SourceService service, const Credential& credential);

} // namespace DashboardGitAccess
