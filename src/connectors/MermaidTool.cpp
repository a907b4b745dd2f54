#include "connectors/MermaidTool.h"

#include "foundation/AppIssue.h"
#include "foundation/ChildProcess.h"
#include "foundation/DashboardRuntime.h"
#include "foundation/L10n.h"
#include "foundation/Resources.h"

#include <QProcess>
#include <QStringDecoder>

namespace MermaidTool {

namespace {

qsizetype scalars(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

// The renderer's bytes as text; a leading byte-order mark is kept, so the
// text is exactly what it wrote.
QString decoded(const QByteArray& bytes, bool* invalid = nullptr)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (invalid)
        *invalid = decoder.hasError();
    return text;
}

AppIssue failure(const QByteArray& output)
{
    QString message = decoded(output.left(messageBytes)).trimmed();
    if (message.isEmpty())
        message = L10n::text(QStringLiteral("Could not render the Mermaid diagram."),
                             QStringLiteral("Не удалось построить диаграмму Mermaid."));
    return AppIssue(message);
}

} // namespace

QString render(const QString& source, const QString& interpreter)
{
    if (source.isEmpty() || scalars(source) > maximumScalars)
        throw AppIssue(L10n::text(QStringLiteral("Supply a Mermaid diagram of up to 50,000 characters."),
                                  QStringLiteral("Укажите диаграмму Mermaid длиной до 50 000 символов.")));
    const QString script = Resources::path(QStringLiteral("render_mermaid.py"));
    if (script.isEmpty())
        throw AppIssue(
            L10n::text(QStringLiteral("The Mermaid renderer is missing from this build."),
                       QStringLiteral("В сборке отсутствует средство построения диаграмм Mermaid.")));

    // Its standard error is the server's own, so nothing it writes there can
    // reach the agent or the protocol channel.
    const QString program = interpreter.isEmpty() ? DashboardRuntime::python() : interpreter;
    QProcess renderer;
    renderer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    renderer.setProgram(program);
    renderer.setArguments({QStringLiteral("-I"), QStringLiteral("-B"), script});
    ChildProcess::confine(renderer);
    renderer.start(QIODevice::ReadWrite);
    if (!renderer.waitForStarted(-1))
        throw AppIssue(renderer.errorString());

    // The input is written while the output is read (waitForFinished serves
    // both pipes), so a large diagram cannot block on a full pipe.
    renderer.write(source.toUtf8());
    renderer.closeWriteChannel();
    renderer.waitForFinished(-1);
    if (renderer.error() == QProcess::WriteError || renderer.error() == QProcess::ReadError)
        throw AppIssue(renderer.errorString());

    const QByteArray output = renderer.readAllStandardOutput();
    const bool succeeded = renderer.exitStatus() == QProcess::NormalExit && renderer.exitCode() == 0;
    if (succeeded) {
        bool invalid = false;
        const QString text = decoded(output, &invalid);
        if (!invalid && text.startsWith(QStringLiteral("<svg")))
            return text;
    }
    throw failure(output);
}

} // namespace MermaidTool
