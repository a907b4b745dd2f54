/*
 * Checks which interface language is chosen and how soon texts follow a change of it. The choice
 * itself is tested with the stored value and the system's languages passed in. The tests that read
 * texts go through the shared setting: they write L10n::preferenceKey, or the settings file under
 * it, and then ask for a text. That setting outlives a test function, so these tests set the
 * language before they rely on it and leave the key removed at the end. Provider errors are
 * checked for their wording in both languages and for whether they count as definitive.
 */
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "foundation/ProviderError.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QSettings>
#include <QTest>

namespace {

// Writes the user's settings file as another process would: replaced whole, as
// QSettings saves, or rewritten in place, as an editor may.
bool writeAsAnotherProcess(const QByteArray& content, bool inPlace)
{
    // A temporary QSettings is used only to learn the path, so the location follows the same
    // environment and naming rules as any QSettings of this organisation and application.
    const QString file = QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quillmark"),
                                   QStringLiteral("Quillmark"))
                             .fileName();
    // Truncating keeps the same file and changes only its content, while the branch below puts a
    // new file under the old name; a check that relied on the file's identity would notice only
    // the second.
    if (inPlace) {
        QFile target(file);
        return target.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               target.write(content) == content.size();
    }
    // QSaveFile writes to a temporary file and commit() renames it over the target, so a reader
    // finds either the old content or the new, never a half-written file.
    QSaveFile target(file);
    return target.open(QIODevice::WriteOnly) && target.write(content) == content.size() && target.commit();
}

} // namespace

