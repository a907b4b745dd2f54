#include "foundation/DashboardRuntime.h"

#include "foundation/AppIssue.h"
#include "foundation/AtomicFile.h"
#include "foundation/ChildProcess.h"
#include "foundation/FileTree.h"
#include "foundation/RecordID.h"
#include "foundation/Resources.h"
#include "foundation/SystemError.h"

#include <cerrno>
#include <exception>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUuid>
#include <sys/stat.h>
#include <unistd.h>

namespace DashboardRuntime {

namespace {

const QString interpreterPath = QStringLiteral("/python/bin/python3.11");

AppIssue missing()
{
    return AppIssue::localized("The Python runtime is missing from this build.",
                               "В сборке отсутствует среда Python.");
}

AppIssue notUnpacked()
{
    return AppIssue::localized("Could not unpack the Python runtime. Check the available disk space.",
                               "Не удалось распаковать среду Python. Проверьте свободное место.");
}

bool executableFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    return ::stat(native.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(native.constData(), X_OK) == 0;
}

QString readDigest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppIssue(file.errorString() + QStringLiteral(": ") + path);
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw AppIssue(file.errorString() + QStringLiteral(": ") + path);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        SystemError::raise(EILSEQ, path);
    return text.trimmed();
}

// Removes the unpacking folder of one call on every way out.
struct UnpackingFolder
{
    QString path;
    ~UnpackingFolder() { FileTree::remove(path); }
};

void unpack(const QString& archive, const QString& folder)
{
    // tar writes nothing to standard output when it extracts; keeping it off
    // ours still matters, since in tool-server mode that is the protocol channel.
    QProcess tar;
    tar.setProgram(QStringLiteral("/usr/bin/tar"));
    tar.setArguments({QStringLiteral("-xzf"), archive, QStringLiteral("-C"), folder});
    tar.setStandardInputFile(QProcess::nullDevice());
    tar.setStandardOutputFile(QProcess::nullDevice());
    tar.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    ChildProcess::confine(tar);
    tar.start();
    if (!tar.waitForStarted(-1))
        throw AppIssue(tar.errorString());
    tar.waitForFinished(-1);
    if (tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0 ||
        !executableFile(folder + interpreterPath))
        throw notUnpacked();
}

} // namespace

QString python()
{
    Locations locations;
    locations.archive = Resources::path(QStringLiteral("python-runtime-x86_64.tar.gz"));
    locations.digest = Resources::path(QStringLiteral("python-runtime-x86_64.sha256"));
    if (locations.archive.isEmpty() || locations.digest.isEmpty())
        throw missing();
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        SystemError::raise(ENOENT);
    locations.runtimes = data + QStringLiteral("/Quillmark/Runtimes");
    return python(locations);
}

QString python(const Locations& locations)
{
    if (!QFile::exists(locations.archive) || !QFile::exists(locations.digest))
        throw missing();
    const QString digest = readDigest(locations.digest);
    // The digest names a folder of the cache: one that could name the cache
    // itself or a place outside it is no usable runtime.
    if (digest.isEmpty() || digest == u"." || digest == u".." || digest.contains(QLatin1Char('/')) ||
        digest.contains(QChar(u'\0')))
        throw missing();
    AtomicFile::makeFolders(locations.runtimes);

    const QString target = locations.runtimes + QLatin1Char('/') + digest;
    const QString interpreter = target + interpreterPath;
    if (executableFile(interpreter))
        return interpreter;

    const UnpackingFolder unpacking{locations.runtimes + QLatin1Char('/') +
                                    RecordID::text(QUuid::createUuid())};
    if (::mkdir(QFile::encodeName(unpacking.path).constData(), 0700) != 0)
        SystemError::raise(errno, unpacking.path);
    unpack(locations.archive, unpacking.path);

    // One rename that never replaces: the runtime is in place whole or not at
    // all, and a folder that another caller put there (or that someone is
    // using) stays as it is.
    std::exception_ptr moveFailure;
    try {
        if (FileTree::moveFolder(unpacking.path, target, false))
            return interpreter;
    } catch (const AppIssue&) {
        moveFailure = std::current_exception();
    }
    if (executableFile(interpreter))
        return interpreter; // another caller was first
    if (moveFailure)
        std::rethrow_exception(moveFailure);
    SystemError::raise(EEXIST, target);
}

} // namespace DashboardRuntime
