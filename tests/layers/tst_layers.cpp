// The include graph and the libraries of src/ follow one order of layers
// (LayerCheck.h). Checked on the sources themselves, so an edge that runs
// the wrong way fails here before it can turn into a link cycle.
#include "LayerCheck.h"
#include "TestSupport.h"

#include <QtTest>

namespace {

// Lowest first.
const QStringList areas{
    QStringLiteral("foundation"),  QStringLiteral("connect"),    QStringLiteral("agent"),
    QStringLiteral("artifacts"),   QStringLiteral("connectors"), QStringLiteral("workspace"),
    QStringLiteral("setup"),       QStringLiteral("session"),    QStringLiteral("atlassian"),
    QStringLiteral("publication"), QStringLiteral("screens"),    QStringLiteral("app"),
};

const LayerCheck& tree()
{
    static const LayerCheck check(TestSupport::sourceDir() + QStringLiteral("/src"), areas,
                                  QStringLiteral(QT_INCLUDE_DIR));
    return check;
}

void verifyNone(const QStringList& wrong)
{
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
}

} // namespace

class LayersTest : public QObject
{
    Q_OBJECT

private slots:
    void everyUnitHasALayer() { verifyNone(tree().unknownUnits()); }
    void includesRunDownward() { verifyNone(tree().upwardIncludes()); }
    void coreNamesNoWidget() { verifyNone(tree().widgetIncludes()); }
    void librariesLinkDownward() { verifyNone(tree().upwardLinks()); }
    void viewsLinkWhatTheyInclude() { verifyNone(tree().viewLinks()); }
    void noIncludeCircle() { verifyNone(tree().includeCircles()); }
};

QTEST_GUILESS_MAIN(LayersTest)
#include "tst_layers.moc"
