/*
 * Copies regular files into the chat's inputs folder through open descriptors. The folder is made
 * and checked once; then each source is tested, opened, and written under the first name that is
 * still free. copyInto reports a taken name as EEXIST, and copyFiles answers by asking
 * numberedName for the next one. Trouble with the folder ends the call with a single failure,
 * while trouble with one file adds a line and the loop goes on.
 */
#include "session/AttachmentCopy.h"

#include "foundation/AppIssue.h"
#include "foundation/AtomicFile.h"
#include "foundation/FileDescriptor.h"
#include "foundation/FilePaths.h"
#include "foundation/FileTree.h"
#include "foundation/L10n.h"
#include "foundation/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AttachmentCopy {
namespace {

// Copies the open source into a new file of the inputs folder. Returns 0 or
// the errno of the failure; EEXIST means the name is taken.
int copyInto(int source, int inputs, const QByteArray& name)
{
    // O_EXCL makes the test for a taken name and the creation one step, so two copies running at
    // once cannot write over each other.
    const int target =
        ::openat(inputs, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (target < 0)
        return errno;
    const FileDescriptor guard(target);
    // The copy starts at byte 0 wherever the source's offset was left.
    if (::lseek(source, 0, SEEK_SET) < 0) {
        // Kept before unlinkat, which may overwrite errno.
        const int code = errno;
        ::unlinkat(inputs, name.constData(), 0);
        return code;
    }
    if (const FileTree::DataCopy copied = FileTree::copyData(source, target); copied.error != 0) {
        ::unlinkat(inputs, name.constData(), 0);
        return copied.error;
    }
    return 0;
}

} // namespace

QString numberedName(const QString& name, int counter)
{
    // A leading dot starts a hidden name, not an extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "notes.txt" has its dot at 5 of 9 characters and gives "notes (2).txt". In ".env" the dot is
    // first and in "name." it is last, so the whole name is the stem: ".env (2)", "name. (2)".
    const bool hasExtension = dot > 0 && dot < name.size() - 1;
    const QString stem = hasExtension ? name.left(dot) : name;
    const QString suffix = hasExtension ? name.mid(dot) : QString();
    return stem + QStringLiteral(" (") + QString::number(counter) + QLatin1Char(')') + suffix;
}

Result copyFiles(const QStringList& files, const QString& folder)
{
    Result result;
    const QString inputsPath = folder + QStringLiteral("/inputs");
    try {
        // Private, as every folder of the chat.
        AtomicFile::makeFolders(inputsPath);
    } catch (const AppIssue& issue) {
        result.failures.append(issue.message());
        return result;
    }
    const QString resolvedInputs = FilePaths::resolved(FilePaths::standardized(inputsPath));
    const QString resolvedChat = FilePaths::resolved(FilePaths::standardized(folder));
    // Both sides are resolved, so a link higher up in the chat's path changes them alike; only
    // inputs leading elsewhere makes them differ.
    if (resolvedInputs != resolvedChat + QStringLiteral("/inputs")) {
        result.failures.append(L10n::text(QStringLiteral("The inputs directory points to another folder."),
                                          QStringLiteral("Каталог inputs ссылается на другую папку.")));
        return result;
    }
    const FileDescriptor inputs(::open(QFile::encodeName(resolvedInputs).constData(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (inputs.get() < 0) {
        result.failures.append(SystemError::reason(errno));
        return result;
    }

    const QString refusal =
        L10n::text(QStringLiteral("Choose a regular file."), QStringLiteral("Выберите обычный файл."));
    for (const QString& file : files) {
        const QString name = QFileInfo(file).fileName();
        const auto fail = [&](const QString& reason) {
            result.failures.append(name + QStringLiteral(" — ") + reason);
        };
        const QByteArray encoded = QFile::encodeName(file);
        struct stat status
        {
        };
        if (::lstat(encoded.constData(), &status) != 0) {
            fail(SystemError::reason(errno));
            continue;
        }
        if (!S_ISREG(status.st_mode)) {
            fail(refusal);
            continue;
        }
        // Opened without following a link and checked again, so a file swapped
        // for a link or a pipe after the first look is still refused.
        const FileDescriptor source(
            ::open(encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // O_NONBLOCK keeps the open from waiting on a pipe with no writer. ELOOP is how O_NOFOLLOW
        // reports a link, hence the same wording as for other non-regular files.
        if (source.get() < 0) {
            fail(errno == ELOOP ? refusal : SystemError::reason(errno));
            continue;
        }
        if (::fstat(source.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
            fail(refusal);
            continue;
        }
        QString target = name;
        int counter = 1;
        int code = 0;
        // Each try is built from the original name, so the third is "a (3).txt" and not "a (2)
        // (3).txt".
        while ((code = copyInto(source.get(), inputs.get(), QFile::encodeName(target))) == EEXIST)
            target = numberedName(name, ++counter);
        if (code != 0) {
            fail(SystemError::reason(code));
            continue;
        }
        result.paths.append(QStringLiteral("inputs/") + target);
    }
    return result;
}

} // namespace AttachmentCopy
