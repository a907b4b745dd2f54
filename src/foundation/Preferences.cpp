#include "foundation/Preferences.h"

#include "foundation/AppIssue.h"
#include "foundation/L10n.h"

#include <atomic>
#include <optional>
#include <QFile>
#include <QSettings>
#include <sys/stat.h>

namespace {

std::atomic<std::uint64_t> writes{0};

// QSettings shares its parsed file between instances, so a fresh instance per
// call is cheap and keeps every thread on its own object.
QSettings open()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quillmark"),
                     QStringLiteral("Quillmark"));
}

// Sets the key, or removes it when there is no value.
void put(QSettings& settings, const QString& key, const std::optional<QVariant>& value)
{
    if (value)
        settings.setValue(key, *value);
    else
        settings.remove(key);
}

// Applies one change to the file. A change that cannot be written would stay
// in the copy of the file that every QSettings of this process shares: every
// later read would return it and the next successful write of any key would
// store it. So it is undone there, back to the value last read from the file.
void change(const QString& key, const std::optional<QVariant>& value)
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
    writes.fetch_add(1, std::memory_order_release);
    if (saved)
        return;
    throw AppIssue(L10n::text(QStringLiteral("Could not save the settings of Quillmark."),
                              QStringLiteral("Не удалось сохранить настройки Quillmark.")));
}

} // namespace

namespace Preferences {

QVariant value(const QString& key)
{
    QSettings settings = open();
    settings.sync();
    return settings.value(key);
}

std::optional<QString> string(const QString& key)
{
    const QVariant stored = value(key);
    if (!stored.isValid() || stored.typeId() != QMetaType::QString)
        return std::nullopt;
    return stored.toString();
}

bool boolean(const QString& key)
{
    const QVariant stored = value(key);
    if (!stored.isValid())
        return false;
    // INI files keep booleans as the words "true" and "false".
    if (stored.typeId() == QMetaType::QString)
        return stored.toString() == u"true";
    return stored.toBool();
}

void setValue(const QString& key, const QVariant& value)
{
    change(key, value);
}

void remove(const QString& key)
{
    change(key, std::nullopt);
}

Stamp stamp()
{
    // QSettings fixes its paths on first use too, so the file never moves.
    static const QByteArray file = QFile::encodeName(open().fileName());
    Stamp stamp;
    stamp.writes = writes.load(std::memory_order_acquire);
    struct stat status{};
    if (::stat(file.constData(), &status) != 0)
        return stamp;
    // QSettings saves by renaming a new file over the old, so the inode moves
    // with every save even within one tick of the file clock.
    stamp.exists = true;
    stamp.device = status.st_dev;
    stamp.inode = status.st_ino;
    stamp.size = status.st_size;
    stamp.modifiedNs = std::int64_t(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
    stamp.changedNs = std::int64_t(status.st_ctim.tv_sec) * 1'000'000'000 + status.st_ctim.tv_nsec;
    return stamp;
}

} // namespace Preferences
