/*
 * Builds the attachment file panel once per interface language and checks its translated title and
 * accept button, and that several existing files can be chosen. The panel is inspected without
 * being shown.
 */
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "session/view/AttachmentPicker.h"

#include <QApplication>
#include <QFileDialog>
#include <QtTest>

class AttachmentPickerTest : public QObject
{
    Q_OBJECT
private slots:
    void panel_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("accept");
        QTest::newRow("en") << "en"
                            << "Attach files to this chat"
                            << "Attach";
        QTest::newRow("ru") << "ru"
                            << "Добавить файлы в чат"
                            << "Добавить";
    }
    void panel()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, accept);
        // The language has to be stored before the panel is built, because the texts are read
        // straight from the new panel with no retranslation in between.
        Preferences::setValue(L10n::preferenceKey, language);
        const auto panel = AttachmentPicker::dialog(nullptr);
        QCOMPARE(panel->windowTitle(), title);
        QCOMPARE(panel->labelText(QFileDialog::Accept), accept);
        QCOMPARE(panel->fileMode(), QFileDialog::ExistingFiles);
    }
};

QTEST_MAIN(AttachmentPickerTest)
#include "tst_attachmentpicker.moc"
