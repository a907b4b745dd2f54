// Test helper: saves chat records the way a session does, so a test can kill
// it mid-save or make its writes fail.
//   record-writer <path> loop           alternate two records forever, a line after each save
//   record-writer <path> limited <n>    one save of the large record with files capped at n bytes
#include "foundation/AppIssue.h"
#include "workspace/AtomicFile.h"
#include "workspace/WorkspaceConversation.h"

#include <csignal>
#include <cstdio>
#include <QCoreApplication>
#include <sys/resource.h>

namespace {

WorkspaceConversation record(int messages, const QString& title)
{
    WorkspaceConversation chat(WorkspaceAgent::Codex);
    chat.id = QUuid::fromString(QStringLiteral("6F1C2B4E-0D3A-4E6B-9C1D-2A3B4C5D6E7F"));
    chat.title = title;
    for (int i = 0; i < messages; ++i)
        chat.messages << WorkspaceMessage(WorkspaceMessage::userAuthor(), QString(200, QChar(u'a' + i % 26)));
    return chat;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QString path = args[1];
    const QByteArray large = record(2000, QStringLiteral("large")).encode();
    const QByteArray small = record(1, QStringLiteral("small")).encode();
    if (args[2] == u"loop") {
        for (quint64 round = 0;; ++round) {
            AtomicFile::write(path, round % 2 ? small : large);
            std::printf("%llu\n", static_cast<unsigned long long>(round));
            std::fflush(stdout);
        }
    }
    if (args[2] == u"limited" && args.size() == 4) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{args[3].toULongLong(), args[3].toULongLong()};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            AtomicFile::write(path, large);
        } catch (const AppIssue& issue) {
            std::printf("%s\n", issue.what());
            return 1;
        }
        return 0;
    }
    return 2;
}
