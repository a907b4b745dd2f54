/*
 * Runs the fake services as a Python child process and steers them over HTTP. start() launches the
 * child and learns its port from the first line it prints; the proxy settings and the control
 * requests are built from that port, so they need a successful start. Each control request opens
 * its own connection and blocks until the answer is in, and a failed one ends the test process
 * instead of returning an error.
 */
#include "FakeWorld.h"

#include <QDir>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QTcpSocket>

// Closes the child's standard input and gives it two seconds to end by itself before killing it.
// The last wait lets the killed process be collected before the QProcess member is destroyed.
FakeWorld::~FakeWorld()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(2000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }
}

bool FakeWorld::start()
{
    return start(QDir::homePath() + QStringLiteral("/world"));
}

bool FakeWorld::start(const QString& folder)
{
    // Whatever the folder held is deleted, so pass only one that the test owns.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    // The child and other programs are given paths built from this one, and an absolute path holds
    // whatever their working directory is.
    m_folder = QDir(folder).absolutePath();
    // Errors of the child show up in the test's own output, while its standard output stays
    // readable here for the port line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3.11"),
                    {QStringLiteral("-I"), QStringLiteral("-B"),
                     QStringLiteral(QUILLMARK_FAKE_WORLD_DIR "/fake_world.py"), QStringLiteral("--dir"),
                     m_folder});
    if (!m_process.waitForStarted(5000))
        return false;
    // Data may arrive in pieces, so this waits for a whole line. The 15 seconds apply to each
    // wait, not to the loop as a whole.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(15000))
            return false;
    }
    const QByteArray line = m_process.readLine().trimmed();
    if (!line.startsWith("port "))
        return false;
    // toUShort() gives 0 for text that is no number or is above 65535, so "port 70000" makes the
    // start fail just as "port x" does.
    m_port = line.mid(5).toUShort();
    return m_port != 0;
}

QProcessEnvironment FakeWorld::environment(QProcessEnvironment base) const
{
    const QString proxy = QStringLiteral("http://127.0.0.1:%1").arg(m_port);
    for (const char* name :
         {"https_proxy", "HTTPS_PROXY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        base.insert(QString::fromLatin1(name), proxy);
    // A host listed in either variable would bypass the proxy and be contacted for real.
    base.remove(QStringLiteral("no_proxy"));
    base.remove(QStringLiteral("NO_PROXY"));
    base.insert(QStringLiteral("SSL_CERT_FILE"), caFile());
    return base;
}

void FakeWorld::applyToThisProcess() const
{
    // Built on an empty environment, so the loop copies just the variables that environment()
    // sets. Its removals leave no trace in the keys, which is why the two exclusions are unset
    // separately below.
    const QProcessEnvironment wanted = environment(QProcessEnvironment());
    for (const QString& name : wanted.keys())
        qputenv(name.toLatin1().constData(), wanted.value(name).toUtf8());
    qunsetenv("no_proxy");
    qunsetenv("NO_PROXY");
}

QByteArray FakeWorld::control(const QByteArray& method, const QByteArray& what, const QByteArray& body)
{
    // A plain socket with no proxy of its own: the control channel is the
    // fake's own port, never a tunnel.
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_port);
    if (!socket.waitForConnected(5000))
        qFatal("fake world: cannot reach the control port");
    socket.write(method + " /_fake/" + what +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray answer;
    // The request asks for the connection to be closed, so the end of the answer is the
    // disconnect, or ten seconds without data. The read after the loop takes what arrived together
    // with the disconnect.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(10000))
        answer += socket.readAll();
    answer += socket.readAll();
    const qsizetype split = answer.indexOf("\r\n\r\n");
    if (!answer.startsWith("HTTP/1.1 200") || split < 0)
        qFatal("fake world: control %s failed", what.constData());
    // Skips the four characters of the blank line, leaving the body alone.
    return answer.mid(split + 4);
}

void FakeWorld::reset()
{
    control("POST", "reset", "{}");
}

void FakeWorld::mergeStore(const QJsonObject& patch)
{
    control("POST", "store", QJsonDocument(patch).toJson(QJsonDocument::Compact));
}

void FakeWorld::addRule(const QJsonObject& rule)
{
    control("POST", "rules", QJsonDocument(rule).toJson(QJsonDocument::Compact));
}

QJsonArray FakeWorld::log()
{
    return QJsonDocument::fromJson(control("GET", "log")).array();
}

QJsonObject FakeWorld::store()
{
    return QJsonDocument::fromJson(control("GET", "store")).object();
}

bool FakeWorld::awaitHold(const QString& name, int timeoutMs)
{
    // control() gives up after ten seconds of silence, so timeoutMs should stay below 10000 for a
    // late answer to come back as false and not end the process.
    const QJsonObject request{{QStringLiteral("name"), name}, {QStringLiteral("timeout_ms"), timeoutMs}};
    const QJsonObject answer =
        QJsonDocument::fromJson(
            control("POST", "await", QJsonDocument(request).toJson(QJsonDocument::Compact)))
            .object();
    return answer.value(QStringLiteral("reached")).toBool();
}

void FakeWorld::release(const QString& name, bool abandon)
{
    const QJsonObject request{{QStringLiteral("name"), name}, {QStringLiteral("abandon"), abandon}};
    control("POST", "release", QJsonDocument(request).toJson(QJsonDocument::Compact));
}

QByteArray FakeWorld::credential(const QString& service)
{
    // The same four keys are present for every service; a branch fills in those that its service
    // uses, and an unknown name leaves them as they are here.
    QJsonObject object{{QStringLiteral("site"), QString()},
                       {QStringLiteral("user"), QString()},
                       {QStringLiteral("token"), QString()},
                       {QStringLiteral("cloudID"), QString()}};
    if (service == u"github") {
        object[QStringLiteral("token")] = QStringLiteral("ghp-fake-token");
    } else if (service == u"gitlab") {
        object[QStringLiteral("site")] = QStringLiteral("https://gitlab.example.com");
        object[QStringLiteral("token")] = QStringLiteral("glpat-fake-token");
    } else if (service == u"asana") {
        object[QStringLiteral("token")] = QStringLiteral("asana-fake-token");
    } else if (service == u"trello") {
        object[QStringLiteral("user")] = QStringLiteral("trello-key");
        object[QStringLiteral("token")] = QStringLiteral("trello-token");
    } else if (service == u"figma") {
        object[QStringLiteral("site")] = QStringLiteral("https://www.figma.com/design/AbC123/Checkout");
        object[QStringLiteral("token")] = QStringLiteral("figd-fake-token");
    } else if (service == u"jira" || service == u"confluence") {
        object[QStringLiteral("site")] = QStringLiteral("https://acme.atlassian.net");
        object[QStringLiteral("user")] = QStringLiteral("analyst@example.com");
        object[QStringLiteral("token")] = QStringLiteral("atlassian-api-token");
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
