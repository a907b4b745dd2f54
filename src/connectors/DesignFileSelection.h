#pragma once

#include <functional>
#include <optional>
#include <QString>
#include <QUrl>

// What the in-app preview of a chat's design file shows: a private copy of
// an SVG, the source of a Mermaid diagram, or the error of a failed open.
struct DesignFileSelection
{
    struct Diagram
    {
        // The file's name, which also names the sheet that shows it.
        QString id;
        QString source;
        friend bool operator==(const Diagram&, const Diagram&) = default;
    };

    // Path of the SVG copy in a private temporary folder.
    std::optional<QString> preview;
    std::optional<Diagram> diagram;
    std::optional<QString> error;

    // The design file of the chat that `link` names, or none: only a regular
    // svg, fig or mmd file below the chat's deliverables/, reached without a
    // symbolic link and without a hidden component. `document` is the
    // chat-relative path of the document holding the link (may be empty).
    static std::optional<QString> resolve(const QUrl& link, const QString& document, const QString& folder);

    // Resolves again and opens by extension: a Figma file is only revealed,
    // a Mermaid file's source and an SVG copy become what the preview shows.
    // Failures land in `error`.
    void open(const QUrl& link, const QString& folder, const std::function<void(const QString&)>& reveal);
};