class L10nTest : public QObject
{
    Q_OBJECT
private slots:
    void resolve_data()
    {
        // An invalid QVariant in stored stands for no saved setting, which is not the same as a
        // saved text that names no language.
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("expected");
        QTest::newRow("stored ru wins") << QVariant(QStringLiteral("ru")) << QStringList{"en-US"} << "ru";
        QTest::newRow("stored en wins") << QVariant(QStringLiteral("en")) << QStringList{"ru-RU"} << "en";
        // A stored value that is not a known code counts as absent: de is refused, then de-DE is
        // passed over in the list and ru is taken before en.
        QTest::newRow("invalid stored, german skipped")
            << QVariant(QStringLiteral("de")) << QStringList{"de-DE", "ru", "en"} << "ru";
        QTest::newRow("upper case ignored") << QVariant(QStringLiteral("EN")) << QStringList{"ru-RU"} << "ru";
        QTest::newRow("french only") << QVariant() << QStringList{"fr-FR"} << "en";
        QTest::newRow("empty list") << QVariant() << QStringList{} << "en";
        // The list is read in order and by language code: en-RU gives English although its region
        // is RU and ru comes next.
        QTest::newRow("region does not decide") << QVariant() << QStringList{"en-RU", "ru"} << "en";
        QTest::newRow("underscore form") << QVariant() << QStringList{"ru_RU"} << "ru";
        QTest::newRow("no language code skipped") << QVariant() << QStringList{"", "ru"} << "ru";
    }
    void resolve()
    {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, preferred);
        QFETCH(QString, expected);
        const std::optional<QString> value = stored.isValid() ? std::optional(stored.toString()) : std::nullopt;
        QCOMPARE(InterfaceLanguages::rawValue(L10n::resolve(value, preferred)), expected);
    }

    void rawValuesAreExact()
    {
        QVERIFY(InterfaceLanguages::fromRawValue(u"en") == InterfaceLanguage::English);
        QVERIFY(InterfaceLanguages::fromRawValue(u"ru") == InterfaceLanguage::Russian);
        QVERIFY(!InterfaceLanguages::fromRawValue(u"RU"));
        QVERIFY(!InterfaceLanguages::fromRawValue(u"ru-RU"));
        QCOMPARE(InterfaceLanguages::nativeName(InterfaceLanguage::Russian), QStringLiteral("Русский"));
    }

    void textFollowsTheSettingAtOnce()
    {
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("ru"));
        QCOMPARE(L10n::text("Close", "Закрыть"), QStringLiteral("Закрыть"));
        const AppIssue issue(L10n::text("Failed", "Не удалось"));
        const ProviderError rejection(QStringLiteral("Jira"), 422);

        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        QCOMPARE(L10n::text("Close", "Закрыть"), QStringLiteral("Close"));
        // A stored issue keeps the language it was made in.
        QCOMPARE(issue.message(), QStringLiteral("Не удалось"));
        QCOMPARE(QString::fromUtf8(issue.what()), QStringLiteral("Не удалось"));
        // A provider error describes itself in the language of the moment.
        QCOMPARE(rejection.errorDescription(),
                 QStringLiteral("Jira rejected the request (HTTP 422). Check the destination’s required fields "
                                "and approved content."));
        Preferences::remove(L10n::preferenceKey);
    }

    // The language is kept between texts, so a change by another process (the
    // window's, seen by a tool server) must still show at the next text.
    void textFollowsAnotherProcess_data()
    {
        QTest::addColumn<bool>("inPlace");
        QTest::newRow("file replaced") << false;
        QTest::newRow("file rewritten in place") << true;
    }
    void textFollowsAnotherProcess()
    {
        QFETCH(bool, inPlace);
        // Starting each row with a write through Preferences also brings back the file that the
        // row before removed.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        QCOMPARE(L10n::text("Close", "Закрыть"), QStringLiteral("Close"));
        // Every write has a size of its own: QSettings itself re-reads a file
        // only when its size or time moved, and writes within one tick of the
        // file clock share a time.
        QVERIFY(writeAsAnotherProcess("[General]\nquillmark.interfaceLanguage=ru\nother=1\n", inPlace));
        QCOMPARE(L10n::text("Close", "Закрыть"), QStringLiteral("Закрыть"));
        // ru and en are equally long, so the second digit matters: this content has 50 bytes, the
        // one before 49.
        QVERIFY(writeAsAnotherProcess("[General]\nquillmark.interfaceLanguage=en\nother=22\n", inPlace));
        QCOMPARE(L10n::text("Close", "Закрыть"), QStringLiteral("Close"));
        // A removed file must count as a change too, and the kept language must give way to the
        // system's choice.
        QVERIFY(QFile::remove(QSettings(QSettings::IniFormat, QSettings::UserScope,
                                        QStringLiteral("Quillmark"), QStringLiteral("Quillmark"))
                                  .fileName()));
        QCOMPARE(L10n::language(), L10n::resolve(std::nullopt, QLocale::system().uiLanguages()));
    }

    void providerErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("definitive");
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("russian");
        // Begins with the full stop because it is joined to the status; + binds tighter than <<,
        // so the row receives one string.
        const QString checkConnection =
            ". Check the saved connection, token write scopes and destination permissions.";
        QTest::newRow("400") << 400 << true
                             << "Atlassian MCP rejected the request (HTTP 400). Check the destination’s required "
                                "fields and approved content."
                             << "Atlassian MCP отклонил запрос (HTTP 400). Проверьте обязательные поля и "
                                "утверждённое содержимое.";
        QTest::newRow("401") << 401 << true << "Atlassian MCP returned HTTP 401" + checkConnection
                             << "Atlassian MCP вернул HTTP 401. Проверьте сохранённое подключение, разрешения "
                                "токена на запись и права доступа к выбранному месту публикации.";
        QTest::newRow("429") << 429 << true << "Atlassian MCP returned HTTP 429." << "Atlassian MCP вернул HTTP 429.";
        QTest::newRow("302") << 302 << false << "Atlassian MCP returned HTTP 302." << "Atlassian MCP вернул HTTP 302.";
        // 402 and 408 are 4xx codes and still not definitive, so the flag cannot be derived from
        // the range 400 to 499.
        for (int status : {402, 408, 500, 503})
            QTest::addRow("%d", status) << status << false << QString("Atlassian MCP returned HTTP %1.").arg(status)
                                        << QString("Atlassian MCP вернул HTTP %1.").arg(status);
        // Empty texts mark rows that check only the flag; providerErrors() returns before it
        // compares any wording.
        for (int status : {403, 404, 405, 413, 415, 422})
            QTest::addRow("definitive %d", status) << status << true << QString() << QString();
    }
    void providerErrors()
    {
        QFETCH(int, status);
        QFETCH(bool, definitive);
        QFETCH(QString, english);
        QFETCH(QString, russian);
        const ProviderError error(QStringLiteral("Atlassian MCP"), status);
        QCOMPARE(error.definitiveRejection(), definitive);
        if (english.isEmpty())
            return;
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
        QCOMPARE(error.errorDescription(), english);
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("ru"));
        QCOMPARE(error.errorDescription(), russian);
        Preferences::remove(L10n::preferenceKey);
    }
};

QTEST_GUILESS_MAIN(L10nTest)
#include "tst_l10n.moc"
