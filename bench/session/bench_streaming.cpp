// A multi-megabyte Claude reply in many small deltas, streamed through a real
// chat session with the fake agent tool: how long the whole run takes, how
// much of it the stream decoder alone needs, how often the reply and the chat
// are announced and how often the record is written. "cpu ms" is this
// process's own processor time for the run (the tool is a child of its own).
#include "agent/WorkspaceDecoder.h"
#include "BenchHome.h"
#include "BenchTiming.h"
#include "FakeAgents.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "session/WorkspaceSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

QByteArray deltaLine(const QByteArray& text)
{
    QJsonObject delta{{"type", "text_delta"}, {"text", QString::fromUtf8(text)}};
    QJsonObject event{{"type", "content_block_delta"}, {"index", 0}, {"delta", delta}};
    return QJsonDocument(QJsonObject{{"type", "stream_event"}, {"event", event}})
        .toJson(QJsonDocument::Compact);
}

// The tool's stream: init, the deltas, the finished message and the result.
QByteArray stream(qsizetype bytes, qsizetype delta, const QString& session)
{
    QByteArray out = QJsonDocument(QJsonObject{{"type", "system"}, {"session_id", session}})
                         .toJson(QJsonDocument::Compact) +
                     '\n';
    QByteArray whole;
    const QByteArray piece(delta, 'x');
    for (qsizetype sent = 0; sent < bytes; sent += delta) {
        QByteArray text = piece;
        if (sent % 4000 == 0)
            text[0] = '\n';
        whole += text;
        out += deltaLine(text) + '\n';
    }
    // The agent process skips lines over 4 MB: a longer reply ends with the
    // result alone, without the text it streamed.
    const bool wholeFits = whole.size() < 3'500'000;
    if (wholeFits) {
        QJsonObject item{{"type", "text"}, {"text", QString::fromUtf8(whole)}};
        out += QJsonDocument(QJsonObject{{"type", "assistant"},
                                         {"message", QJsonObject{{"content", QJsonArray{item}}}}})
                   .toJson(QJsonDocument::Compact) +
               '\n';
    }
    out += QJsonDocument(QJsonObject{{"type", "result"},
                                     {"subtype", "success"},
                                     {"is_error", false},
                                     {"result", wholeFits ? QString::fromUtf8(whole) : QString()},
                                     {"session_id", session}})
               .toJson(QJsonDocument::Compact) +
           '\n';
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const BenchHome home;
    QCoreApplication app(argc, argv);
    Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    FakeAgents::installAsOnlyAgents();
    const QString session = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

    std::printf("%10s %8s %10s %10s %10s %10s %8s %8s %6s\n", "reply", "delta", "deltas", "run ms", "cpu ms",
                "decode ms", "replies", "chats", "saves");
    for (const auto& [bytes, delta] : {std::pair<qsizetype, qsizetype>{250'000, 50},
                                       {1'000'000, 200},
                                       {3'000'000, 300},
                                       {3'000'000, 3000},
                                       {5'000'000, 100}}) {
        const QString recording = home.path() + "/stream.jsonl";
        const QByteArray lines = stream(bytes, delta, session);
        QFile file(recording);
        file.open(QIODevice::WriteOnly);
        file.write(lines);
        file.close();

        QElapsedTimer decoding;
        decoding.start();
        WorkspaceDecoder decoder(WorkspaceAgent::Claude);
        for (const QByteArray& line : lines.split('\n'))
            decoder.decode(line);
        const qint64 decodeMs = decoding.elapsed();

        FakeAgents::setScenario(QJsonObject{{"steps", QJsonArray{QJsonObject{{"recording", recording}}}}});
        const QString base = home.path() + "/store-" + QString::number(bytes) + "-" + QString::number(delta);
        WorkspaceConversation chat(WorkspaceAgent::Claude, QUuid::createUuid());
        const QString folder = base + "/Sessions/x";
        QDir().mkpath(folder);
        QDir().mkpath(base + "/ChatHistory");
        const QString metadata = base + "/ChatHistory/x.json";
        WorkspaceSession live(chat, folder, base, metadata);
        int replies = 0;
        int chats = 0;
        int saves = 0;
        QObject::connect(&live, &WorkspaceSession::replyChanged, [&] { ++replies; });
        QObject::connect(&live, &WorkspaceSession::chatChanged, [&] { ++chats; });
        // Every atomic save replaces the record's directory entry.
        QFileSystemWatcher watcher({base + "/ChatHistory"});
        QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, [&] { ++saves; });

        QElapsedTimer running;
        running.start();
        const double processorStart = processCpuMs();
        live.setDraft(QStringLiteral("Write it all"));
        live.requestSend();
        while (live.running())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const qint64 runMs = running.elapsed();
        const auto cpuMs = static_cast<qint64>(processCpuMs() - processorStart);
        QCoreApplication::processEvents();
        const bool complete = live.chat().messages.last().body.size() >= bytes;
        if (!complete)
            std::printf("last message: %lld chars by %s\n",
                        (long long)live.chat().messages.last().body.size(),
                        qPrintable(live.chat().messages.last().author));
        std::printf("%10lld %8lld %10lld %10lld %10lld %10lld %8d %8d %6d%s\n", (long long)bytes,
                    (long long)delta, (long long)(bytes / delta), (long long)runMs, (long long)cpuMs,
                    (long long)decodeMs, replies, chats, saves, complete ? "" : "  (reply incomplete)");
    }
    return 0;
}
