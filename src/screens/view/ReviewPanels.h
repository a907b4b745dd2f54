#pragma once

#include <QDialog>

class ArtifactReviewModel;
class QVBoxLayout;

// The two panels over the review sheet. Each redraws from the model on
// every change and cannot be closed while a review or publication runs.
class ReviewPanel : public QDialog
{
    Q_OBJECT
public:
    ReviewPanel(ArtifactReviewModel* model, QWidget* sheet);

    void reject() override;

protected:
    virtual void render() = 0;
    void closeEvent(QCloseEvent* event) override;
    // Clears the panel's content for the next render.
    QVBoxLayout* fresh();
    // The red error area of both panels, as tall as `error` needs.
    class QScrollArea* errorArea(const QString& error);

    ArtifactReviewModel* m_model;
    QWidget* m_body = nullptr;
};

// "Request changes": scope, text and sending.
class RevisionPanel : public ReviewPanel
{
public:
    RevisionPanel(ArtifactReviewModel* model, QWidget* sheet);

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

// Publication in three steps: destinations, confirmation, results. With
// offersSettings it may ask the sheet for the project settings.
class PublicationPanel : public ReviewPanel
{
    Q_OBJECT
public:
    PublicationPanel(ArtifactReviewModel* model, bool offersSettings, QWidget* sheet);

signals:
    void settingsRequested();

protected:
    void render() override;

private:
    void destinationsStep(QVBoxLayout* layout);
    void destinationFields(QVBoxLayout* layout);
    void summary(QVBoxLayout* layout);
    void confirmationStep(QVBoxLayout* layout);
    void resultsStep(QVBoxLayout* layout);
    void buttons(QVBoxLayout* layout);

    bool m_offersSettings;
};
