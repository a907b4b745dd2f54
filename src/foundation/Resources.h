#pragma once

#include <QString>

// The application's read-only resources: <exe>/../share/quillmark when
// installed, <exe>/../resources in the build tree.
namespace Resources {
QString folder();
// The resource at the relative path, or an empty string when this build lacks it.
QString path(const QString& relative);
} // namespace Resources
