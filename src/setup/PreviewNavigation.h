#pragma once

#include <QString>
#include <QUrl>

// The engine's rendered setup preview page and the one address its view
// may load. Pure, so the rule is checked without a browser engine.
namespace PreviewNavigation {

// The server with "api/setup/<engine>/preview" appended to its path.
QUrl previewURL(const QUrl& server, const QString& engine);

// Only the document itself, compared as a whole address (query and
// fragment included); nothing is handed to the system browser.
bool allows(const QUrl& url, const QUrl& document);

} // namespace PreviewNavigation
