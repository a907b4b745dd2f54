/*
 * Drives a chat text box through key presses, input-method events and the clipboard, and checks
 * what it reports back. The test plays the owner of the text: an edit signal stores the new text
 * in one string and hands it straight back through update(), so text runs in a loop from view to
 * owner to view. QtTest calls init() and cleanup() around each test and data row, so a fresh,
 * shown and focused widget starts with no text and a submit count of zero.
 */
#include "foundation/L10n.h"
#include "foundation/Preferences.h"
#include "session/view/ChatComposer.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

class ComposerViewTest : public QObject
{
    Q_OBJECT

    ChatComposer* composer = nullptr;
    int submits = 0;
    QString bound;

    void bindAndShow()
    {
        composer = new ChatComposer;
        composer->resize(400, 60);
        // This runs inside the composer's own signal, so update() is entered while the edit is
        // still being handled. The text it brings back equals what the view already holds.
        connect(composer, &ChatComposer::textEdited, this, [this](const QString& text) {
            bound = text;
            composer->update(bound, true, [this] { ++submits; });
        });
        // Hands over the submit callback before any edit has happened;
        // returnWithEmptyTextStillSubmits() presses Return without typing and relies on it.
        composer->update(bound, true, [this] { ++submits; });
        composer->show();
        QVERIFY(QTest::qWaitForWindowExposed(composer));
        composer->textView()->setFocus();
    }

private slots:
    void init()
    {
        submits = 0;
        bound.clear();
        bindAndShow();
    }
    void cleanup()
    {
        delete composer;
        composer = nullptr;
    }

    void returnKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("submits");
        // An empty value does not mean that empty text is expected: it marks rows where only the
        // leading "ab" is checked, because the result of the key is left to the text view.
        QTest::addColumn<QString>("text");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << true << "ab";
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << true << "ab";
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << true << "ab";
        QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false << "ab\n";
        QTest::newRow("Alt+Return") << int(Qt::Key_Return) << int(Qt::AltModifier) << false << "";
        QTest::newRow("Meta+Return") << int(Qt::Key_Return) << int(Qt::MetaModifier) << false << "";
        QTest::newRow("Ctrl+Shift+Return")
            << int(Qt::Key_Return) << int(Qt::ControlModifier | Qt::ShiftModifier) << false << "";
    }
    void returnKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, submits);
        QFETCH(QString, text);
        QTest::keyClicks(composer->textView(), QStringLiteral("ab"));
        QCOMPARE(bound, QStringLiteral("ab"));
        QTest::keyClick(composer->textView(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // The fetched local hides the counter of the same name, so the member needs this->.
        QCOMPARE(this->submits, submits ? 1 : 0);
        if (!text.isEmpty())
            QCOMPARE(bound, text);
        else
            QVERIFY(bound.startsWith(QStringLiteral("ab"))); // the text view's own handling
    }

    void returnWithEmptyTextStillSubmits()
    {
        QTest::keyClick(composer->textView(), Qt::Key_Return);
        QCOMPARE(submits, 1);
        QCOMPARE(bound, QString());
    }

    void returnDuringCompositionIsLeftToTheInputMethod()
    {
        // A preedit string is text still being composed. Return belongs to the composition then,
        // so it must not submit, and the count stays 0.
        QInputMethodEvent preedit(QStringLiteral("にほ"), {});
        QApplication::sendEvent(composer->textView(), &preedit);
        QVERIFY(composer->textView()->hasMarkedText());
        QTest::keyClick(composer->textView(), Qt::Key_Return);
        QCOMPARE(submits, 0);
        // The commit event carries an empty preedit, so it both inserts the text and ends the
        // composition. The next Return therefore submits, and the count goes from 0 to 1.
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("日本"));
        QApplication::sendEvent(composer->textView(), &commit);
        QVERIFY(!composer->textView()->hasMarkedText());
        QCOMPARE(bound, QStringLiteral("日本"));
        QTest::keyClick(composer->textView(), Qt::Key_Return);
        QCOMPARE(submits, 1);
    }

    void outsideChangesReachTheView()
    {
        QTest::keyClicks(composer->textView(), QStringLiteral("draft"));
        QTextCursor cursor = composer->textView()->textCursor();
        // Anchor 1 and position 3 select "ra" in "draft". Setting the text anew would drop that
        // selection, which is how a needless rewrite would show.
        cursor.setPosition(1);
        cursor.setPosition(3, QTextCursor::KeepAnchor);
        composer->textView()->setTextCursor(cursor);
        // The same text again leaves the view (and the selection) alone.
        composer->update(QStringLiteral("draft"), true, [] {});
        QCOMPARE(composer->textView()->textCursor().selectedText(), QStringLiteral("ra"));
        // A cleared draft empties the view and brings the placeholder back.
        QSignalSpy edits(composer, &ChatComposer::textEdited);
        // A change that comes from the owner must not be reported as an edit, hence the expected
        // signal count of 0.
        composer->update(QString(), true, [] {});
        QCOMPARE(composer->textView()->toPlainText(), QString());
        QCOMPARE(edits.count(), 0);
        QCOMPARE(composer->textView()->placeholderText(), QStringLiteral("Message"));
    }

    void disabledStillShowsTheText()
    {
        composer->update(QStringLiteral("kept"), false, [this] { ++submits; });
        QTest::keyClicks(composer->textView(), QStringLiteral("xyz"));
        QCOMPARE(composer->textView()->toPlainText(), QStringLiteral("kept"));
    }

    void pastesPlainText()
    {
        auto* mime = new QMimeData;
        mime->setHtml(QStringLiteral("<b>bold</b> <i>text</i>"));
        mime->setText(QStringLiteral("bold text"));
        // The clipboard takes ownership of the mime data, so it is not deleted here.
        QApplication::clipboard()->setMimeData(mime);
        composer->textView()->paste();
        QCOMPARE(bound, QStringLiteral("bold text"));
    }

    void labelsFollowTheLanguage()
    {
        QCOMPARE(composer->textView()->objectName(), QStringLiteral("chat-message"));
        QCOMPARE(composer->textView()->accessibleName(), QStringLiteral("Message"));
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("ru"));
        composer->retranslate();
        QCOMPARE(composer->textView()->accessibleName(), QStringLiteral("Сообщение"));
        QCOMPARE(composer->textView()->placeholderText(), QStringLiteral("Сообщение"));
        // The preference outlives this composer, and other tests compare with the English
        // "Message", so English is put back.
        Preferences::setValue(L10n::preferenceKey, QStringLiteral("en"));
    }
};

QTEST_MAIN(ComposerViewTest)
#include "tst_composerview.moc"
