#pragma once

#include "connect/SourceService.h"
#include "screens/ConnectionNotice.h"
#include "screens/CredentialModel.h"

#include <QDialog>
#include <QPointer>

class NoticeView;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QWidget;

// The modal sheet in which one connector is connected, re-checked, given new
// credentials or disconnected. A success is handed on with connected() just
// before the sheet closes itself; a failure stays inside as an error notice.
class CredentialSheet : public QDialog
{
    Q_OBJECT
public:
    explicit CredentialSheet(SourceService service, QWidget* parent = nullptr);

    CredentialModel* model() const { return m_model; }
    NoticeView* errorNotice() const { return m_error; }

    // Escape and the window's close do nothing while an operation runs.
    void reject() override;

signals:
    void connected(const ConnectionNotice& notice);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void build();
    void render();
    void edited();
    void openLink(const QUrl& url);
    QLineEdit* fieldOf(CredentialModel::Field field) const;
    // While the fields show: the first of them, which the user fills first.
    void focusFirstField();

    CredentialModel* m_model;
    QLabel* m_title;
    // Atlassian row.
    QWidget* m_picker;
    QComboBox* m_sites;
    QPushButton* m_connectSite;
    QWidget* m_progressRow;
    QPushButton* m_cancel;
    QPushButton* m_signIn;
    // Summary of a stored connection.
    QWidget* m_summary;
    QLabel* m_summaryTitle;
    QLabel* m_summarySite;
    QLabel* m_summaryHint;
    QPushButton* m_change;
    // Connector fields.
    QWidget* m_fields;
    QLabel* m_guide;
    QLineEdit* m_site;
    QLineEdit* m_user;
    QLineEdit* m_cloudID;
    QPushButton* m_tokenLink;
    QPushButton* m_trelloLink;
    QLineEdit* m_token;
    QPointer<NoticeView> m_error;
    QWidget* m_errorSlot;
    QString m_shownError;
    QPushButton* m_disconnect;
    QPushButton* m_close;
    QPushButton* m_verify;
};
