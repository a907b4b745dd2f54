#pragma once

#include <QNetworkAccessManager>

// The session of every request to an outside service: redirects are never
// followed (the 3xx answer itself is the result), nothing is cached, no
// cookie is kept, only the headers the caller sets are sent (beside the few
// Qt cannot leave out), and a request goes out once: one that the server
// dropped unanswered is never sent again.
class NoRedirect : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit NoRedirect(QObject* parent = nullptr);

    // Adds the certificates named by SSL_CERT_FILE to the default trust
    // store, once per process; Qt itself ignores that variable.
    static void trustEnvironmentCertificates();
    // The platform's description of a failed reply of this session; a send
    // that was refused is described by what caused it, a closed connection.
    static QString errorString(const QNetworkReply& reply);
    // Whether a failed reply ended because its transfer stayed silent past
    // its timeout, which Qt reports as a cancellation.
    static bool timedOut(const QNetworkReply& reply);

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* body) override;
};
