/*
 * Gives tests their paths, raw file access, child processes and a look at process groups, keeping
 * no state between calls. Paths come from the environment, a compiled-in source folder or the home
 * folder. standIn() builds its script with writeFile(), and liveMembers() leans on readFile()
 * returning nothing for a process that has just gone.
 */
#include "TestSupport.h"

#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace TestSupport {

QString quillmarkBinary()
{
    return qEnvironmentVariable("QUILLMARK_BIN");
}

QString sourceDir()
{
    return QStringLiteral(QUILLMARK_SOURCE_DIR);
}

QString recordingsDir()
{
    return QDir::cleanPath(sourceDir() + QStringLiteral("/tests/fakes/recordings"));
}

QString fakesDir()
{
    return sourceDir() + QStringLiteral("/tests/fakes");
}

QString home()
{
    return QDir::homePath();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty result as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(data);
}

void makeRawEntry(const QString& folder, const QByteArray& name, bool asFolder, const QByteArray& content)
{
    const QByteArray path = QFile::encodeName(folder) + '/' + name;
    if (asFolder) {
        QVERIFY(::mkdir(path.constData(), 0700) == 0);
        return;
    }
    // O_EXCL makes an existing entry of that name fail the check instead of being overwritten.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    const bool written = ::write(fd, content.constData(), content.size()) == content.size();
    ::close(fd);
    // Checked only after the close, because QVERIFY returns from the function on failure and would
    // leave the descriptor open.
    QVERIFY(written);
}

QString standIn(const QString& name, const QByteArray& body)
{
    const QString path = home() + "/bin/" + name;
    writeFile(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

Run run(const QString& program, const QStringList& arguments, const QByteArray& input,
        const QProcessEnvironment& environment, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Run result;
    // A program that does not start leaves the defaults: exitCode -1, crashed false.
    if (!process.waitForStarted(5000))
        return result;
    process.write(input);
    // Sends end of file, so a program that reads its input to the end can finish.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        // A time-out also counts as crashed; exitCode stays -1 and the output is dropped.
        result.crashed = true;
        return result;
    }
    result.crashed = process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QList<qint64> liveMembers(qint64 group)
{
    QList<qint64> found;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (!number)
            continue;
        // After the command's closing parenthesis: state, parent, group.
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        // The name may itself hold spaces or parentheses, hence the last one: "42 (a) b) S 1 40"
        // gives S, 1, 40, so the group is 40.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toLongLong() == group && fields[0] != "Z")
            found.append(pid);
    }
    return found;
}

} // namespace TestSupport
