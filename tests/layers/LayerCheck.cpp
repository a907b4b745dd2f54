/*
 * Checks that a source tree keeps its layers by reading its text, without compiling anything. The
 * constructor gathers two flat lists, the includes of the headers and sources and the links of the
 * CMake files, and the const checks then walk them. Both sides are first reduced to units, paths
 * by unitOf and link names by projectLibrary, so that rank and mayUse judge them by one rule. Some
 * checks still ask the disk whether a header exists, so the tree must stay in place until the last
 * check has run.
 */
#include "LayerCheck.h"

#include <functional>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

const QString uiUnit = QStringLiteral("ui");
const QString viewSuffix = QStringLiteral("/view");
// The window module that every view builds into, and the web module that
// the web views build into: both sit with the top view.
const QString windowModule = QStringLiteral("gui");
const QString webModule = QStringLiteral("web");
const QString topView = QStringLiteral("app/view");

// The Qt modules that draw: headers and libraries core code must not name.
const QStringList guiModules{QStringLiteral("QtWidgets"),
                             QStringLiteral("QtGui"),
                             QStringLiteral("QtSvg"),
                             QStringLiteral("QtSvgWidgets"),
                             QStringLiteral("QtWebEngineWidgets"),
                             QStringLiteral("QtWebEngineCore")};

// "session/view/WorkspaceView.h" -> "session/view"; "ui/Hairline.h" -> "ui".
QString unitOf(const QString& path)
{
    // Works on paths without an extension too, as includeCircles passes them. A file directly
    // under the root yields its own name, which matches no area and so ranks -1.
    const QStringList parts = path.split(QLatin1Char('/'));
    if (parts.size() >= 3 && parts[1] == QLatin1String("view"))
        return parts[0] + viewSuffix;
    return parts.first();
}

bool isView(const QString& unit)
{
    return unit == uiUnit || unit.endsWith(viewSuffix);
}

// The area whose layer a unit shares: a view's own area; ui's is foundation.
QString areaOf(const QString& unit)
{
    // Sharing foundation's rank lets ui use foundation, and lets the views of every area above
    // foundation use ui.
    if (unit == uiUnit)
        return QStringLiteral("foundation");
    return unit.endsWith(viewSuffix) ? unit.chopped(viewSuffix.size()) : unit;
}

// "Quillmark::session" or "quillmark-session" -> "session"; the window
// module -> the top view; anything else -> empty.
QString projectLibrary(const QString& name)
{
    // The rest of the name is not compared with the areas here: "quillmark-foo" gives "foo", which
    // rank later turns into -1 if no such area is listed.
    for (const QString& prefix : {QStringLiteral("Quillmark::"), QStringLiteral("quillmark-")}) {
        if (name.startsWith(prefix)) {
            const QString unit = name.mid(prefix.size());
            return unit == windowModule || unit == webModule ? topView : unit;
        }
    }
    return {};
}

bool isGuiLibrary(const QString& name)
{
    // The prefix is five characters long, so "Qt6::Widgets" becomes "QtWidgets", the same spelling
    // as the module's include folder.
    return name.startsWith(QLatin1String("Qt6::")) && guiModules.contains(QStringLiteral("Qt") + name.mid(5));
}

// The path without its extension: a header and its source are one node.
QString component(const QString& path)
{
    // Without a dot lastIndexOf gives -1, and left(-1) returns the whole path.
    return path.left(path.lastIndexOf(QLatin1Char('.')));
}

// The arguments of a CMake call after `keyword`, up to the next keyword.
QStringList valuesAfter(const QStringList& arguments, const QString& keyword)
{
    static const QStringList keywords{QStringLiteral("SOURCES"), QStringLiteral("LIBS"),
                                      QStringLiteral("AREA")};
    QStringList values;
    bool inside = false;
    // Each keyword turns collecting on or off, so whatever stands before the first one, such as
    // the target's name, is dropped. For "reader AREA agent SOURCES R.cpp" and AREA the result is
    // just "agent".
    for (const QString& each : arguments) {
        if (keywords.contains(each))
            inside = each == keyword;
        else if (inside)
            values.append(each);
    }
    return values;
}

QString readText(const QString& path)
{
    QFile file(path);
    // Ends the whole run: skipping the file would lose its includes and links, and a check could
    // then pass for want of them.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}

} // namespace

