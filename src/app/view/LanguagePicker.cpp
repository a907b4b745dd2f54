/*
 * Lists the languages with their raw values as item data, stores a choice in the preferences and
 * then shows what L10n reports.
 */
#include "app/view/LanguagePicker.h"

#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"

LanguagePicker::LanguagePicker(QWidget* parent) : QComboBox(parent)
{
    setObjectName(QStringLiteral("interface-language"));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    for (const InterfaceLanguage language : InterfaceLanguages::allCases)
        addItem(InterfaceLanguages::nativeName(language), InterfaceLanguages::rawValue(language));
    // activated comes only from a user's choice, so the setCurrentIndex in render does not write
    // the preference again.
    connect(this, &QComboBox::activated, this, [this](int index) {
        const QString raw = itemData(index).toString();
        // Choosing the current language again writes nothing and emits nothing.
        if (raw == InterfaceLanguages::rawValue(L10n::language()))
            return;
        try {
            Preferences::setValue(L10n::preferenceKey, raw);
        } catch (const AppIssue&) {
            // The store could not be written: the language stays as it was.
            render();
            return;
        }
        // Rendered before the signal, so listeners find the picker already up to date.
        render();
        emit languageChanged();
    });
    render();
}

void LanguagePicker::render()
{
    const QString label = L10n::text(QStringLiteral("Interface language"), QStringLiteral("Язык интерфейса"));
    setAccessibleName(label);
    setToolTip(label);
    setCurrentIndex(findData(InterfaceLanguages::rawValue(L10n::language())));
}
