#pragma once

#include <QString>
#include <QTemporaryDir>

// A private home for one bench run: settings and stores go to a folder of its
// own, which goes with it, never to the user's.
class BenchHome
{
public:
    BenchHome()
    {
        qputenv("HOME", path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (path() + "/.config").toUtf8());
        qputenv("XDG_DATA_HOME", (path() + "/.local/share").toUtf8());
        qputenv("XDG_CACHE_HOME", (path() + "/.cache").toUtf8());
    }

    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
};
