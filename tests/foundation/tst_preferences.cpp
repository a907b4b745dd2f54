// The user defaults when the settings file cannot be written: what this
// process reads afterwards, and what a later write of another key stores.
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"

#include <csignal>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <sys/resource.h>

namespace {

QString settingsFile()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quillmark"),
                     QStringLiteral("Quillmark"))
        .fileName();
}

// The file as another process would read it: a copy has a cache of its own.
QVariant onDisk(const QString& key)
{
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("copy.ini"));
    if (!QFile::copy(settingsFile(), copy))
        return {};
    return QSettings(copy, QSettings::IniFormat).value(key);
}

// While it lives, this process cannot write a file of more than one byte:
// the settings file stays as it was, as on a full disk.
class FullDisk
{
public:
    FullDisk()
    {
        std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit tiny = m_saved;
        tiny.rlim_cur = 1;
        ::setrlimit(RLIMIT_FSIZE, &tiny);
    }
    ~FullDisk() { ::setrlimit(RLIMIT_FSIZE, &m_saved); }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit m_saved{};
};

} // namespace

class PreferencesTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Preferences::setValue(L10n::preferenceKey, QStringLiteral("en")); }

    void failedWriteLeavesTheFileAndThisProcessAsTheyWere_data()
    {
        QTest::addColumn<QVariant>("before");
        QTest::addColumn<bool>("removing");
        QTest::newRow("new key") << QVariant() << false;
        QTest::newRow("changed key") << QVariant(QStringLiteral("https://acme.atlassian.net")) << false;
        QTest::newRow("removed key") << QVariant(QStringLiteral("true")) << true;
    }
    void failedWriteLeavesTheFileAndThisProcessAsTheyWere()
    {
        QFETCH(QVariant, before);
        QFETCH(bool, removing);
        const QString key = QStringLiteral("contract.test.rovo.activeSite.jira");
        const QString unrelated = QStringLiteral("contract.test.enabled.github");
        Preferences::remove(unrelated);
        if (before.isValid())
            Preferences::setValue(key, before);
        else
            Preferences::remove(key);
        QCOMPARE(onDisk(key), before);

        QString failure;
        {
            const FullDisk full;
            try {
                if (removing)
                    Preferences::remove(key);
                else
                    Preferences::setValue(key, QStringLiteral("https://beta.atlassian.net"));
            } catch (const AppIssue& issue) {
                failure = issue.message();
            }
        }
        QCOMPARE(failure, QStringLiteral("Could not save the settings of Quillmark."));
        QCOMPARE(Preferences::value(key), before);
        QCOMPARE(onDisk(key), before);

        Preferences::setValue(unrelated, true);
        QCOMPARE(onDisk(unrelated), QVariant(QStringLiteral("true")));
        QCOMPARE(onDisk(key), before);
        QCOMPARE(Preferences::value(key), before);
    }
};

QTEST_GUILESS_MAIN(PreferencesTest)
#include "tst_preferences.moc"
