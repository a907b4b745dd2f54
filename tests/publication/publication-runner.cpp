// A second process that publishes one package of the fake world's site to
// the chat's journal folder, so a test can kill it at any step. Usage:
//   publication-runner <package.json> [--mcp] [--die-before-receipt <item id>] [--later]
// With --mcp both services go through Atlassian's MCP server; with --later
// the run's clock is the settle time ahead, so an earlier pending entry
// with no remote match is created again.
// The package file holds {"items": [...], "destinations": {...}}. Prints one
// "id key url" line per receipt and exits 0, or "error: <message>" and 1.
#include "PublicationFixture.h"

#include <csignal>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2)
        return 2;
    QFile file(arguments[1]);
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    const QJsonObject package = QJsonDocument::fromJson(file.readAll()).object();
    QList<PublicationItem> items;
    for (const QJsonValue& value : package[QStringLiteral("items")].toArray())
        items.append(*PublicationItem::fromJson(value));

    ArtifactPublisher::Inputs in =
        PublicationFixture::inputs(items, ArtifactPublisher::folder(PublicationFixture::chat));
    in.destinations = *PublicationDestinations::fromJson(package[QStringLiteral("destinations")]);
    in.approvedDigest = PublicationSnapshot::digest(in.items, in.destinations);
    if (arguments.contains(QStringLiteral("--mcp")))
        in = PublicationFixture::viaMcp(std::move(in), true, true);
    const qsizetype die = arguments.indexOf(QStringLiteral("--die-before-receipt"));
    if (die > 0 && die + 1 < arguments.size()) {
        const QString victim = arguments[die + 1];
        // The readback has matched and its receipt is about to be saved.
        in.beforeSave = [victim](const PublicationJournal& journal) {
            for (const PublicationEntry& entry : journal.entries) {
                if (entry.receipt && entry.receipt->id == victim)
                    ::raise(SIGKILL);
            }
        };
    }
    if (arguments.contains(QStringLiteral("--later")))
        in.clock = [] {
            return QDateTime::currentDateTimeUtc().addSecs(60 * ArtifactPublisher::settleTime.count());
        };
    const QString result = PublicationFixture::outcome(std::move(in));
    QTextStream out(result.startsWith(QStringLiteral("error: ")) ? stderr : stdout);
    out << result << '\n';
    return result.startsWith(QStringLiteral("error: ")) ? 1 : 0;
}
