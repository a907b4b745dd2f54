#pragma once

#include <optional>
#include <QString>
#include <QStringList>

// The existing files (not folders) inside `folder` that a message names in
// inline code or as a Markdown link target: resolved paths in the order of
// their first mention, without duplicates, at most `limit` of them. The
// names come from agent output, so each one must resolve to a place strictly
// inside the folder; with `allowSymbolicLinks` false a name that passes
// through any symbolic link is left out as well. Never fails.
QStringList workspaceReferences(const QString& text, const QString& folder, std::optional<int> limit = 8,
                                bool allowSymbolicLinks = false);
