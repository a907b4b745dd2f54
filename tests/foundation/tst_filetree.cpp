/*
 * Tests listing, copying, moving and removing folders, and the atomic file write, against a real
 * temporary directory. Results are checked with direct system calls where Qt would follow a link
 * or hide a detail. All test functions share the one directory, so each works under names of its
 * own.
 */
#include "foundation/AppIssue.h"
#include "foundation/AtomicFile.h"
#include "foundation/FileTree.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat, so a link is described itself and not its target. A path that cannot be read gives
// 0, which matches none of the permissions expected here.
mode_t mode(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode : 0;
}

// Returns the text stored in the link, whether or not it leads anywhere. readlink adds no
// terminating zero, so the length it returns marks the end.
QString linkText(const QString& path)
{
    char buffer[4096];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
    return length < 0 ? QString() : QFile::decodeName(QByteArray(buffer, length));
}

// value() throws on an empty optional, so a failed listing cannot pass for an empty folder.
QStringList names(const std::optional<QList<FileTree::Entry>>& entries)
{
    QStringList result;
    for (const FileTree::Entry& entry : entries.value())
        result << entry.name;
    return result;
}

} // namespace

class FileTreeTest : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    QString path(const QString& relative) const { return m_dir.path() + "/" + relative; }

private slots:
    void listing()
    {
        TestSupport::writeFile(path("list/b"), "b");
        TestSupport::writeFile(path("list/a"), "a");
        TestSupport::writeFile(path("list/.hidden"), "h");
        QVERIFY(QFile::link(path("list"), path("list-link")));

        const auto plain = FileTree::list(path("list"));
        QCOMPARE(names(plain), QStringList({"a", "b"}));
        QVERIFY(S_ISREG(plain->first().status.st_mode));
        QCOMPARE(names(FileTree::list(path("list"), {.hidden = true})), QStringList({".hidden", "a", "b"}));

        // A folder reached through a link is listed only when asked for.
        QVERIFY(!FileTree::list(path("list-link")));
        QCOMPARE(names(FileTree::list(path("list-link"), {.followLink = true})), QStringList({"a", "b"}));
        QVERIFY(!FileTree::list(path("no-such-folder")));
        // Has to stay right behind the failed listing, since a later system call may overwrite
        // errno.
        QCOMPARE(errno, ENOENT);
    }

    void copyKeepsLinksAndSkipsSpecialFiles()
    {
        const QString source = path("tree");
        TestSupport::writeFile(source + "/sub/file.txt", "text");
        TestSupport::writeFile(source + "/.git/HEAD", "ref");
        TestSupport::writeFile(source + "/sub/.git/HEAD", "nested");
        TestSupport::writeFile(path("outside.txt"), "secret");
        QVERIFY(QFile::link(path("outside.txt"), source + "/out"));
        // The text is 300 + 1 + 300 = 601 characters, and each part is longer than the 255 that
        // common file systems allow for a name. The link can't resolve, so it can be copied only
        // by its text.
        const QString longTarget = QString(300, 'x') + "/" + QString(300, 'y');
        QVERIFY(QFile::link(longTarget, source + "/long"));
        // Opening a pipe for reading blocks until a writer comes, so a copy that treated it as a
        // file would hang here.
        QCOMPARE(::mkfifo(QFile::encodeName(source + "/pipe").constData(), 0600), 0);
        // The source folder becomes read-only (0500): a copy that took over this mode before
        // filling the folder could not create file.txt in it. Write access returns after the copy,
        // so that the temporary directory can be removed.
        QVERIFY(QFile::setPermissions(source + "/sub", QFile::ReadOwner | QFile::ExeOwner));

        const QString target = path("copy");
        FileTree::copy(source, target, {".git"});
        QVERIFY(
            QFile::setPermissions(source + "/sub", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        QCOMPARE(TestSupport::readFile(target + "/sub/file.txt"), QByteArray("text"));
        QCOMPARE(QFile::symLinkTarget(target + "/out"), path("outside.txt"));
        QVERIFY(QFileInfo(target + "/out").isSymLink());
        QCOMPARE(linkText(target + "/long"), longTarget);
        QVERIFY(!QFileInfo::exists(target + "/pipe"));
        // Only the top-level name is excluded.
        QVERIFY(!QFileInfo::exists(target + "/.git"));
        QCOMPARE(TestSupport::readFile(target + "/sub/.git/HEAD"), QByteArray("nested"));
        // A read-only folder is copied with owner access, so the copy can go.
        QCOMPARE(mode(target + "/sub") & 0777, mode_t(0700));
        // The copy itself is private even from a world-readable source.
        QVERIFY(QFile::setPermissions(source, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                  | QFile::ReadOther | QFile::ExeOther));
        FileTree::copy(source, path("private"), {".git"});
        // The source is 0705 at this point, so the 0700 does not come from its own mode.
        QCOMPARE(mode(path("private")) & 0777, mode_t(0700));

        // An existing target is never merged into.
        QVERIFY_THROWS_EXCEPTION(AppIssue, FileTree::copy(source, target));
        // A single file is refused as a source.
        QVERIFY_THROWS_EXCEPTION(AppIssue, FileTree::copy(path("outside.txt"), path("copy-of-file")));
        FileTree::remove(target);
        QVERIFY(!QFileInfo::exists(target));
        // The removed copy held a link to this file; the text still being there shows that removal
        // deletes links and does not go through them.
        QCOMPARE(TestSupport::readFile(path("outside.txt")), QByteArray("secret"));
    }

    void moveFolder()
    {
        // The files n and o mark the two folders, so the checks can tell which of them sits under
        // which name.
        TestSupport::writeFile(path("move/new/n"), "new");
        TestSupport::writeFile(path("move/old/o"), "old");
        // Without replacing, an existing folder stays and nothing moves.
        QVERIFY(!FileTree::moveFolder(path("move/new"), path("move/old"), false));
        QVERIFY(QFileInfo::exists(path("move/new/n")));
        QVERIFY(QFileInfo::exists(path("move/old/o")));
        // Replacing exchanges them.
        QVERIFY(FileTree::moveFolder(path("move/new"), path("move/old"), true));
        // n is now found under "old" and o is not, so the contents were swapped and not merged.
        QVERIFY(QFileInfo::exists(path("move/old/n")));
        QVERIFY(!QFileInfo::exists(path("move/old/o")));
        // Where nothing is in the way it is a plain move.
        QVERIFY(FileTree::moveFolder(path("move/old"), path("move/fresh"), false));
        QVERIFY(QFileInfo::exists(path("move/fresh/n")));
        // A missing source throws even when replacing is allowed; false is kept for a target that
        // is in the way.
        QVERIFY_THROWS_EXCEPTION(AppIssue, FileTree::moveFolder(path("move/none"), path("move/x"), true));
    }

    void atomicWriteOfABareName()
    {
        TestSupport::writeFile(path("here/.keep"), "");
        const QString previous = QDir::currentPath();
        // A bare name has no folder part, so both the file and anything written on the way to it
        // must end up in the current folder.
        QVERIFY(QDir::setCurrent(path("here")));
        AtomicFile::write("record.json", "{}");
        // Restored before the comparisons, because a failing one returns and would leave later
        // tests in this folder.
        QDir::setCurrent(previous);
        QCOMPARE(TestSupport::readFile(path("here/record.json")), QByteArray("{}"));
        // Hidden files are listed as well, so a temporary file left behind would show up beside
        // the two expected names.
        QCOMPARE(QDir(path("here")).entryList(QDir::Files | QDir::Hidden),
                 QStringList({".keep", "record.json"}));
    }
};

QTEST_GUILESS_MAIN(FileTreeTest)
#include "tst_filetree.moc"
