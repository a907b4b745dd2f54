#pragma once

#include "setup/SettingsClient.h"
#include "setup/SetupState.h"

#include <optional>
#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

// The project's engine as the settings window knows it: the state it last
// stored, whose token later POSTs carry, and the window's requests, each
// answer decoded. A request throws AppIssue (see SettingsClient) or
// JsonReader::Error for an answer it cannot read. Each request works on a
// copy of the client taken as it is sent, so an answer that arrives after
// the window closed touches nothing of it.
class SettingsEngine
{
public:
    explicit SettingsEngine(QUrl address);

    const std::optional<SetupState>& state() const { return m_state; }
    void store(SetupState state);

    QCoro::Task<SetupState> readState() const;
    QCoro::Task<> init(QJsonObject body) const;
    QCoro::Task<> saveConfig(QJsonObject body) const;
    // The engine's message on the board's connection.
    QCoro::Task<QString> check(QString platform) const;
    // The setup files of one engine, and one of them.
    QCoro::Task<QStringList> files(QString engine) const;
    QCoro::Task<SetupFile> file(QString engine, QString path) const;
    // The setup an engine's preview leaves to approve.
    QCoro::Task<SetupState::Setup> preview(QString engine) const;
    QCoro::Task<> approve(QString engine, QString operatorName, QString digest) const;
    // Replaces the stages of the workflow file read with that digest; the
    // engine's new file comes back.
    QCoro::Task<SetupFile> saveStages(QString engine, QString workspace, QString sha256,
                                      QJsonDocument stages) const;

private:
    QCoro::Task<QByteArray> send(QString path, std::optional<QJsonObject> body = std::nullopt,
                                 SettingsClient::Query query = {}) const;

    SettingsClient m_client;
    std::optional<SetupState> m_state;
};
