#include "setup/ProjectSetupRun.h"

#include "agent/WorkspaceProcess.h"
#include "foundation/AppIssue.h"
#include "foundation/JsonReader.h"
#include "foundation/L10n.h"

#include <QRegularExpression>

std::optional<ProjectSetupRun::PreviewResult>
ProjectSetupRun::PreviewResult::fromJson(const QJsonValue& value)
{
    return JsonReader::attempt([&] {
        const JsonReader reader = JsonReader::of(value);
        return PreviewResult{reader.string(u"status"), reader.optionalString(u"error")};
    });
}

void ProjectSetupRun::stop()
{
    stopped = true;
    if (process)
        process->stop();
}

bool ProjectSetupRun::requested(const QString& text)
{
    // Russian words next to \b and \s need Unicode classes.
    static const QRegularExpression pattern(
        QStringLiteral(
            R"(^(?:(?:please\s+)?(?:run\s+)?|(?:пожалуйста[, ]+)?(?:запусти(?:ть)?\s+)?))"
            R"((?:[\$/]?quillmark-setup\b|/?setup(?:$|\s+(?:project|workflow|repo(?:sitory)?|analysis|documentation)\b))"
            R"(|set up (?:this |the )?(?:project|workflow|repo(?:sitory)?)\b)"
            R"(|сетап(?:$|\s+(?:проекта|репо(?:зитория)?|воркфлоу?)\b))"
            R"(|(?:настрой|настроить) (?:этот |этого )?(?:проект|репозиторий|воркфлоу?|рабочи(?:й процесс|е процессы))\b))"),
        QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text.trimmed().toLower()).hasMatch();
}
