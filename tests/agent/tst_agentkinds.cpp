/*
 * Pins the stored names of agents and personas, the refusal of near misses, and which titles
 * follow the interface language. The tests compare with literal strings, so a changed spelling or
 * order shows up here even if conversion still works both ways.
 */
#include "agent/WorkspaceAgent.h"
#include "agent/WorkspacePersona.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"

#include <QTest>

class AgentKindsTest : public QObject
{
    Q_OBJECT

private slots:
    void storedValuesRoundTrip()
    {
        QStringList agents;
        for (const WorkspaceAgent agent : WorkspaceAgent::allCases()) {
            agents << agent.rawValue();
            QCOMPARE(WorkspaceAgent::fromRawValue(agent.rawValue()), agent);
        }
        // The round trip alone would pass after a rename; this list also fixes the spelling and
        // the order.
        QCOMPARE(agents, QStringList({"codex", "claude"}));

        QStringList personas;
        for (const WorkspacePersona persona : WorkspacePersona::allCases()) {
            personas << persona.rawValue();
            QCOMPARE(WorkspacePersona::fromRawValue(persona.rawValue()), persona);
        }
        // The stored persona names are Russian whatever the interface language.
        QCOMPARE(personas, QStringList({"Аналитик", "Автор", "Ревьюер", "Дизайнер"}));
    }

    void unknownValuesAreRejected_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::newRow("English persona word") << "Analyst";
        QTest::newRow("lower-case Russian") << "аналитик";
        QTest::newRow("agent title") << "Codex";
        QTest::newRow("upper-case agent") << "CLAUDE";
        QTest::newRow("padded") << " codex";
        QTest::newRow("empty") << "";
    }
    void unknownValuesAreRejected()
    {
        QFETCH(QString, raw);
        // Every row must be refused by both types, so matching is exact: case, padding and
        // displayed titles all count as different.
        QVERIFY(!WorkspaceAgent::fromRawValue(raw));
        QVERIFY(!WorkspacePersona::fromRawValue(raw));
    }

    void titlesFollowTheLanguage()
    {
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        QCOMPARE(WorkspacePersona(WorkspacePersona::Reviewer).title(), QStringLiteral("Reviewer"));
        QCOMPARE(WorkspaceAgent(WorkspaceAgent::Claude).title(), QStringLiteral("Claude Code"));
        // Switched within one process: the next title() call must already use the new language.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("ru"));
        QCOMPARE(WorkspacePersona(WorkspacePersona::Reviewer).title(), QStringLiteral("Ревьюер"));
        // Product names stay the same in both languages, unlike persona titles.
        QCOMPARE(WorkspaceAgent(WorkspaceAgent::Claude).title(), QStringLiteral("Claude Code"));
        QCOMPARE(WorkspaceAgent(WorkspaceAgent::Codex).title(), QStringLiteral("Codex"));
        // Prompts stay English whatever the interface language.
        QVERIFY(
            WorkspacePersona(WorkspacePersona::Designer).instructions().startsWith("Design the requested"));
    }
};

QTEST_GUILESS_MAIN(AgentKindsTest)
#include "tst_agentkinds.moc"
