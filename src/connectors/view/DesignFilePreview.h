#pragma once

#include "connectors/DesignFileSelection.h"

class DesignFileOpener;
class QWidget;

// Shows what a design-file selection holds, over `parent`: the SVG copy
// (drawn off the main thread from nothing but its own content), the Mermaid
// source (selectable), or the error. Closing one clears that part of
// the selection, which must outlive the shown window. The private folder of
// an SVG copy is removed once another copy replaces it, its preview closes
// or `parent` goes.
namespace DesignFilePreview {
void present(DesignFileSelection& selection, QWidget* parent);
// Presents over `parent` whatever `opener` opens, and shows a Figma file it
// names in its folder; the opener must outlive the shown windows.
void follow(DesignFileOpener& opener, QWidget* parent);
// Hands the file's folder to the file manager, never the file to a program.
void revealFolder(const QString& file);
} // namespace DesignFilePreview
