#pragma once

#include <optional>
#include <QUrl>

// Where the process-queue browser may go: only within its own engine server.
// Pure, so the rule is checked without a browser engine.
namespace QueueNavigation {

enum class Decision {
    allow,
    // A new window to the server: cancelled, and its address loaded in the view.
    loadInPlace,
    cancel,
    // Cancelled inside the view and handed to the default browser.
    openInBrowser,
};

// "/#runs" on the server's scheme, host and port (its path replaced); none
// for an address that cannot take it.
std::optional<QUrl> queueURL(const QUrl& server);

// Exactly http, the server's host and port (both absent counts as equal),
// and no user name or password.
bool belongsToServer(const QUrl& url, const QUrl& server);

// `linkClickInMainFrame`: the user activated a link of the main frame (not a
// script, form, redirect or sub-frame). `newWindow`: the page asked for a
// new window instead of a frame.
Decision decide(const QUrl& url, const QUrl& server, bool linkClickInMainFrame, bool newWindow);

} // namespace QueueNavigation
