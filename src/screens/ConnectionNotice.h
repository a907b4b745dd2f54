#pragma once

#include <QString>
#include <QUuid>

// The outcome of connecting or disconnecting a service, made by the
// credential sheet and shown as a banner by the connections screen.
enum class FeedbackKind { Connected, Disconnected, Error };

struct ConnectionNotice
{
    // Fresh for every notice: the screen reacts to a new one.
    QUuid id = QUuid::createUuid();
    FeedbackKind kind = FeedbackKind::Connected;
    // Both already in the interface language; the banner translates nothing.
    QString title;
    QString detail;

    // "<title>. <detail>": what assistive technology reads of it.
    QString announcement() const { return title + QStringLiteral(". ") + detail; }
};
