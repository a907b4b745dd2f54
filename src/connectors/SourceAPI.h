#pragma once

#include "connect/Credential.h"
#include "connect/SourceService.h"

#include <QCoroTask>
#include <QMap>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

// Direct reads of the connected services' REST interfaces with a stored
// credential: building the request, sending it without following redirects,
// and checking and cutting the answer for an agent.
namespace SourceAPI {
using Arguments = QMap<QString, QString>;

inline const QString githubBase = QStringLiteral("https://api.github.com");
inline const QString asanaBase = QStringLiteral("https://app.asana.com/api/1.0");
inline const QString trelloBase = QStringLiteral("https://api.trello.com/1");
inline const QString figmaBase = QStringLiteral("https://api.figma.com/v1");
inline const QString atlassianGateway = QStringLiteral("https://api.atlassian.com");
inline const QString atlassianSiteSuffix = QStringLiteral(".atlassian.net");
inline const QString userAgent = QStringLiteral("Quillmark-Linux");

inline constexpr qsizetype maximumBodyBytes = 2'000'000;
inline constexpr qsizetype maximumResultCharacters = 96'000;
inline constexpr int timeoutMs = 20'000;

// A site address: https, a host, nothing but an optional "/" after it; with
// cloud, the host must be an Atlassian Cloud site. The URL is returned as parsed.
QUrl origin(const QString& text, bool cloud = false);
// One GET request of a tool read; nothing is sent.
QNetworkRequest request(SourceService service, const Credential& credential, const QString& tool,
                        const Arguments& arguments = {});
// The file key of a Figma design link (a branch key wins), or the text itself as a key.
QString figmaFileKey(const QString& text);

// One authenticated read, its answer checked and cut for an agent.
QCoro::Task<QString> fetch(SourceService service, Credential credential, QString tool,
                           Arguments arguments = {});
// Proves that a credential reads its account and top-level list (Figma: its design).
QCoro::Task<> verifyConnection(SourceService service, Credential credential);
} // namespace SourceAPI
