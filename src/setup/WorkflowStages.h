#pragma once

#include <QJsonDocument>
#include <QString>

// The workflow-stage editor's reading of the engines' workflow files.
namespace WorkflowStages {

// The engines' workflow files, by their exact paths in either workspace.
bool isWorkflowFile(const QString& path);

// The editor's text for a workflow file's text: its "stages" value (an
// empty array when it has none), indented with sorted keys. Throws AppIssue
// for a text that is no JSON object or array, and for a "stages" value that
// is neither, which no save could send back.
QString editorText(const QString& fileText);

// The edited text as the stages to save: a JSON object or array, else
// AppIssue naming the rule or the place of the error.
QJsonDocument parse(const QString& text);

} // namespace WorkflowStages
