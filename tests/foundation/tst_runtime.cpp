// The Python runtime: unpacked once per digest, reused, never half in place.
#include "foundation/AppIssue.h"
#include "foundation/DashboardRuntime.h"
#include "foundation/Resources.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFuture>
#include <QProcess>
#include <QStandardPaths>
#include <QtConcurrent>
#include <QTest>
#include <sys/stat.h>

namespace {

// A shell script takes the interpreter's place: it echoes its arguments, so a run with -I -B
// prints "runtime -I -B" and proves that the unpacked file can be executed.
const QByteArray wrapper = "#!/bin/sh\necho \"runtime $*\"\n";

QString runtimes()
{
    return TestSupport::home() + "/cache/Runtimes";
}

// Hidden and system entries are included so that a leftover unpacking folder is seen even if its
// name begins with a dot. A missing cache folder gives an empty list.
QStringList cacheEntries()
{
    return QDir(runtimes()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// A tar.gz of the files given (path in the archive -> content and mode).
QString archive(const QList<std::tuple<QString, QByteArray, QFile::Permissions>>& files)
{
    // The stage is emptied first, or files of an earlier archive would be packed again.
    const QString stage = TestSupport::home() + "/stage";
    QDir(stage).removeRecursively();
    QDir().mkpath(stage);
    for (const auto& [path, content, permissions] : files) {
        TestSupport::writeFile(stage + "/" + path, content);
        // tar records the mode it finds, so the permissions must be set before packing; they
        // decide whether the unpacked interpreter is executable.
        QFile::setPermissions(stage + "/" + path, permissions);
    }
    const QString target = TestSupport::home() + "/resources/runtime.tar.gz";
    QDir().mkpath(QFileInfo(target).path());
    QFile::remove(target);
    const QStringList top = QDir(stage).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const auto made = TestSupport::run("/usr/bin/tar", QStringList{"-czf", target, "-C", stage} + top);
    // qFatal() ends the whole run: without an archive the tests that follow would fail for the
    // wrong reason.
    if (made.exitCode != 0)
        qFatal("tar failed");
    return target;
}

const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
const QFile::Permissions plain = QFile::ReadOwner | QFile::WriteOwner;

QString workingArchive()
{
    return archive({{"python/bin/python3.11", wrapper, executable},
                    {"python/lib/python3.11/os.py", "# stand-in\n", plain}});
}

// Writes only the digest file. The archive path is the fixed one that archive() fills, so a test
// can pair any digest text with any archive, or with none.
DashboardRuntime::Locations locations(const QByteArray& digestText)
{
    const QString digest = TestSupport::home() + "/resources/runtime.sha256";
    TestSupport::writeFile(digest, digestText);
    return {TestSupport::home() + "/resources/runtime.tar.gz", digest, runtimes()};
}

// Folds the result and the failure into one string, so a single comparison covers both; the prefix
// keeps a message from being taken for a path. Exceptions other than AppIssue pass through.
QString outcome(const DashboardRuntime::Locations& at)
{
    try {
        return DashboardRuntime::python(at);
    } catch (const AppIssue& issue) {
        return "error: " + issue.message();
    }
}

const QString unpackFailure = "error: Could not unpack the Python runtime. Check the available disk space.";
const QString missingRuntime = "error: The Python runtime is missing from this build.";

} // namespace

class RuntimeTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row, so every case starts with no cache and no
    // resources.
    void init()
    {
        QDir(TestSupport::home() + "/cache").removeRecursively();
        QDir(TestSupport::home() + "/resources").removeRecursively();
    }

    void unpacksOnceThenReuses()
    {
        workingArchive();
        const auto at = locations("abc123\n");
        const QString interpreter = outcome(at);
        QCOMPARE(interpreter, runtimes() + "/abc123/python/bin/python3.11");
        const auto ran = TestSupport::run(interpreter, {"-I", "-B"});
        QCOMPARE(ran.out, QByteArray("runtime -I -B\n"));
        QCOMPARE(cacheEntries(), QStringList{"abc123"});
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(runtimes()).constData(), &info), 0);
        // The mask drops the file type bits; 0700 means that the cache folder is open to its owner
        // alone.
        QCOMPARE(info.st_mode & 0777, mode_t(0700));

        // The second call unpacks nothing: the archive is no longer readable as one.
        TestSupport::writeFile(at.archive, "not an archive");
        QCOMPARE(outcome(at), interpreter);

