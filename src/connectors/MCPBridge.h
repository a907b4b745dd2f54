#pragma once

#include "connect/SourceService.h"

#include <QCoroTask>
#include <QString>
#include <optional>

// The tool server of one service on standard input and output.
namespace MCPBridge {
// Serves until standard input ends.
QCoro::Task<> run(SourceService service, std::optional<QString> designWorkspace);
} // namespace MCPBridge