LayerCheck::LayerCheck(const QString& root, const QStringList& areas, const QString& qtIncludeDir)
    : m_root(root), m_areas(areas), m_qtIncludeDir(qtIncludeDir)
{
    readSources();
    readBuildFiles();
}

void LayerCheck::readSources()
{
    // Allows blanks around the hash, and captures the opening mark apart from the target, since
    // the two forms are judged differently. Conditional blocks are not evaluated, so an include
    // under #if counts like any other.
    static const QRegularExpression pattern(QStringLiteral("^\\s*#\\s*include\\s*([<\"])([^>\"]+)[>\"]"));
    QDirIterator it(m_root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        m_files.append(QDir(m_root).relativeFilePath(it.next()));
    // Sorted, so that each finding names the same first include every time.
    m_files.sort();
    for (const QString& relative : std::as_const(m_files)) {
        const QStringList lines = readText(m_root + '/' + relative).split(QLatin1Char('\n'));
        for (int number = 0; number < lines.size(); ++number) {
            if (const auto match = pattern.match(lines[number]); match.hasMatch())
                m_includes.append(
                    {relative, number + 1, match.captured(2), match.captured(1) == QLatin1String("<")});
        }
    }
}

void LayerCheck::readBuildFiles()
{
    // Comments go before calls are matched, so that a call in a comment is not counted and a
    // bracket in one does not end the argument list early.
    static const QRegularExpression comment(QStringLiteral("#[^\n]*"));
    static const QRegularExpression call(QStringLiteral(
        "\\b(quillmark_area|quillmark_module|quillmark_views|target_link_libraries)\\s*\\(([^)]*)\\)"));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    static const QStringList scopes{QStringLiteral("PUBLIC"), QStringLiteral("PRIVATE"),
                                    QStringLiteral("INTERFACE")};
    QDirIterator it(m_root, {QStringLiteral("CMakeLists.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(m_root).relativeFilePath(path);
        const QString folder = QFileInfo(relative).path();
        const QString text = readText(path).remove(comment);
        for (auto calls = call.globalMatch(text); calls.hasNext();) {
            const auto each = calls.next();
            const QStringList arguments = each.captured(2).split(space, Qt::SkipEmptyParts);
            if (arguments.isEmpty())
                continue;
            const QString function = each.captured(1);
            QString unit;
            QStringList libraries;
            if (function == QLatin1String("quillmark_area")) {
                unit = arguments.first();
                libraries = valuesAfter(arguments, QStringLiteral("LIBS"));
            } else if (function == QLatin1String("quillmark_module")) {
                // A module is a part of its area, under the area's rules.
                unit = valuesAfter(arguments, QStringLiteral("AREA")).value(0);
                libraries = valuesAfter(arguments, QStringLiteral("LIBS"));
            } else if (function == QLatin1String("quillmark_views")) {
                // The call does not name its unit, so the folder of the CMake file supplies it:
                // "session/CMakeLists.txt" stands for "session/view".
                unit = folder == uiUnit ? uiUnit : folder + viewSuffix;
                libraries = valuesAfter(arguments, QStringLiteral("LIBS"));
                for (const QString& library : libraries) {
                    // Only project libraries are kept for viewLinks; Qt and other outside ones
                    // still reach m_links below.
                    if (const QString to = projectLibrary(library); !to.isEmpty())
                        m_viewLibraries[unit].insert(to);
                }
            } else {
                // Only libraries of the project; its executables link what they like.
                unit = projectLibrary(arguments.first());
                if (unit.isEmpty())
                    continue;
                // The web module is the window module's own part, mapped late.
                const bool web = arguments.first().endsWith(QLatin1Char('-') + webModule);
                for (const QString& library : arguments.mid(1)) {
                    // Both names map to the top view, so without this exception upwardLinks would
                    // report the web library for linking a view.
                    const bool window = projectLibrary(library) == topView;
                    if (!scopes.contains(library) && !(web && window))
                        libraries.append(library);
                }
            }
            for (const QString& library : libraries)
                m_links.append({relative, unit, library});
        }
    }
}

// The position in the area list, lowest first, or -1 for a unit that belongs to no layer. A view's
// folder must sit directly in its area, so "a/b/view" gets -1.
int LayerCheck::rank(const QString& unit) const
{
    if (isView(unit) && unit != uiUnit && unit.count(QLatin1Char('/')) != 1)
        return -1;
    return m_areas.indexOf(areaOf(unit));
}

// The one rule behind both includes and links. A unit without a layer may neither use nor be used,
// not even by itself, which is why the ranks are tested before equality.
bool LayerCheck::mayUse(const QString& from, const QString& to) const
{
    if (rank(from) < 0 || rank(to) < 0)
        return false;
    if (from == to)
        return true;
    // Core code needs a strictly lower rank, as two different core units never share one, and is
    // refused every view, even that of its own area.
    if (!isView(from))
        return !isView(to) && rank(to) < rank(from);
    // A view may use core code of equal rank, which is its own area, but other views only from
    // strictly below. With session at 3, session/view may use session (3) and ui (0), but not
    // screens/view (4).
    return isView(to) ? rank(to) < rank(from) : rank(to) <= rank(from);
}

// A quoted name with a folder counts as the project's even if no such file exists, so a wrong path
// is still judged. An angled one needs a known first folder or a file under the root, which keeps
// out names like <QtGui/QColor>. Names without a folder are left out in both forms.
bool LayerCheck::isProjectHeader(const Include& include) const
{
    if (!include.angled)
        return include.target.contains(QLatin1Char('/'));
    const QString first = include.target.section(QLatin1Char('/'), 0, 0);
    return include.target.contains(QLatin1Char('/')) &&
           (first == uiUnit || m_areas.contains(first) || QFileInfo::exists(m_root + '/' + include.target));
}

// Everything reachable from the given libraries through recorded links, themselves included. A
// unit is queued only when first reached, so the walk ends even if links form a loop. From
// session, which links agent and workspace, it also reaches the foundation that those two link.
QSet<QString> LayerCheck::linkClosure(const QSet<QString>& libraries) const
{
    QSet<QString> reached = libraries;
    QStringList pending(libraries.begin(), libraries.end());
    while (!pending.isEmpty()) {
        const QString unit = pending.takeLast();
        for (const Link& link : m_links) {
            const QString to = projectLibrary(link.library);
            if (link.unit == unit && !to.isEmpty() && !reached.contains(to)) {
                reached.insert(to);
                pending.append(to);
            }
        }
    }
    return reached;
}

QStringList LayerCheck::unknownUnits() const
{
    QStringList wrong;
    for (const QString& file : m_files) {
        if (rank(unitOf(file)) < 0)
            wrong.append(file + QStringLiteral(" belongs to no layer"));
    }
    return wrong;
}

QStringList LayerCheck::upwardIncludes() const
{
    QStringList wrong;
    for (const Include& include : m_includes) {
        const QString from = unitOf(include.file);
        // Files without a layer are skipped because unknownUnits already names them. A target
        // without a layer is reported, since mayUse refuses it.
        if (!isProjectHeader(include) || rank(from) < 0 || mayUse(from, unitOf(include.target)))
            continue;
        const QString written = include.angled ? '<' + include.target + '>' : '"' + include.target + '"';
        wrong.append(QStringLiteral("%1:%2 includes %3").arg(include.file).arg(include.line).arg(written));
    }
    return wrong;
}

QStringList LayerCheck::widgetIncludes() const
{
    QStringList wrong;
    for (const Include& include : m_includes) {
        // Views may draw, so only core files go on. Project headers are left to upwardIncludes.
        if (!include.angled || isView(unitOf(include.file)) || isProjectHeader(include))
            continue;
        const QString& name = include.target;
        bool widget = false;
        if (name.contains(QLatin1Char('/'))) {
            widget = guiModules.contains(name.section(QLatin1Char('/'), 0, 0));
        } else {
            // A bare name such as <QPushButton> does not tell its module, so it is looked up in
            // the include folder of each drawing module. <QString> lies in none of them and
            // passes.
            for (const QString& module : guiModules)
                widget = widget || QFileInfo::exists(m_qtIncludeDir + '/' + module + '/' + name);
        }
        if (widget)
            wrong.append(QStringLiteral("%1:%2 includes <%3>").arg(include.file).arg(include.line).arg(name));
    }
    return wrong;
}

QStringList LayerCheck::upwardLinks() const
{
    QStringList wrong;
    for (const Link& link : m_links) {
        const QString to = projectLibrary(link.library);
        // An outside library is wrong only if it draws and core code links it. For a project
        // library, linking a view or the unit itself is refused on top of mayUse, which would
        // allow a unit to use itself and a view to use lower views.
        const bool upward = to.isEmpty() ? isGuiLibrary(link.library) && !isView(link.unit)
                                         : isView(to) || to == link.unit || !mayUse(link.unit, to);
        if (upward)
            wrong.append(QStringLiteral("%1: %2 links %3").arg(link.file, link.unit, link.library));
    }
    return wrong;
}

QStringList LayerCheck::viewLinks() const
{
    // The core areas each view includes, with the first include of each.
    QHash<QString, QHash<QString, QString>> used;
    // Starts with the views that declare libraries, so that one which includes nothing still has
    // its unused links reported; the loop adds those that include but declare nothing.
    QSet<QString> views(m_viewLibraries.keyBegin(), m_viewLibraries.keyEnd());
    for (const Include& include : m_includes) {
        const QString from = unitOf(include.file);
        const QString to = unitOf(include.target);
        if (!isView(from) || !isProjectHeader(include))
            continue;
        views.insert(from);
        // m_includes follows the sorted file list, so the first place found is the same on each
        // run.
        if (!isView(to) && !used[from].contains(to))
            used[from].insert(to, QStringLiteral("%1:%2").arg(include.file).arg(include.line));
    }
    QStringList sorted(views.begin(), views.end());
    sorted.sort();
    QStringList wrong;
    for (const QString& view : sorted) {
        const QSet<QString> declared = m_viewLibraries.value(view);
        const QSet<QString> linked = linkClosure(declared);
        QStringList areas = used.value(view).keys();
        areas.sort();
        for (const QString& area : areas) {
            // Includes are held against the closure, so an area reached through another one is
            // enough: a view that links session may include agent.
            if (!linked.contains(area))
                wrong.append(QStringLiteral("%1 includes %2 (%3) but links nothing that has it")
                                 .arg(view, area, used[view][area]));
        }
        QStringList named(declared.begin(), declared.end());
        named.sort();
        for (const QString& area : named) {
            // Declared names are held against direct includes, not the closure: naming an area
            // that the view itself never includes is a finding, even if other links bring it in.
            if (!used.value(view).contains(area))
                wrong.append(QStringLiteral("%1 links %2 but includes none of it").arg(view, area));
        }
    }
    return wrong;
}

QStringList LayerCheck::includeCircles() const
{
    QHash<QString, QSet<QString>> edges;
    for (const Include& include : m_includes) {
        const QString from = component(include.file);
        const QString to = component(include.target);
        // A circle through two units always holds an upward include, which
        // is reported as such; within one unit nothing else would see it.
        if (isProjectHeader(include) && from != to && unitOf(from) == unitOf(to))
            edges[from].insert(to);
    }
    // Tarjan's strongly connected components over the header/source pairs.
    QHash<QString, int> index;
    QHash<QString, int> low;
    int visited = 0;
    QStringList stack;
    QSet<QString> onStack;
    QStringList wrong;
    // A std::function held by reference, so that the lambda can call itself. index is the order of
    // the first visit, and low the smallest index known to be reachable on the stack. If W (0)
    // includes Z (1) and Z includes W, low of Z falls to 0, so Z stays on the stack until W closes
    // the group.
    std::function<void(const QString&)> visit = [&](const QString& node) {
        index[node] = visited;
        low[node] = visited++;
        stack.append(node);
        onStack.insert(node);
        for (const QString& next : edges.value(node)) {
            if (!index.contains(next)) {
                visit(next);
                low[node] = std::min(low[node], low[next]);
            } else if (onStack.contains(next)) {
                low[node] = std::min(low[node], index[next]);
            }
        }
        // Only the first visited node of a group keeps low equal to index; the others return and
        // wait on the stack for it to take them off.
        if (low[node] != index[node])
            return;
        QStringList members;
        QString member;
        do {
            member = stack.takeLast();
            onStack.remove(member);
            members.append(member);
        } while (member != node);
        if (members.size() > 1) {
            members.sort();
            wrong.append(QStringLiteral("include circle: ") + members.join(QStringLiteral(" ↔ ")));
        }
    };
    // Nodes without outgoing edges are not keys here, but they cannot be part of a circle. Sorting
    // fixes the order, which a hash does not.
    QStringList nodes = edges.keys();
    nodes.sort();
    for (const QString& node : nodes) {
        if (!index.contains(node))
            visit(node);
    }
    wrong.sort();
    return wrong;
}

QStringList LayerCheck::all() const
{
    // The order is part of the result: the tests compare the whole list, with include findings
    // ahead of those from viewLinks.
    return unknownUnits() + upwardIncludes() + widgetIncludes() + upwardLinks() + viewLinks() +
           includeCircles();
}
