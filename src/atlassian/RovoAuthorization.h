#pragma once

#include <QNetworkRequest>
#include <QString>
#include <QUrl>

// One usable authorization of an Atlassian service: its site, the site's
// cloud identifier and a bearer token that has at least a minute left.
struct RovoAuthorization
{
    QUrl site;
    QString cloudID;
    QString access;

    // The prototype of every request to the Atlassian MCP server.
    QNetworkRequest request() const { return prototype(access); }
    // The same prototype for a token that is not stored yet.
    static QNetworkRequest prototype(const QString& access, int timeoutMs = 40'000);
};
