/*
 * Keeps a chat's publication journal on disk and guards it with a lock file. A run calls lock
 * first and keeps the returned holder while it reads and saves; read and save do not take or check
 * the lock themselves. The lock sits on a separate file because a save replaces the journal file,
 * and a lock on the replaced file would no longer guard the new one.
 */
#include "publication/JournalStore.h"

#include "foundation/AppIssue.h"
#include "foundation/AtomicFile.h"
#include "foundation/FileDescriptor.h"
#include "foundation/SystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {
const QString journalName = QStringLiteral("publication.json");
} // namespace

// The explicit unlock frees the lock even if a duplicate of the descriptor is still open
// elsewhere, which closing alone would not do.
JournalLock::~JournalLock()
{
    if (m_fd.valid())
        ::flock(m_fd.get(), LOCK_UN);
}

JournalStore::JournalStore(QString folder) : m_folder(std::move(folder))
{
    // "/data/chat//" becomes "/data/chat", while the root "/" keeps its one character.
    while (m_folder.size() > 1 && m_folder.endsWith(QLatin1Char('/')))
        m_folder.chop(1);
}

QString JournalStore::journalPath() const
{
    return m_folder + QLatin1Char('/') + journalName;
}

QString JournalStore::lockPath() const
{
    return m_folder + QStringLiteral("/publication.lock");
}

JournalLock JournalStore::lock() const
{
    AtomicFile::makeFolders(m_folder, 0700);
    const QByteArray path = QFile::encodeName(lockPath());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw AppIssue::localized("Cannot open the private publication journal.",
                                  "Не удалось открыть журнал публикации.");
    // The holder takes the descriptor before the lock is tried, so the throw below still closes
    // it.
    JournalLock held(fd);
    int locked;
    do
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    // A descriptor that never held the lock unlocks nothing as it closes:
    // the holder's lock is untouched.
    if (locked != 0)
        throw AppIssue::localized("This conversation already has a publication in progress.",
                                  "В этом чате уже идёт публикация.");
    removeLeftovers();
    return held;
}

void JournalStore::removeLeftovers() const
{
    // Only a holder of the lock saves, so no save is under way now.
    const QDir folder(m_folder);
    // The names are collected before the first removal. A removal that fails is ignored and does
    // not stop the lock from being taken.
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (AtomicFile::temporaryTarget(name) == journalName)
            ::unlink(QFile::encodeName(folder.filePath(name)).constData());
    }
}

PublicationJournal JournalStore::read() const
{
    const QByteArray path = QFile::encodeName(journalPath());
    FileDescriptor file(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        // A missing folder reads the same as a missing file.
        if (errno == ENOENT)
            return {};
        SystemError::raise(errno, journalPath());
    }
    QByteArray data;
    char buffer[65536];
    for (;;) {
        // A read may return less than the buffer holds, so only 0 means the end: a file of 70000
        // bytes needs at least two reads before it. An empty file goes to decode, unlike a missing
        // one.
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            SystemError::raise(errno, journalPath());
        }
        if (got == 0)
            break;
        data.append(buffer, got);
    }
    return PublicationJournal::decode(data);
}

void JournalStore::save(const PublicationJournal& journal) const
{
    save(JournalText(journal));
}

void JournalStore::save(const JournalText& journal) const
{
    AtomicFile::write(journalPath(), journal.bytes(), AtomicFile::Mode::Replace);
}
