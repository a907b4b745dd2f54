#pragma once

#include <QString>

class QWebEngineLoadingInfo;

// What a main-frame load event means to the embedded views.
namespace LoadOutcome {

enum Kind {
    // Started, or stopped to give way to another navigation.
    ongoing,
    loaded,
    // Failed before the page arrived; a page that arrived with an error
    // status counts as loaded.
    failed,
};

Kind of(const QWebEngineLoadingInfo& info);
// What the user reads of a failed load of an engine page, in the interface
// language; the network layer's own code name follows an unknown failure.
QString failureText(const QWebEngineLoadingInfo& info);

} // namespace LoadOutcome
