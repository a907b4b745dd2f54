#pragma once

#include <QString>

// Which files of a project folder are its engine's setup files.
namespace SetupFiles {
// Whether the file is one of the engine's setup files of the project
// folder: inside <project>/.quillmark-dashboard, in an "analysis" or
// "documentation" engine folder (directly or under
// "source-setups/<name>/"), and one of the files the settings edit.
bool isSetupFile(const QString& file, const QString& project);
} // namespace SetupFiles
