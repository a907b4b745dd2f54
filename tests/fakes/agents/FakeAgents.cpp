/*
 * Puts the two agent commands on disk as links to one fake, then talks to it through plain files
 * under the home folder: the scenario goes in as JSON, and the run counter, run records and
 * captured input are read back. Paths are rebuilt from the home folder on each call, so HOME has
 * to be settled before the first one. Setting a scenario wipes that folder, so it comes before a
 * release.
 */
#include "FakeAgents.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

namespace {

QString base()
{
    return QDir::homePath() + QStringLiteral("/.fake-agents");
}

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

namespace FakeAgents {

QString install(const QString& folder)
{
    const QString target = folder.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/bin") : folder;
    QDir().mkpath(target);
    for (const QString& name : {QStringLiteral("codex"), QStringLiteral("claude")}) {
        // QFile::link refuses a name that already exists, so an earlier link has to go first.
        QFile::remove(target + QLatin1Char('/') + name);
        QFile::link(QStringLiteral(QUILLMARK_FAKE_AGENT), target + QLatin1Char('/') + name);
    }
    return target;
}

void installAsOnlyAgents()
{
    qputenv("PATH", (install() + QStringLiteral(":/usr/bin:/bin")).toUtf8());
}

void setScenario(const QJsonObject& scenario)
{
    QDir(base()).removeRecursively();
    QDir().mkpath(base() + QStringLiteral("/runs"));
    QFile file(base() + QStringLiteral("/scenario.json"));
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the fake agents' scenario");
    file.write(QJsonDocument(scenario).toJson(QJsonDocument::Compact));
}

void release(const QString& name)
{
    QFile file(base() + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot release the fake agent");
}

int runCount()
{
    // Without a count file the text is empty and toInt() gives 0: no run yet.
    return read(base() + QStringLiteral("/count")).trimmed().toInt();
}

QJsonObject record(int run)
{
    return QJsonDocument::fromJson(read(base() + QStringLiteral("/runs/%1.json").arg(run))).object();
}

QByteArray input(int run)
{
    return read(base() + QStringLiteral("/runs/%1.stdin").arg(run));
}

QJsonObject steps(const QJsonArray& steps, const QJsonObject& extra)
{
    QJsonObject run = extra;
    run.insert("steps", steps);
    return run;
}

} // namespace FakeAgents
