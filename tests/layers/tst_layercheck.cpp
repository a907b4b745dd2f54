// The layering check itself, on a small tree that keeps every rule until a
// row breaks one: each kind of upward dependency is found, and only it.
#include "LayerCheck.h"
#include "TestSupport.h"

#include <QHash>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Files = QHash<QString, QString>;

// Lowest first, so the ranks run from foundation at 0 to screens at 4. The area app is absent, so
// the top view has no layer in these tests.
const QStringList areas{QStringLiteral("foundation"), QStringLiteral("agent"), QStringLiteral("workspace"),
                        QStringLiteral("session"), QStringLiteral("screens")};

// foundation <- agent <- session -> workspace; screens on session; a view
// for session and screens; ui on foundation.
Files cleanTree()
{
    // Rows replace whole files, so some lines here matter to other checks. V.cpp holds the only
    // include of foundation in session/view, which declares that link; a row that dropped it would
    // gain a second finding from viewLinks.
    return {
        {"foundation/CMakeLists.txt", "quillmark_area(foundation SOURCES F.cpp LIBS Qt6::Core)\n"},
        {"foundation/F.h", "#pragma once\n#include <QString>\n"},
        {"foundation/F.cpp", "#include \"foundation/F.h\"\n"},
        {"agent/CMakeLists.txt", "quillmark_area(agent\n  SOURCES A.cpp\n  LIBS Quillmark::foundation)\n"
                                 "quillmark_module(reader AREA agent SOURCES R.cpp LIBS Qt6::Core)\n"},
        {"agent/A.h", "#pragma once\n#include \"foundation/F.h\"\n"},
        {"agent/A.cpp", "#include \"agent/A.h\"\n#include <foundation/F.h>\n"},
        {"workspace/CMakeLists.txt", "quillmark_area(workspace SOURCES W.cpp LIBS Quillmark::foundation)\n"},
        {"workspace/W.h", "#pragma once\n#include \"foundation/F.h\"\n"},
        {"session/CMakeLists.txt",
         "# The chats.\nquillmark_area(session SOURCES S.cpp LIBS Quillmark::agent Quillmark::workspace)\n"
         "target_link_libraries(quillmark-session PRIVATE Qt6::Concurrent)\n"
         "quillmark_views(SOURCES view/V.cpp LIBS Quillmark::session Quillmark::foundation)\n"},
        {"session/S.h", "#pragma once\n#include \"agent/A.h\"\n#include \"workspace/W.h\"\n"},
        {"session/S.cpp", "#include \"session/S.h\"\n"},
        {"session/view/V.h",
         "#pragma once\n#include \"session/S.h\"\n#include \"ui/U.h\"\n#include <QWidget>\n"},
        {"session/view/V.cpp", "#include \"session/view/V.h\"\n#include \"foundation/F.h\"\n"},
        {"screens/CMakeLists.txt", "quillmark_area(screens SOURCES M.cpp LIBS Quillmark::session)\n"
                                   "quillmark_views(SOURCES view/X.cpp LIBS Quillmark::screens)\n"},
        {"screens/M.h", "#pragma once\n#include \"session/S.h\"\n"},
        {"screens/view/X.h", "#pragma once\n#include \"screens/M.h\"\n"},
        {"screens/view/X.cpp", "#include \"screens/view/X.h\"\n#include \"session/view/V.h\"\n"},
        {"screens/view/Y.h", "#pragma once\n#include \"ui/U.h\"\n"},
        {"screens/view/Y.cpp", "#include \"screens/view/Y.h\"\n"},
        {"ui/CMakeLists.txt", "quillmark_views(SOURCES U.cpp LIBS Quillmark::foundation Qt6::Widgets)\n"},
        {"ui/U.h", "#pragma once\n#include \"foundation/F.h\"\n#include <QLabel>\n"},
    };
}

// Lays the changes over the clean tree, where an entry with a known path replaces that file
// entirely and a new path adds one, then returns all findings.
QStringList check(const Files& changes)
{
    Files files = cleanTree();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        files.insert(it.key(), it.value());
    // Lives until the return value is built. The checks look for headers under this root, so the
    // folder must not vanish before all() has finished.
    QTemporaryDir root;
    for (auto it = files.begin(); it != files.end(); ++it)
        TestSupport::writeFile(root.path() + '/' + it.key(), it.value().toUtf8());
    return LayerCheck(root.path(), areas, QStringLiteral(QT_INCLUDE_DIR)).all();
}

} // namespace

// Each row is one small change to the clean tree together with the exact findings it must cause,
// so a missing, extra or reordered line fails it.
class LayerCheckTest : public QObject
{
    Q_OBJECT

private slots:
    // The base for the rows below: a finding here would turn up in their results as well.
    void cleanTreeKeepsEveryRule() { QCOMPARE(check({}), QStringList{}); }

