#include "ui/ThemeIcon.h"

#include "foundation/Resources.h"

namespace ThemeIcon {

QIcon bundled(const QString& name)
{
    const QString file = Resources::path(QStringLiteral("icons/%1.svg").arg(name));
    return file.isEmpty() ? QIcon() : QIcon(file);
}

QIcon named(const QString& themeName, const QString& bundledName)
{
    if (QIcon::hasThemeIcon(themeName))
        return QIcon::fromTheme(themeName);
    return bundled(bundledName);
}

} // namespace ThemeIcon
