#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

// The loopback fake of the outside services (fake_world.py beside this
// file): an HTTPS proxy with a test CA made at start. Clients keep the real
// hosts and reach it through https_proxy and SSL_CERT_FILE.
class FakeWorld
{
public:
    FakeWorld() = default;
    ~FakeWorld();
    FakeWorld(const FakeWorld&) = delete;
    FakeWorld& operator=(const FakeWorld&) = delete;

    // Makes a fresh CA under the folder and starts the proxy; false on failure.
    bool start(const QString& folder);
    // The same in the folder "world" of the test's private HOME.
    bool start();
    quint16 port() const { return m_port; }
    QString caFile() const { return m_folder + QStringLiteral("/ca.pem"); }

    // The environment that sends a child's HTTPS traffic to the fake.
    QProcessEnvironment
    environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;
    // The same for clients inside the test process; call before the first request.
    void applyToThisProcess() const;

    // Store seeded, rules and log emptied.
    void reset();
    void mergeStore(const QJsonObject& patch);
    void addRule(const QJsonObject& rule);
    // Every request that reached the fake through a tunnel, oldest first.
    QJsonArray log();
    QJsonObject store();
    // Waits until a request is held by the rule named `name`; false when none
    // got there in time. The request stays held until release(name).
    bool awaitHold(const QString& name, int timeoutMs = 8000);
    // Abandoned, the held request ends unanswered and, when held before its
    // effect, without one: as if its client had died before sending it.
    void release(const QString& name, bool abandon = false);

    // The seed's credentials, as the services' stored JSON.
    static QByteArray credential(const QString& service);

private:
    QByteArray control(const QByteArray& method, const QByteArray& what, const QByteArray& body = {});

    QProcess m_process;
    QString m_folder;
    quint16 m_port = 0;
};
