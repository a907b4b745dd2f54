/*
 * Maps each settings page to its fixed identifier and its title in two languages, and tells the
 * engine pages from the rest.
 */
#include "setup/SettingsPages.h"

#include "foundation/L10n.h"

namespace SettingsPages {

QString rawValue(SettingsPage page)
{
    // Without a default label the compiler can warn when a new page has no case here; the empty
    // text after the switch is for values outside the enumeration.
    switch (page) {
    case SettingsPage::source:
        return QString::fromUtf8("source");
    case SettingsPage::destinations:
        return QString::fromUtf8("destinations");
    case SettingsPage::analysis:
        return QString::fromUtf8("analysis");
    case SettingsPage::documentation:
        return QString::fromUtf8("documentation");
    }
    return {};
}

QString title(SettingsPage page)
{
    switch (page) {
    case SettingsPage::source:
        return L10n::text(QString::fromUtf8("Repository"), QString::fromUtf8("Репозиторий"));
    case SettingsPage::destinations:
        return L10n::text(QString::fromUtf8("Publication"), QString::fromUtf8("Публикация"));
    case SettingsPage::analysis:
        return L10n::text(QString::fromUtf8("Requirements and tasks"),
                          QString::fromUtf8("Требования и задачи"));
    case SettingsPage::documentation:
        return L10n::text(QString::fromUtf8("Documentation"), QString::fromUtf8("Документация"));
    }
    return {};
}

bool isEngine(SettingsPage page)
{
    // A page accepted here must have a rawValue() that equals its engine's name.
    return page == SettingsPage::analysis || page == SettingsPage::documentation;
}

} // namespace SettingsPages
