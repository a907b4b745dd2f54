// The road from a chat's agent to the tool servers it starts: the fake agent
// starts `quillmark --mcp jira` from the configuration on its own command
// line, with the environment the real tool hands on, and the server must
// reach this profile's settings and keyring and the (fake) service.
#include "agent/WorkspaceProcess.h"
#include "FakeAgents.h"
#include "FakeWorld.h"
#include "foundation/ContractProfile.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "foundation/Vault.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <cstring>
#include <unistd.h>

class ToolServersTest : public QObject
{
    Q_OBJECT

    FakeWorld world;
    QByteArray savedPath;

private slots:
    void initTestCase()
    {
        QVERIFY(world.start(TestSupport::home() + "/world"));
        world.applyToThisProcess();
        savedPath = qgetenv("PATH");
        FakeAgents::installAsOnlyAgents();
        QDir().mkpath(QDir::homePath() + "/chat");
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        Preferences::setValue(ContractProfile::key("enabled.jira"), true);
        Vault::save(FakeWorld::credential("jira"), ContractProfile::key("mcp.jira"));
    }
    void cleanupTestCase() { qputenv("PATH", savedPath); }

    void agentReadsAServiceThroughItsToolServer_data() { FakeAgents::eachAgent(); }
    void agentReadsAServiceThroughItsToolServer()
    {
        QFETCH(WorkspaceAgent, agent);
        world.reset();
        FakeAgents::setScenario(
            {{"steps",
              QJsonArray{QJsonObject{
                  {"mcp", "jira"}, {"tool", "list"}, {"arguments", QJsonObject{{"parent", "ABC"}}}}}}});
        QString reply;
        bool ended = false;
        qint32 status = -1;
        WorkspaceProcess process;
        process.start(
            agent, WorkspacePersona::Analyst, QDir::homePath() + "/chat", "Read ABC", std::nullopt,
            [&](const WorkspaceEvent& event) {
                if (event.kind() == WorkspaceEvent::Text || event.kind() == WorkspaceEvent::ReplaceText)
                    reply = event.text();
                else if (event.kind() == WorkspaceEvent::AppendText)
                    reply += event.text();
            },
            [&](qint32 code, const QString&) {
                ended = true;
                status = code;
            });
        QTRY_VERIFY_WITH_TIMEOUT(ended, 30000);
        QCOMPARE(status, 0);
        QVERIFY2(reply.contains("First task") && !reply.startsWith("error:"), qPrintable(reply));
        QVERIFY(!world.log().isEmpty());
    }
};

int main(int argc, char** argv)
{
    // The agent's command line names this program as the tool server (it is
    // the running executable): become the real one, with what was handed on.
    if (argc > 1 && std::strcmp(argv[1], "--mcp") == 0) {
        argv[0] = const_cast<char*>(QUILLMARK_EXECUTABLE);
        ::execv(QUILLMARK_EXECUTABLE, argv);
        return 127;
    }
    // Settings in a folder of the user's choosing, not the default one, so a
    // server that misses XDG_CONFIG_HOME reads other settings.
    qputenv("XDG_CONFIG_HOME", qgetenv("HOME") + "/chosen-config");
    QCoreApplication app(argc, argv);
    ToolServersTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_toolservers.moc"
