#pragma once

#include "artifacts/PublicationDestinations.h"
#include "artifacts/PublicationItem.h"

#include <QList>
#include <QString>

// The approval digest: a reproducible fingerprint of exactly what would be
// published. Stored digests are compared across runs, so the document's
// bytes never change.
namespace PublicationSnapshot {

// Checks that ids are distinct and that every parent is an epic of the
// package, then hashes the compact document. Throws AppIssue.
QString digest(const QList<PublicationItem>& items, const PublicationDestinations& destinations);

// The exact bytes that digest() hashes, after the same checks.
QByteArray document(const QList<PublicationItem>& items, const PublicationDestinations& destinations);

} // namespace PublicationSnapshot
