#pragma once

#include <QJsonObject>
#include <QString>

// What a fake designer run writes: a whole design package for the stem its
// prompt names ("{stem}" is filled in by the fake tool), which the real
// exporter turns into a Figma file and an SVG that verify.
namespace DesignPackage {

inline const QString scene = QStringLiteral(
    R"({"title": "Login", "frames": [{"name": "Login", "width": 360, "height": 640, "fill": "#FFFFFF",)"
    R"( "layers": [{"type": "text", "name": "Heading", "x": 24, "y": 32, "width": 200, "height": 32,)"
    R"( "text": "Sign in"}]}]})");
inline const QString brd = QStringLiteral("# Login BRD\n\n## Purpose\n\nSign-in.\n\n## Content\n\nSee the "
                                          "flow and the frames.\n\n## Related pages\n\nNone.\n");
inline const QString flow = QStringLiteral("flowchart TD\n  Login --> Done\n");

// The "files" entry of a fake run; `withScene` false leaves the scene out.
inline QJsonObject files(bool withScene = true, const QString& sceneText = scene)
{
    QJsonObject written{{"deliverables/{stem}-brd.md", brd}, {"deliverables/{stem}-flow.mmd", flow}};
    if (withScene)
        written.insert("deliverables/{stem}.design.json", sceneText);
    return {{"files", written}};
}

} // namespace DesignPackage
