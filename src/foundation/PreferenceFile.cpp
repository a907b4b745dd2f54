#include "foundation/PreferenceFile.h"

#include <atomic>
#include <QFile>
#include <QSettings>
#include <sys/stat.h>

namespace {

std::atomic<std::uint64_t> changes{0};

// QSettings shares its parsed file between instances, so a fresh instance per
// call is cheap and keeps every thread on its own object.
QSettings open()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quillmark"),
                     QStringLiteral("Quillmark"));
}

void put(QSettings& settings, const QString& key, const std::optional<QVariant>& value)
{
    if (value)
        settings.setValue(key, *value);
    else
        settings.remove(key);
}

std::int64_t nanoseconds(const timespec& time)
{
    return std::int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

namespace PreferenceFile {

QVariant value(const QString& key)
{
    QSettings settings = open();
    settings.sync();
    return settings.value(key);
}

// A change that cannot be written would stay in the copy of the file that
// every QSettings of this process shares: every later read would return it
// and the next successful write of any key would store it. So it is undone
// there, back to the value last read from the file.
bool change(const QString& key, const std::optional<QVariant>& value)
{
    QSettings settings = open();
    // The user's own file only: a value of a system-wide file must not be
    // copied into it by the undo.
    settings.setFallbacksEnabled(false);
    settings.sync();
    const QVariant before = settings.value(key);
    put(settings, key, value);
    settings.sync();
    const bool saved = settings.status() == QSettings::NoError;
    if (!saved)
        put(settings, key, before.isValid() ? std::optional(before) : std::nullopt);
    changes.fetch_add(1, std::memory_order_release);
    return saved;
}

Stamp stamp()
{
    // QSettings fixes its paths on first use too, so the file never moves.
    static const QByteArray file = QFile::encodeName(open().fileName());
    Stamp stamp;
    stamp.changes = changes.load(std::memory_order_acquire);
    struct stat status = {};
    if (::stat(file.constData(), &status) != 0)
        return stamp;
    // QSettings saves by renaming a new file over the old, so the inode moves
    // with every save even within one tick of the file clock.
    stamp.exists = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.modifiedNs = nanoseconds(status.st_mtim);
    stamp.changedNs = nanoseconds(status.st_ctim);
    return stamp;
}

} // namespace PreferenceFile
