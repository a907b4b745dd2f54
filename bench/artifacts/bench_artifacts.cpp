// Times the approval digest of a 1,000-item package and the catalog load of
// a chat folder with 500 deliverables.
#include "artifacts/ArtifactTemplates.h"
#include "artifacts/PublicationSnapshot.h"
#include "artifacts/ReviewCatalog.h"
#include "BenchTiming.h"
#include "workspace/ProjectWorkflow.h"

#include <algorithm>
#include <cstdio>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace {

// One arg call fills both markers with the same number, and the filled text is then repeated four
// times, so every task body has the same shape and differs only in n.
QString taskBody(int n)
{
    return QStringLiteral(
               "As an analyst I need step %1 so that the flow works.\n\n- Given a user\n- When they act\n"
               "- Then the result «%1» is shown / logged\n")
        .arg(n)
        .repeated(4);
}

} // namespace

// The digest needs only items in memory. The folder written after it serves both the catalog load
// and, at the end, the fingerprint and template checks, so it must stay unchanged between them.
// QTemporaryDir removes it when main returns.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    QList<PublicationItem> items;
    // Each epic brings itself and 19 tasks: 50 × 20 = 1,000 items.
    for (int e = 0; e < 50; ++e) {
        const QString path = QStringLiteral("deliverables/epics/epic-%1.md").arg(e);
        items.append(PublicationItem(path + "#epic", PublicationKind::Epic, QStringLiteral("Epic %1").arg(e),
                                     taskBody(e), std::nullopt, path));
        // The task number in the id is e * 100 + t, so epic 3, task 5 becomes QM-305. Ids stay
        // distinct across epics as long as there are at most 100 tasks in each; the titles use t
        // alone and do repeat.
        for (int t = 0; t < 19; ++t)
            items.append(PublicationItem(path + QStringLiteral("#task:QM-%1").arg(e * 100 + t),
                                         PublicationKind::Task, QStringLiteral("QM-%1 — Task").arg(t),
                                         taskBody(t), path + "#epic", path));
    }
    // Puts every task ahead of the epic it names as parent, so the digest is not handed its items
    // in the order they were built.
    std::reverse(items.begin(), items.end());
    const PublicationDestinations destinations("QM", "DOC", "1", "https://x.atlassian.net",
                                               "https://x.atlassian.net/wiki", std::nullopt);
    QString digest;
    // With 21 rounds the median is the eleventh of the sorted times, ten on either side.
    const double digestMs = medianMs(21, [&] { digest = PublicationSnapshot::digest(items, destinations); });
    std::printf("digest of %lld items (%lld bytes of document): %.2f ms (median of 21)\n",
                static_cast<long long>(items.size()),
                static_cast<long long>(PublicationSnapshot::document(items, destinations).size()), digestMs);

    QTemporaryDir dir;
    const QString chat = dir.path() + QStringLiteral("/chat");
    // The remainder spreads the files over ten folders of 50, while the name keeps the full
    // number: file 137 is area-7/doc-137.md.
    for (int i = 0; i < 500; ++i) {
        const QString folder = chat + QStringLiteral("/deliverables/area-%1").arg(i % 10);
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/doc-%1.md").arg(i));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QString text = QStringLiteral("# Epic: Feature %1\n\nGoal of the feature.\n\n## Tasks\n").arg(i);
        // Task numbers restart at 0 in every file, so QM-0 to QM-7 occur in all 500.
        for (int t = 0; t < 8; ++t)
            text += QStringLiteral("### QM-%1 — Step %1\n\n").arg(t) + taskBody(t);
        // The file is closed, and its buffer written out, when it leaves scope at the end of this
        // pass, before any load reads the folder.
        file.write(text.toUtf8());
    }
    qsizetype count = 0;
    // Each round overwrites the count, so the printed number is that of one load, not a sum.
    const double loadMs = medianMs(11, [&] { count = ReviewCatalog::load(chat, {}, {}).size(); });
    std::printf("catalog load of %lld deliverables (8 tasks each): %.2f ms (median of 11)\n",
                static_cast<long long>(count), loadMs);

    // The library is loaded afresh before every agent run and review.
    const QString empty = dir.path() + QStringLiteral("/empty-chat");
    QDir().mkpath(empty);
    qsizetype templates = 0;
    const double templatesMs = medianMs(21, [&] {
        templates =
            ArtifactTemplates::load(empty, std::nullopt, ProjectWorkflow::workspaceFolders).templates.size();
    });
    std::printf("template library load (%lld shipped templates): %.2f ms (median of 21)\n",
                static_cast<long long>(templates), templatesMs);

    // Loaded once outside the timers, so the two figures below leave out reading the deliverables
    // and the templates.
    const QList<ReviewArtifact> artifacts = ReviewCatalog::load(chat, {}, {});
    const ArtifactTemplates library =
        ArtifactTemplates::load(empty, std::nullopt, ProjectWorkflow::workspaceFolders);
    const double fingerprintMs =
        medianMs(11, [&] { library.fingerprint(artifacts, QStringLiteral("workflow")); });
    const double checksMs = medianMs(11, [&] { library.violations(artifacts); });
    std::printf(
        "fingerprint of the 500 deliverables: %.2f ms; their template checks: %.2f ms (medians of 11)\n",
        fingerprintMs, checksMs);
    return 0;
}
