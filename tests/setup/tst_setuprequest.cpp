/*
 * Checks ProjectSetupRun::requested, which decides whether a chat message asks for project setup,
 * against a table of English and Russian texts. QTest calls requested() once for each row that
 * requested_data() adds, so the column names and types there must match the QFETCH calls. The rows
 * share no state, and a new wording takes one more row.
 */
#include "setup/ProjectSetupRun.h"

#include <QtTest>

class SetupRequestTest : public QObject
{
    Q_OBJECT
private slots:
    void requested_data();
    void requested();
};

void SetupRequestTest::requested_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("expected");
    QTest::newRow("command") << "quillmark-setup" << true;
    QTest::newRow("dollar command") << "$quillmark-setup please" << true;
    QTest::newRow("slash setup alone") << "  /setup\n" << true;
    QTest::newRow("setup project") << "Setup project now" << true;
    QTest::newRow("setup repository") << "setup   repository" << true;
    // After a bare "setup" the next word decides: "setup project" counts, "setup the thing" does
    // not.
    QTest::newRow("setup other word") << "setup the thing" << false;
    QTest::newRow("setup glued") << "setupproject" << false;
    QTest::newRow("please run") << "Please run quillmark-setup" << true;
    QTest::newRow("set up this project") << "set up this project for me" << true;
    QTest::newRow("set up the repo") << "Set up the repo" << true;
    // The same words pass when they open the message.
    QTest::newRow("set up not at start") << "can you set up the project" << false;
    // The object must end at a word boundary, so "projects" is refused although it begins with
    // "project".
    QTest::newRow("set up projects") << "set up projects" << false;
    QTest::newRow("russian setup") << "Сетап" << true;
    QTest::newRow("russian setup project") << "сетап проекта" << true;
    QTest::newRow("russian setup workflow") << "сетап воркфлоу" << true;
    QTest::newRow("russian configure") << "Настрой этот проект" << true;
    QTest::newRow("russian please configure") << "Пожалуйста, настроить репозиторий" << true;
    QTest::newRow("russian processes") << "настрой рабочие процессы" << true;
    QTest::newRow("russian run setup") << "запусти quillmark-setup" << true;
    QTest::newRow("russian word boundary") << "настрой проекты" << false;
    QTest::newRow("russian other") << "напиши требования" << false;
    QTest::newRow("ordinary") << "Write the requirements for setup" << false;
    QTest::newRow("empty") << "" << false;
}

void SetupRequestTest::requested()
{
    QFETCH(QString, text);
    QFETCH(bool, expected);
    QCOMPARE(ProjectSetupRun::requested(text), expected);
}

QTEST_GUILESS_MAIN(SetupRequestTest)
#include "tst_setuprequest.moc"
