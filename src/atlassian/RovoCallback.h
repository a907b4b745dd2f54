#pragma once

#include "foundation/FileDescriptor.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <stop_token>

// The loopback listener that receives the OAuth redirect of one sign-in on
// 127.0.0.1 at a port the system picks. It answers every request itself
// and hands over the code only of a request that passes every check; any
// other request gets 400 and the wait goes on until its deadline.
class RovoCallback
{
public:
    // Throws "Could not open the local sign-in callback." when the socket
    // cannot be opened.
    RovoCallback();
    ~RovoCallback();
    RovoCallback(const RovoCallback&) = delete;
    RovoCallback& operator=(const RovoCallback&) = delete;

    // http://127.0.0.1:<port>/oauth/callback
    const QUrl& url() const { return m_url; }

    // The authorization code of the first acceptable redirect. The blocking
    // accept loop runs on a thread of its own; a stop ends it within a quarter of a
    // second (about a second while a read waits) with RovoCancelled. Ends
    // with the time-out message, or the refusal message when an acceptable
    // redirect carries an error.
    QCoro::Task<QString> wait(QString state, QString issuer, double timeoutSeconds = 180,
                              std::stop_token stop = {});

private:
    FileDescriptor m_socket;
    quint16 m_port = 0;
    QUrl m_url;
    // Asked when the listener goes, so that a wait still running ends too.
    std::stop_source m_ending;
};
