#pragma once

#include "setup/SettingsProject.h"

#include <optional>
#include <QByteArray>
#include <QMap>
#include <QString>

// The engine's answer to /api/state: its project, each engine's setup and
// the session token that later POSTs carry.
struct SetupState
{
    // One engine's setup; also the answer of a preview.
    struct Setup
    {
        QString status;
        std::optional<QString> error;
        std::optional<QString> digest;

        static Setup decode(const QByteArray& json);
    };

    std::optional<SettingsProject> project;
    QMap<QString, Setup> setup;
    QString csrf_token;

    // Strict, like every engine record: throws JsonReader::Error.
    static SetupState decode(const QByteArray& json);
};

// One setup file of an engine: its path as the engine names it, its text and
// the engine's digest of it, handed back unchanged when it is saved.
struct SetupFile
{
    QString path;
    QString text;
    QString sha256;

    static SetupFile decode(const QByteArray& json);
};
