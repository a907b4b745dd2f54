#pragma once

#include "connect/SourceService.h"

#include <functional>
#include <optional>
#include <QByteArray>
#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QStringList>

// The MCP tool server of one service: newline-delimited JSON-RPC 2.0 on
// standard input and output.
namespace MCPBridge {
using Arguments = QMap<QString, QString>;

inline const QStringList protocolVersions{QStringLiteral("2024-11-05"), QStringLiteral("2025-03-26"),
                                          QStringLiteral("2025-06-18"), QStringLiteral("2025-11-25")};
inline const QString fallbackProtocolVersion = QStringLiteral("2025-11-25");

// The tools of a service, in the order tools/list gives them.
QJsonArray catalog(SourceService service, bool designEnabled);
// The call's arguments checked against the tool's own schema: known keys,
// string values, required ones non-empty. An absent value is no arguments.
Arguments arguments(const std::optional<QJsonValue>& value, const QJsonObject& tool);

// Reads Jira or Confluence through the service's Atlassian sign-in. The
// Atlassian connection lies above this library, so the process entry hands
// its reader in; without one that route says it is not available.
using AtlassianRead = std::function<QCoro::Task<QString>(SourceService, QString tool, Arguments)>;
void setAtlassianRead(AtlassianRead read);

// Runs one validated call on the route that serves it.
QCoro::Task<QString> dispatch(SourceService service, std::optional<QString> designWorkspace, QString tool,
                              Arguments arguments);
// The reply line (with its line feed) to one input line, or none.
QCoro::Task<std::optional<QByteArray>> answer(SourceService service, std::optional<QString> designWorkspace,
                                              QJsonArray table, QByteArray line);
// Serves until standard input ends.
QCoro::Task<> run(SourceService service, std::optional<QString> designWorkspace);
} // namespace MCPBridge
