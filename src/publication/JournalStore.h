#pragma once

#include "foundation/FileDescriptor.h"
#include "publication/PublicationJournal.h"

#include <QString>

// The one holder of a chat's exclusive publication lock: the descriptor of
// "publication.lock", unlocked and closed when the holder goes, on every
// way out. The lock also ends with the process, so a crash leaves none.
class JournalLock
{
public:
    explicit JournalLock(int fd) noexcept : m_fd(fd) {}
    ~JournalLock();
    JournalLock(JournalLock&&) noexcept = default;
    JournalLock& operator=(JournalLock&&) = delete;
    JournalLock(const JournalLock&) = delete;
    JournalLock& operator=(const JournalLock&) = delete;

    int descriptor() const noexcept { return m_fd.get(); }

private:
    FileDescriptor m_fd;
};

// The two files of a chat's publication folder: "publication.json" (the
// journal) and "publication.lock". Nothing else touches them.
class JournalStore
{
public:
    explicit JournalStore(QString folder);

    const QString& folder() const { return m_folder; }
    QString journalPath() const;
    QString lockPath() const;

    // Creates the folder (0700) when missing, opens the lock file (0600, no
    // link followed) and takes its lock without waiting, then removes the
    // temporary files that saves killed half-way left. Throws AppIssue
    // when the file cannot be opened or another holder has the lock.
    JournalLock lock() const;
    // The stored journal, or the empty one when there is no file. Any other
    // read failure and any decoding failure throw; the file stays as it is.
    PublicationJournal read() const;
    // Replaces the stored journal in one step, durably: a temporary file in
    // the folder is synced, renamed over the journal, and the folder synced,
    // so a pending entry saved before a create survives a power loss.
    void save(const PublicationJournal& journal) const;
    // The same for a journal in its stored form; safe on any thread.
    void save(const JournalText& journal) const;

private:
    void removeLeftovers() const;

    QString m_folder;
};
