#pragma once

#include <QString>

// The application's read-only resources: <exe>/../share/quillmark when
// installed, <exe>/../resources in the build tree. The build tree's resources
// are the source folder itself; what the build makes from them (the Python
// runtime) lies beside it in <exe>/../resources-built.
namespace Resources {
QString folder();
// The resource at the relative path, or an empty string when this build
// lacks it. Looked up in folder(), then among the built resources.
QString path(const QString& relative);
} // namespace Resources
