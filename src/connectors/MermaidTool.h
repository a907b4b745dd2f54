#pragma once

#include <QString>

// Mermaid diagrams become SVG through the renderer script of the resources,
// run with the program's Python interpreter.
namespace MermaidTool {
inline constexpr qsizetype maximumScalars = 50'000;
inline constexpr qsizetype messageBytes = 2'000;

// Blocks until the renderer has ended. Without an interpreter, the one of
// the program's Python runtime is used.
QString render(const QString& source, const QString& interpreter = QString());
} // namespace MermaidTool
