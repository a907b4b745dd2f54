#pragma once

#include "artifacts/ArtifactTemplates.h"

#include <QMap>
#include <QString>
#include <set>

// What a request carries to the end of its run and to its follow-up runs: the
// template library as loaded for the request, the deliverables' texts before
// the run, and the documents the request asked to revise.
struct WorkspaceArtifactWrite
{
    ArtifactTemplates templates;
    QMap<QString, QString> previous;
    std::set<QString> revisionPaths;
};