    // Qt Test runs this first to fill the table for the function of the same name without _data.
    // The column names must match those fetched there.
    void eachUpwardDependencyIsFound_data()
    {
        QTest::addColumn<Files>("changes");
        QTest::addColumn<QStringList>("found");
        // Agent has rank 1 and session 3. As S.h includes A.h, this also closes a circle, but one
        // across two units, which includeCircles leaves to the upward include.
        QTest::newRow("quoted include of a higher area")
            << Files{{"agent/A.cpp", "#include \"agent/A.h\"\n#include \"session/S.h\"\n"}}
            << QStringList{"agent/A.cpp:2 includes \"session/S.h\""};
        // Also covers blanks between the hash and the word include. The angled name counts as the
        // project's because session is a listed area.
        QTest::newRow("angle-bracket include of a higher area")
            << Files{{"agent/A.cpp", "#include \"agent/A.h\"\n#  include <session/S.h>\n"}}
            << QStringList{"agent/A.cpp:2 includes <session/S.h>"};
        // Both units have rank 3; the include is refused because core code may use no view at all.
        QTest::newRow("core includes a view")
            << Files{{"session/S.cpp", "#include \"session/S.h\"\n#include \"session/view/V.h\"\n"}}
            << QStringList{"session/S.cpp:2 includes \"session/view/V.h\""};
        // Has no folder to go by, so this row needs QT_INCLUDE_DIR to point at headers that hold
        // QtWidgets/QPushButton.
        QTest::newRow("core includes a widget header")
            << Files{{"session/S.cpp", "#include \"session/S.h\"\n#include <QPushButton>\n"}}
            << QStringList{"session/S.cpp:2 includes <QPushButton>"};
        // Caught by the folder name alone, without a lookup in the Qt headers.
        QTest::newRow("core includes a GUI module by its folder")
            << Files{{"agent/A.cpp", "#include \"agent/A.h\"\n#include <QtGui/QColor>\n"}}
            << QStringList{"agent/A.cpp:2 includes <QtGui/QColor>"};
        // Two findings from one line: agent ranks above ui's 0, and ui's only project link,
        // foundation, does not lead to agent.
        QTest::newRow("ui includes an area")
            << Files{{"ui/U.cpp", "#include \"ui/U.h\"\n#include \"agent/A.h\"\n"}}
            << QStringList{"ui/U.cpp:2 includes \"agent/A.h\"",
                           "ui includes agent (ui/U.cpp:2) but links nothing that has it"};
        // The foundation include is kept so that the declared link to it stays used. Screens is
        // neither below session nor reached by the view's links, hence two findings.
        QTest::newRow("view includes an area above its own")
            << Files{{"session/view/V.cpp",
                      "#include \"session/view/V.h\"\n#include \"foundation/F.h\"\n#include <screens/M.h>\n"}}
            << QStringList{
                   "session/view/V.cpp:3 includes <screens/M.h>",
                   "session/view includes screens (session/view/V.cpp:3) but links nothing that has it"};
        // One finding only, as viewLinks compares core areas and passes over included views.
        QTest::newRow("view includes a higher view")
            << Files{{"session/view/V.cpp", "#include \"session/view/V.h\"\n#include "
                                            "\"foundation/F.h\"\n#include \"screens/view/Y.h\"\n"}}
            << QStringList{"session/view/V.cpp:3 includes \"screens/view/Y.h\""};
        // Agent and session now link each other, so this row also shows that linkClosure ends on a
        // loop.
        QTest::newRow("area links a higher area")
            << Files{{"agent/CMakeLists.txt", "quillmark_area(agent SOURCES A.cpp LIBS Quillmark::foundation "
                                              "Quillmark::session)\n"}}
            << QStringList{"agent/CMakeLists.txt: agent links Quillmark::session"};
        // The finding names agent, not reader, because a module is recorded under the area given
        // after AREA.
        QTest::newRow("module links a higher area")
            << Files{{"agent/CMakeLists.txt",
                      "quillmark_area(agent SOURCES A.cpp LIBS Quillmark::foundation)\n"
                      "quillmark_module(reader AREA agent SOURCES R.cpp LIBS "
                      "Quillmark::session)\n"}}
            << QStringList{"agent/CMakeLists.txt: agent links Quillmark::session"};
        // Covers the dashed spelling of a library and the skipping of PRIVATE; Qt6::Concurrent in
        // the same call is no drawing module and stays unreported.
        QTest::newRow("target_link_libraries links a higher area")
            << Files{{"session/CMakeLists.txt",
                      "quillmark_area(session SOURCES S.cpp LIBS Quillmark::agent Quillmark::workspace)\n"
                      "target_link_libraries(quillmark-session PRIVATE Qt6::Concurrent quillmark-screens)\n"
                      "quillmark_views(SOURCES view/V.cpp LIBS Quillmark::session Quillmark::foundation)\n"}}
            << QStringList{"session/CMakeLists.txt: session links quillmark-screens"};
        // The target is spelled with the Quillmark:: prefix here, and the window module maps to
        // the top view, which no library may link.
        QTest::newRow("area links the window module")
            << Files{{"foundation/CMakeLists.txt",
                      "quillmark_area(foundation SOURCES F.cpp LIBS Qt6::Core)\n"
                      "target_link_libraries(Quillmark::foundation PUBLIC quillmark-gui)\n"}}
            << QStringList{"foundation/CMakeLists.txt: foundation links quillmark-gui"};
        // Not a project library, so it is judged by the list of drawing modules instead of by
        // rank.
        QTest::newRow("area links a GUI module")
            << Files{{"agent/CMakeLists.txt",
                      "quillmark_area(agent SOURCES A.cpp LIBS Quillmark::foundation)\n"
                      "target_link_libraries(quillmark-agent PUBLIC Qt6::Widgets)\n"}}
            << QStringList{"agent/CMakeLists.txt: agent links Qt6::Widgets"};
        // Breaks two rules at once: screens ranks above session/view, and the view includes
        // nothing from it.
        QTest::newRow("view links an area above its own")
            << Files{{"session/CMakeLists.txt",
                      "quillmark_area(session SOURCES S.cpp LIBS Quillmark::agent Quillmark::workspace)\n"
                      "quillmark_views(SOURCES view/V.cpp LIBS Quillmark::session Quillmark::foundation "
                      "Quillmark::screens)\n"}}
            << QStringList{"session/CMakeLists.txt: session/view links Quillmark::screens",
                           "session/view links screens but includes none of it"};
        // The same pair of findings for ui, whose unit is the folder itself without a view suffix.
        QTest::newRow("ui links an area")
            << Files{{"ui/CMakeLists.txt", "quillmark_views(SOURCES U.cpp LIBS Quillmark::foundation "
                                           "Quillmark::agent Qt6::Widgets)\n"}}
            << QStringList{"ui/CMakeLists.txt: ui links Quillmark::agent",
                           "ui links agent but includes none of it"};
        // Only session is reported: the view includes agent and workspace through S.h alone, and
        // indirect includes are not counted. V.h:2 is the first direct one.
        QTest::newRow("view includes an area its links lack")
            << Files{{"session/CMakeLists.txt",
                      "quillmark_area(session SOURCES S.cpp LIBS Quillmark::agent Quillmark::workspace)\n"
                      "quillmark_views(SOURCES view/V.cpp LIBS Quillmark::foundation)\n"}}
            << QStringList{
                   "session/view includes session (session/view/V.h:2) but links nothing that has it"};
        // Workspace is allowed and already reached through session, so the sole fault is naming it
        // without a direct include.
        QTest::newRow("view names a link it never includes")
            << Files{{"session/CMakeLists.txt",
                      "quillmark_area(session SOURCES S.cpp LIBS Quillmark::agent Quillmark::workspace)\n"
                      "quillmark_views(SOURCES view/V.cpp LIBS Quillmark::session Quillmark::foundation "
                      "Quillmark::workspace)\n"}}
            << QStringList{"session/view links workspace but includes none of it"};
        // Neither header includes the other; the circle appears only because each source shares a
        // node with its header.
        QTest::newRow("include circle between two views")
            << Files{{"screens/view/X.cpp", "#include \"screens/view/X.h\"\n#include \"screens/view/Y.h\"\n"},
                     {"screens/view/Y.cpp", "#include \"screens/view/Y.h\"\n#include \"screens/view/X.h\"\n"}}
            << QStringList{"include circle: screens/view/X ↔ screens/view/Y"};
        // Z is new to the tree. One of the two includes is angled, so both forms have to give
        // edges.
        QTest::newRow("include circle in a core area")
            << Files{{"workspace/W.cpp", "#include \"workspace/W.h\"\n#include \"workspace/Z.h\"\n"},
                     {"workspace/Z.h", "#pragma once\n#include \"foundation/F.h\"\n"},
                     {"workspace/Z.cpp", "#include \"workspace/Z.h\"\n#include <workspace/W.h>\n"}}
            << QStringList{"include circle: workspace/W ↔ workspace/Z"};
        // Without includes, the file can be found only by its folder, which is not a listed area.
        QTest::newRow("file outside every layer")
            << Files{{"extra/E.h", "#pragma once\n"}} << QStringList{"extra/E.h belongs to no layer"};
    }
    void eachUpwardDependencyIsFound()
    {
        // The alias Files is needed here: a type with a comma, such as QHash<QString, QString>,
        // would be split into two macro arguments.
        QFETCH(Files, changes);
        QFETCH(QStringList, found);
        QCOMPARE(check(changes), found);
    }
};

// Needs no display, as the checks only read files. The moc file follows because the class with
// Q_OBJECT is defined in this source.
QTEST_GUILESS_MAIN(LayerCheckTest)
#include "tst_layercheck.moc"
