/*
 * Checks three text helpers: the reader that turns XML storage markup into plain text, the SHA-256
 * hex digest and the identifier check. A slot ending in _data fills a table, and Qt Test then runs
 * the slot of the same name without that ending once per row. The language preference is set to
 * English before the first test, because a failed read is recognised by its translated message.
 */
#include "artifacts/PublicationIdentifiers.h"
#include "artifacts/StorageText.h"
#include "foundation/AppIssue.h"
#include "foundation/L10n.h"
#include "foundation/Preferences.h"

#include <QCryptographicHash>
#include <QTest>

class StorageTextTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { Preferences::setValue(L10n::preferenceKey, QStringLiteral("en")); }

    void read_data()
    {
        QTest::addColumn<QString>("storage");
        QTest::addColumn<QString>("expected"); // "!" for the parse failure
        QTest::newRow("nbsp and paragraphs") << "<p>Hello&nbsp;world</p><p>Next</p>"
                                             << "Hello world Next";
        // A block end puts a space between words and an inline tag does not: the heading and the
        // paragraph are separated, while "b" from strong joins the "c" after it.
        QTest::newRow("inline elements join") << "<h1>Title</h1><p>a <strong>b</strong>c</p>"
                                              << "Title a bc";
        QTest::newRow("table") << "<table><tbody><tr><th><p>A</p></th></tr></tbody></table>"
                               << "A";
        // XML predefines no mdash entity, so the name fails although &nbsp; is accepted; the raw
        // character and &#8212; in the next rows pass.
        QTest::newRow("named mdash fails") << "<p>a &mdash; b</p>"
                                           << "!";
        QTest::newRow("raw mdash") << QString("<p>a \u2014 b</p>") << QString("a \u2014 b");
        QTest::newRow("numeric mdash") << "<p>a &#8212; b</p>" << QString("a \u2014 b");
        QTest::newRow("xml entities") << "<p>&lt;x&gt; &amp; &quot;y&quot;</p>"
                                      << "<x> & \"y\"";
        // The CDATA body leaves nothing behind, not even a second space between the two
        // paragraphs.
        QTest::newRow("cdata ignored") << "<p>before</p><ac:structured-macro "
                                          "ac:name=\"code\"><ac:plain-text-body><![CDATA[secret code]]>"
                                          "</ac:plain-text-body></ac:structured-macro><p>after</p>"
                                       << "before after";
        QTest::newRow("anchor marker kept, attributes dropped")
            << "<p>Body</p><ac:structured-macro ac:name=\"anchor\"><ac:parameter ac:name=\"\">quillmark-"
               "0123</ac:parameter></ac:structured-macro>"
            << "Body quillmark-0123";
        // Neither prefix is declared in the input, and the reader still has to accept the
        // elements.
        QTest::newRow("prefixes beyond ac and ri")
            << "<p><at:var at:name=\"x\">value</at:var></p><foo:p>b</foo:p>"
            << "value b";
        QTest::newRow("br separates") << "<p>one<br/>two</p>"
                                      << "one two";
        // A comment or an instruction is no word boundary, so the letters around it join.
        QTest::newRow("comments and instructions ignored") << "<p>a<!-- note --><?pi x?>b</p>"
                                                           << "ab";
        QTest::newRow("line breaks and tabs collapse") << "<p>\n  a\t\tb \n</p>\n"
                                                       << "a b";
        QTest::newRow("unclosed element fails") << "<p>open"
                                                << "!";
        // The document type is refused outright, so the entity it declares does not reach the
        // text.
        QTest::newRow("doctype inside fails") << "<!DOCTYPE x [<!ENTITY e \"boom\">]><p>&e;</p>"
                                              << "!";
        QTest::newRow("empty") << ""
                               << "";
    }
    void read()
    {
        QFETCH(QString, storage);
        QFETCH(QString, expected);
        try {
            // If a row expecting "!" does not throw, the returned text is compared with "!" here
            // and the row fails.
            QCOMPARE(StorageText::read(storage), expected);
        } catch (const AppIssue& failure) {
            // An unexpected failure ends here with the row's real text, which differs from "!".
            QCOMPARE(expected, QString("!"));
            QCOMPARE(failure.message(), QString("Unable to verify the content returned by Confluence."));
        }
    }

    void digestHexOfKnownTexts()
    {
        QCOMPARE(digestHex(""), QString("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
        QCOMPARE(digestHex("abc"),
                 QString("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
        // The two bytes are the UTF-8 form of the letter, which pins the encoding that is hashed.
        QCOMPARE(
            digestHex(QString::fromUtf8("я")),
            QString::fromLatin1(QCryptographicHash::hash("\xD1\x8F", QCryptographicHash::Sha256).toHex()));
    }

    void validID_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("key") << "QM" << true;
        QTest::newRow("mixed") << "Ab_9-x" << true;
        QTest::newRow("128 letters") << QString(128, 'a') << true;
        QTest::newRow("129 letters") << QString(129, 'a') << false;
        QTest::newRow("empty") << "" << false;
        // Letters outside ASCII are refused just like separators.
        for (const char* bad : {"a b", "a.b", "a/b", "a:b", "a~b", "ключ", "a\u00e9"})
            QTest::newRow(bad) << QString::fromUtf8(bad) << false;
    }
    void validID()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        // The leading colons reach the free function; the bare name would mean this slot, which
        // takes no arguments.
        QCOMPARE(::validID(text), valid);
    }
};

QTEST_GUILESS_MAIN(StorageTextTest)
#include "tst_storagetext.moc"
