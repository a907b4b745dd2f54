#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// The layering rules of a source tree, read from its files: its headers and
// sources (*.h, *.cpp) and the CMakeLists.txt files that make its libraries.
//
// A unit is an area folder, the view/ folder of an area, or ui (the views'
// shared widgets, which sit on foundation alone). Areas are given lowest
// first. A core area may use the areas below it; a view may use its own
// area, what that area may use, the views of lower areas and ui. Core code
// never names a widget header nor links a GUI library, and no group of
// views includes itself round in a circle.
//
// Each check returns one line per fault, empty when the tree keeps the rule.
class LayerCheck
{
public:
    LayerCheck(const QString& root, const QStringList& areas, const QString& qtIncludeDir);

    // Files that belong to no unit.
    QStringList unknownUnits() const;
    // Includes, in quotes or angle brackets, of a project header that the
    // including unit may not use.
    QStringList upwardIncludes() const;
    // Core files that name a header of a Qt GUI module.
    QStringList widgetIncludes() const;
    // Links of a project library (quillmark_area, quillmark_views or any
    // target_link_libraries) to a library its unit may not use, or of core
    // code to a GUI module.
    QStringList upwardLinks() const;
    // A view's declared links against its includes: every area it includes
    // is linked by what it names, and every area it names is included.
    QStringList viewLinks() const;
    // Groups of header and source pairs that include each other round.
    QStringList includeCircles() const;

    QStringList all() const;

private:
    struct Include
    {
        QString file;
        int line;
        QString target;
        bool angled;
    };
    struct Link
    {
        QString file;
        QString unit;
        QString library;
    };

    void readSources();
    void readBuildFiles();
    bool isProjectHeader(const Include& include) const;
    bool mayUse(const QString& from, const QString& to) const;
    int rank(const QString& unit) const;
    QSet<QString> linkClosure(const QSet<QString>& libraries) const;

    QString m_root;
    QStringList m_areas;
    QString m_qtIncludeDir;
    QStringList m_files;
    QList<Include> m_includes;
    QList<Link> m_links;
    // What each view unit names in its quillmark_views lists.
    QHash<QString, QSet<QString>> m_viewLibraries;
};