        // A new digest with the same archive unpacks again; the old folder stays.
        workingArchive();
        // The folder is named after the digest text, not after the archive's content, so the same
        // archive under def456 gets a folder of its own.
        QCOMPARE(outcome(locations("def456")), runtimes() + "/def456/python/bin/python3.11");
        QCOMPARE(cacheEntries(), (QStringList{"abc123", "def456"}));
    }

    void digestText_data()
    {
        // An empty folder column means that the text must be refused. Joined to the cache path,
        // ../elsewhere and .. would point outside the cache folder, so they belong to these rows.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("folder");
        QTest::newRow("line break") << QByteArray("abc\n") << "abc";
        QTest::newRow("spaces around") << QByteArray("  abc \t") << "abc";
        QTest::newRow("carriage return") << QByteArray("\r\nabc\r\n") << "abc";
        QTest::newRow("space inside is kept") << QByteArray("a b\n") << "a b";
        QTest::newRow("empty") << QByteArray(" \n") << "";
        QTest::newRow("a path") << QByteArray("../elsewhere\n") << "";
        QTest::newRow("the parent") << QByteArray("..") << "";
    }

    void digestText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, folder);
        workingArchive();
        const QString result = outcome(locations(text));
        if (folder.isEmpty()) {
            QCOMPARE(result, missingRuntime);
            QVERIFY(cacheEntries().isEmpty());
        } else {
            QCOMPARE(result, runtimes() + "/" + folder + "/python/bin/python3.11");
            QCOMPARE(cacheEntries(), QStringList{folder});
        }
    }

    void badDigestEncoding()
    {
        workingArchive();
        // The byte ff never occurs in UTF-8, so the digest cannot be decoded; the issue then names
        // the digest file instead of reporting a missing runtime.
        const QString result = outcome(locations("ab\xff\n"));
        QVERIFY2(result.startsWith("error: ") && result.endsWith("runtime.sha256"), qPrintable(result));
        QVERIFY(cacheEntries().isEmpty());
    }

    void missingResources()
    {
        workingArchive();
        auto at = locations("abc");
        at.archive += ".gone";
        QCOMPARE(outcome(at), missingRuntime);
        at = locations("abc");
        at.digest += ".gone";
        QCOMPARE(outcome(at), missingRuntime);
    }

    void unpackingFails_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("no interpreter") << "no interpreter";
        QTest::newRow("interpreter not executable") << "not executable";
        QTest::newRow("not gzip") << "not gzip";
        QTest::newRow("truncated") << "truncated";
    }

    void unpackingFails()
    {
        QFETCH(QString, kind);
        if (kind == u"no interpreter") {
            // The archive itself is sound and unpacks, but it holds python3 and not the python3.11
            // that is looked for.
            archive({{"python/bin/python3", wrapper, executable}});
        } else if (kind == u"not executable") {
            archive({{"python/bin/python3.11", wrapper, plain}});
        } else if (kind == u"not gzip") {
            TestSupport::writeFile(TestSupport::home() + "/resources/runtime.tar.gz", "plain text, no gzip");
        } else {
            // Incompressible content, so half the archive misses half the data.
            QByteArray noise;
            for (int i = 0; i < 200000; ++i)
                noise.append(char((i * 7919 + (i >> 3) * 104729) & 0xff));
            const QString path =
                archive({{"python/bin/python3.11", wrapper, executable}, {"python/data", noise, plain}});
            const QByteArray whole = TestSupport::readFile(path);
            // The first half keeps the gzip header, so unpacking can start and breaks off midway,
            // when files may already have been written.
            TestSupport::writeFile(path, whole.left(whole.size() / 2));
        }
        QCOMPARE(outcome(locations("abc")), unpackFailure);
        // Neither a runtime folder nor the unpacking folder of the call is left.
        QVERIFY2(cacheEntries().isEmpty(), qPrintable(cacheEntries().join(", ")));
    }

    void incompleteCacheFolderIsNotReplaced()
    {
        workingArchive();
        const auto at = locations("abc");
        TestSupport::writeFile(runtimes() + "/abc/python/partial", "someone else's");
        // The second call shows that the first failure left the folder as it was: nothing is
        // repaired, replaced or added beside it.
        for (int call = 0; call < 2; ++call) {
            const QString result = outcome(at);
            QVERIFY2(result.startsWith("error: ") && result.endsWith(runtimes() + "/abc"),
                     qPrintable(result));
            QCOMPARE(cacheEntries(), QStringList{"abc"});
        }
        QCOMPARE(QDir(runtimes() + "/abc/python").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{"partial"});
    }

    void concurrentFirstCalls()
    {
        workingArchive();
        const auto at = locations("abc");
        QList<QFuture<QString>> calls;
        // Eight callers find an empty cache at about the same time. Each must get the same path,
        // and the single entry left shows that no caller's own unpacking folder stays behind.
        for (int i = 0; i < 8; ++i)
            calls << QtConcurrent::run([at] { return outcome(at); });
        for (QFuture<QString>& call : calls)
            QCOMPARE(call.result(), runtimes() + "/abc/python/bin/python3.11");
        QCOMPARE(cacheEntries(), QStringList{"abc"});
    }

    void realArchive()
    {
        const QString digest = Resources::path("python-runtime-x86_64.sha256");
        QVERIFY(!digest.isEmpty());
        // The folder name comes from the digest file itself, trimmed as in the digest rows above,
        // so this test needs no change when the digest does.
        const QString name = QString::fromUtf8(TestSupport::readFile(digest)).trimmed();
        const QString expected = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                 "/Quillmark/Runtimes/" + name + "/python/bin/python3.11";
        QCOMPARE(DashboardRuntime::python(), expected);
        QCOMPARE(DashboardRuntime::python(), expected);
        // The runtime is its own: it finds its standard library inside the cache.
        const auto ran = TestSupport::run(
            expected, {"-I", "-B", "-c", "import json, sys, hashlib, zlib; print(json.dumps(sys.prefix))"});
        QCOMPARE(ran.exitCode, 0);
        // sys.prefix is the folder above bin: from .../python/bin the last 4 characters, /bin, are
        // cut. The quotes are those that json.dumps puts round a string.
        QCOMPARE(QString::fromUtf8(ran.out).trimmed(),
                 "\"" + QFileInfo(expected).absolutePath().chopped(4) + "\"");
    }
};

QTEST_GUILESS_MAIN(RuntimeTest)
#include "tst_runtime.moc"
