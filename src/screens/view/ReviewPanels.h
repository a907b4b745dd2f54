#pragma once

#include <QDialog>

class ArtifactReviewModel;
class QVBoxLayout;

// The two panels over the review sheet. Each redraws from the model on
// every change and cannot be closed while a review or publication runs.
// With offersSettings a panel may ask the sheet for the project settings.
class ReviewPanel : public QDialog
{
    Q_OBJECT
public:
    ReviewPanel(ArtifactReviewModel* model, bool offersSettings, QWidget* sheet);

    void reject() override;

signals:
    void settingsRequested();

protected:
    virtual void render() = 0;
    void closeEvent(QCloseEvent* event) override;
    // Clears the panel's content for the next render.
    QVBoxLayout* fresh();
    // The red error area shared by both panels, or nothing.
    void addError(QVBoxLayout* layout);

    ArtifactReviewModel* m_model;
    bool m_offersSettings;
    QWidget* m_body = nullptr;
};

// "Request changes": scope, text and sending.
class RevisionPanel : public ReviewPanel
{
public:
    RevisionPanel(ArtifactReviewModel* model, bool offersSettings, QWidget* sheet);

protected:
    void render() override;

private:
    class QComboBox* m_scope;
    class QPlainTextEdit* m_text;
    class QLabel* m_error;
    class QScrollArea* m_errorArea;
    class QPushButton* m_cancel;
    class QPushButton* m_send;
};

// Publication in three steps: destinations, confirmation, results.
class PublicationPanel : public ReviewPanel
{
public:
    PublicationPanel(ArtifactReviewModel* model, bool offersSettings, QWidget* sheet);

protected:
    void render() override;

private:
    void destinationsStep(QVBoxLayout* layout);
    void destinationFields(QVBoxLayout* layout);
    void summary(QVBoxLayout* layout);
    void confirmationStep(QVBoxLayout* layout);
    void resultsStep(QVBoxLayout* layout);
    void buttons(QVBoxLayout* layout);
};
