#include "setup/ProjectSetupRun.h"

#include "agent/WorkspaceProcess.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"

#include <QJsonObject>
#include <QRegularExpression>

std::optional<ProjectSetupRun::PreviewResult>
ProjectSetupRun::PreviewResult::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue status = object.value(u"status");
    const QJsonValue error = object.value(u"error");
    if (!status.isString())
        return std::nullopt;
    PreviewResult result{status.toString(), std::nullopt};
    if (error.isString())
        result.error = error.toString();
    else if (!error.isUndefined() && !error.isNull())
        return std::nullopt;
    return result;
}

void ProjectSetupRun::stop()
{
    stopped = true;
    if (process)
        process->stop();
}

QCoro::Task<ProjectSetupRun::PreviewResult> ProjectSetupRun::perform(QString projectFolder,
                                                                     Operation operation)
{
    throw AppIssue(L10n::text(QStringLiteral("The project engine is not available in this build."),
                              QStringLiteral("Движок проекта недоступен в этой сборке.")));
    co_return PreviewResult{};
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
