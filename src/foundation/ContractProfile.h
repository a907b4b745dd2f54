#pragma once

#include <QString>

// The profile scope: every per-user setting key, secret name and storage
// folder is qualified by one stable namespace, so that two profiles never see
// each other's data and the window and the tool servers agree.
namespace ContractProfile {
// "contract.<namespace>.<name>", verbatim.
QString key(const QString& name);
// <data location>/Quillmark/Accounts/<namespace>/ (always ends in "/"; not created).
QString directory();
QString currentNamespace();
} // namespace ContractProfile
