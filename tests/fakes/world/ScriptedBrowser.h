#pragma once

#include "FakeWorld.h"

#include <functional>
#include <QList>
#include <QNetworkAccessManager>
#include <QUrl>
#include <QUrlQuery>

// Stands in for the user's browser during a sign-in: it opens the
// authorization address at the fake world, takes the redirect that the fake
// answers with and, after the test's edits of its query (code, state, iss),
// sends it to the loopback listener. It runs in the event loop, so open()
// returns at once, as a real browser launch does.
class ScriptedBrowser
{
public:
    explicit ScriptedBrowser(const FakeWorld& world);

    std::function<void(QUrlQuery&)> edit;
    // What the fake answered to the authorization address, and what the
    // listener answered to the redirect (0 until it has).
    int authorizeStatus = 0;
    int listenerStatus = 0;
    QList<QUrl> opened;

    bool open(const QUrl& url);

private:
    void redirect(QUrl location);

    QNetworkAccessManager m_world;
    QNetworkAccessManager m_loopback;
    QString m_caFile;
};
