#pragma once

#include "connectors/DesignFileOpener.h"
#include "workspace/WorkspaceMessage.h"

#include <optional>
#include <QList>
#include <QStringList>
#include <QWidget>

class QLabel;
class QToolButton;
class QVBoxLayout;
class SelectableText;

// One message of the chat: its author, its text shown verbatim, and one
// button per existing file that the text names for this chat.
class WorkspaceBubble : public QWidget
{
    Q_OBJECT
public:
    WorkspaceBubble(WorkspaceMessage message, QString folder, QString projectFolder,
                    QWidget* parent = nullptr);

    const WorkspaceMessage& message() const { return m_message; }
    // Renders the message again (a changed body, or a new language). While
    // a reply still streams in only its text follows; the files it names are
    // looked for once it has settled.
    void setMessage(WorkspaceMessage message, bool streaming = false);
    void retranslate();
    // Whether part of a text that grew by much at once is still to be shown;
    // each setMessage() shows a step more.
    bool catchingUp() const;

    bool isUsers() const;
    // Files of the chat folder the text names (at most 8), then setup files
    // of the project (at most 8 looked at), without repeats.
    static QStringList references(const QString& body, const QString& folder, const QString& projectFolder);
    QStringList references() const { return m_references; }
    // What a click on a reference does: a project setup file opens project
    // settings at that file; a design file of the chat opens the preview;
    // any other file is only revealed, by opening its folder, and never
    // opened or run.
    void activate(const QString& file);

signals:
    // A project setup file was activated: project settings are to open at it.
    void settingsFileRequested(const QString& file);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void render();
    void renderReferences();

    WorkspaceMessage m_message;
    QString m_folder;
    QString m_projectFolder;
    QStringList m_references;
    // The body m_references were looked for in.
    std::optional<QString> m_referencedBody;
    bool m_streaming = false;
    QWidget* m_box;
    QLabel* m_author;
    SelectableText* m_text;
    QVBoxLayout* m_buttons;
    QList<QToolButton*> m_buttonList;
    // Opens the design files the message names for the preview; its windows
    // clear their part of the selection.
    DesignFileOpener m_designFile;
};
