// The include graph of src/ follows one order of layers: a file includes
// only its own unit and units below it, core code never includes a widget
// header, and no library links a library above it. Checked on the sources
// themselves, so an edge that runs the wrong way fails here before it can
// turn into a link cycle.
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Lowest first. A unit is an area folder of src/, or the view/ folder of one;
// views build into the window module and sit above every core unit.
const QStringList coreLayers{
    QStringLiteral("foundation"),  QStringLiteral("connect"),    QStringLiteral("agent"),
    QStringLiteral("artifacts"),   QStringLiteral("connectors"), QStringLiteral("workspace"),
    QStringLiteral("setup"),       QStringLiteral("session"),    QStringLiteral("atlassian"),
    QStringLiteral("publication"), QStringLiteral("screens"),    QStringLiteral("app"),
};
const QStringList viewLayers{
    QStringLiteral("ui"),           QStringLiteral("connectors/view"), QStringLiteral("setup/view"),
    QStringLiteral("screens/view"), QStringLiteral("session/view"),    QStringLiteral("app/view"),
};

QStringList layers()
{
    return coreLayers + viewLayers;
}

bool isView(const QString& unit)
{
    return viewLayers.contains(unit);
}

// "session/view/WorkspaceView.h" -> "session/view"; "ui/Hairline.h" -> "ui".
QString unitOf(const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() >= 3 && parts[1] == QLatin1String("view"))
        return parts[0] + QStringLiteral("/view");
    return parts.first();
}

QString srcDir()
{
    return TestSupport::sourceDir() + QStringLiteral("/src");
}

struct Include
{
    QString file;
    int line;
    QString target;
};

QList<Include> includes(const QRegularExpression& pattern)
{
    QList<Include> result;
    QDirIterator it(srcDir(), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("cannot read %s", qPrintable(path));
        int number = 0;
        const QString relative = QDir(srcDir()).relativeFilePath(path);
        while (!file.atEnd()) {
            ++number;
            const QString line = QString::fromUtf8(file.readLine());
            if (const auto match = pattern.match(line); match.hasMatch())
                result.append({relative, number, match.captured(1)});
        }
    }
    return result;
}

// The public headers of Qt's GUI modules, which core code must not name.
bool widgetHeader(const QString& name)
{
    static const QStringList modules{QStringLiteral("QtWidgets"),
                                     QStringLiteral("QtGui"),
                                     QStringLiteral("QtSvg"),
                                     QStringLiteral("QtSvgWidgets"),
                                     QStringLiteral("QtWebEngineWidgets"),
                                     QStringLiteral("QtWebEngineCore")};
    const QString module = name.section(QLatin1Char('/'), 0, 0);
    if (name.contains(QLatin1Char('/')))
        return modules.contains(module);
    for (const QString& each : modules) {
        if (QFileInfo::exists(QStringLiteral(QT_INCLUDE_DIR "/") + each + QLatin1Char('/') + name))
            return true;
    }
    return false;
}

} // namespace

class LayersTest : public QObject
{
    Q_OBJECT

private slots:
    void everyUnitHasALayer()
    {
        QDirIterator it(srcDir(), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        QStringList unknown;
        while (it.hasNext()) {
            const QString relative = QDir(srcDir()).relativeFilePath(it.next());
            if (!layers().contains(unitOf(relative)))
                unknown.append(relative);
        }
        QVERIFY2(unknown.isEmpty(), qPrintable(unknown.join(QLatin1Char('\n'))));
    }

    void includesRunDownward()
    {
        const QStringList order = layers();
        QStringList wrong;
        for (const Include& edge :
             includes(QRegularExpression(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\"")))) {
            if (!edge.target.contains(QLatin1Char('/')))
                continue;
            const QString from = unitOf(edge.file);
            const QString to = unitOf(edge.target);
            const bool allowed =
                from == to || (order.indexOf(to) >= 0 && order.indexOf(to) < order.indexOf(from) &&
                               (isView(from) || !isView(to)));
            if (!allowed)
                wrong.append(
                    QStringLiteral("%1:%2 includes %3").arg(edge.file).arg(edge.line).arg(edge.target));
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }

    void coreNamesNoWidget()
    {
        QStringList wrong;
        for (const Include& edge :
             includes(QRegularExpression(QStringLiteral("^\\s*#\\s*include\\s+<([^>]+)>")))) {
            if (!isView(unitOf(edge.file)) && widgetHeader(edge.target))
                wrong.append(
                    QStringLiteral("%1:%2 includes <%3>").arg(edge.file).arg(edge.line).arg(edge.target));
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }

    // A core library links only libraries below it.
    void librariesLinkDownward()
    {
        const QRegularExpression area(QStringLiteral("quillmark_area\\(([\\w-]+)([^)]*)\\)"));
        const QRegularExpression link(QStringLiteral("Quillmark::([\\w-]+)"));
        QStringList wrong;
        QDirIterator it(srcDir(), {QStringLiteral("CMakeLists.txt")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (auto match = area.globalMatch(text); match.hasNext();) {
                const auto each = match.next();
                const QString from = each.captured(1);
                QVERIFY2(coreLayers.contains(from), qPrintable(from));
                for (auto links = link.globalMatch(each.captured(2)); links.hasNext();) {
                    const QString to = links.next().captured(1);
                    if (coreLayers.indexOf(to) < 0 || coreLayers.indexOf(to) >= coreLayers.indexOf(from))
                        wrong.append(from + QStringLiteral(" links ") + to);
                }
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(LayersTest)
#include "tst_layers.moc"
