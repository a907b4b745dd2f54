/*
 * Keeps at most one Qt translator installed: each call removes and deletes the previous one, then
 * tries to load the file for the new locale.
 */
#include "app/view/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace QtTranslation {

void apply(const QLocale& locale)
{
    // Becomes null when the application deletes its child, so a later call never touches a dead
    // translator.
    static QPointer<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    auto* translator = new QTranslator(QCoreApplication::instance());
    // English needs none; a language without Qt's file keeps Qt's English.
    if (locale.language() != QLocale::English &&
        translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        installed = translator;
    } else {
        delete translator;
    }
}

} // namespace QtTranslation
