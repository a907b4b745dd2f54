#pragma once

#include "CannedServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// A canned engine for the settings window's engine pages: one answer that
// every request of those pages reads.
namespace CannedEngine {

inline const QString analysisWorkspace = QStringLiteral("/data/p/.quillmark-dashboard/analysis");

// One answer that every request of the engine pages can read: a state with a
// ready project, a file list, the workflow file, and a preview result.
inline QByteArray everyAnswer(const QString& fileText, bool withWorkspace = true,
                              const QString& path = QStringLiteral("config/workflow.json"))
{
    QJsonObject workspaces;
    if (withWorkspace)
        workspaces.insert("analysis", analysisWorkspace);
    const QJsonObject project{
        {"name", "P"},
        {"operator", "Olga"},
        {"source_repo", "/src"},
        {"project_key", "QM"},
        {"status", "ready"},
        {"board", QJsonObject{{"platform", "local"},
                              {"confluence", QJsonObject{{"site", "https://wiki.example.net"}}}}},
        {"workspaces", workspaces}};
    const QJsonObject answer{
        {"setup", QJsonObject{{"analysis", QJsonObject{{"status", "needs-confirmation"}}}}},
        {"csrf_token", "t"},
        {"project", project},
        {"files", QJsonArray{"config/modules.json", path}},
        {"path", path},
        {"text", fileText},
        {"sha256", "abc"},
        {"status", "ready-for-user-confirmation"},
        {"digest", "d1"}};
    return CannedServer::answer("200 OK", QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

// The bodies of the requests whose request line starts so.
inline QList<QByteArray> bodiesOf(const CannedServer& server, const QByteArray& requestLine)
{
    QList<QByteArray> bodies;
    for (qsizetype at = 0; at < server.heads.size(); ++at) {
        if (server.heads.at(at).startsWith(requestLine))
            bodies << server.bodies.at(at);
    }
    return bodies;
}

} // namespace CannedEngine
