#pragma once

#include "foundation/AppIssue.h"

#include <QJsonValue>
#include <QString>

// The two failures for an answer of Atlassian's MCP server that cannot be
// used. They name no detail of the answer beyond its rough shape, so nothing
// the server sent reaches the user's screen.
namespace RovoAnswer {
// "Atlassian returned an unexpected response. Check the provider before retrying."
AppIssue invalid();
// "Unexpected <context> response format (<shape>)."
AppIssue shapeError(const QString& context, const QJsonValue& value);
// A short description of a value's structure: known keys only, at most six
// members and two elements per level, three levels deep.
QString shape(const QJsonValue& value, int depth = 0);
} // namespace RovoAnswer
