/*
 * Checks that names and paths made from the profile namespace keep one fixed form and agree across
 * threads and processes. For the process check the test binary starts itself:
 * sameNamespaceInAnotherProcess() runs it with PROFILE_CHILD set and only printNamespace()
 * selected, then looks for the printed value in its output.
 */
#include "foundation/ContractProfile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QtConcurrent>

class ProfileTest : public QObject
{
    Q_OBJECT
private slots:
    void keysAreQualifiedVerbatim()
    {
        const QString ns = ContractProfile::currentNamespace();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(ns).hasMatch());
        QCOMPARE(ContractProfile::key("enabled.jira"), "contract." + ns + ".enabled.jira");
        QCOMPARE(ContractProfile::key("selectedQuillmarkChat"), "contract." + ns + ".selectedQuillmarkChat");
        QCOMPARE(ContractProfile::key(QString()), "contract." + ns + ".");
    }

    void directoryIsUnderDataLocationAndNotCreated()
    {
        const QString directory = ContractProfile::directory();
        QCOMPARE(directory, QDir::homePath() + "/.local/share/Quillmark/Accounts/" +
                                ContractProfile::currentNamespace() + "/");
        // directory() only computes the path; asking for it must leave the disk as it was.
        QVERIFY(!QFileInfo::exists(directory));
    }

    void sameNamespaceInAnotherProcess()
    {
        // Another process of the same account (as a tool server would be)
        // must arrive at the same name; the test binary itself serves as it.
        if (qEnvironmentVariableIsSet("PROFILE_CHILD")) {
            QSKIP("child");
        }
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PROFILE_CHILD", "1");
        // A different HOME shows that the namespace does not depend on the home folder.
        environment.insert("HOME", QDir::homePath() + "/other");
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {"printNamespace"});
        QVERIFY(child.waitForFinished(10000));
        // The child's output also holds Qt Test's own log, so the line is searched for and not
        // compared whole.
        QVERIFY(child.readAllStandardOutput().contains("namespace=" + ContractProfile::currentNamespace().toLatin1()));
    }

    void printNamespace()
    {
        if (!qEnvironmentVariableIsSet("PROFILE_CHILD"))
            QSKIP("only in the child");
        std::fputs(("namespace=" + ContractProfile::currentNamespace().toLatin1() + "\n").constData(), stdout);
    }

    void concurrentKeysAgree()
    {
        // The 64 entries are zeros that the function ignores; they only set the number of calls
        // spread over the thread pool.
        QList<int> work(64);
        const QStringList keys = QtConcurrent::blockingMapped<QStringList>(
            work, [](int) { return ContractProfile::key(QStringLiteral("mcp.jira")); });
        for (const QString& key : keys)
            QCOMPARE(key, ContractProfile::key("mcp.jira"));
    }
};

QTEST_GUILESS_MAIN(ProfileTest)
#include "tst_profile.moc"
