#pragma once

#include <functional>
#include <map>
#include <optional>
#include <QAbstractButton>
#include <QPointer>
#include <QScrollArea>

class ArtifactReviewModel;
class QLabel;
class QToolButton;
class QVBoxLayout;

// One selectable row of the review sidebar: an icon and a title wrapped to
// at most three lines, shown exactly as written (no "&" becomes a mnemonic,
// no markup is read). It asks for little width, so a long title wraps
// instead of widening the list.
class SidebarButton : public QAbstractButton
{
public:
    explicit SidebarButton(QWidget* parent);

    void setTitle(const QString& title);
    QString title() const { return m_title; }
    // The title's lines as shown, the last one cut with an ellipsis when
    // the title needs more than three.
    QStringList shownLines(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int textWidth(int width) const;

    QString m_title;
};

// The list of a chat's deliverables and, on demand, an epic's tasks. Rows
// are kept and updated in place when the model changes, so the list keeps
// its scroll position, the chosen row and the keyboard focus.
class ReviewSidebar : public QScrollArea
{
public:
    ReviewSidebar(ArtifactReviewModel* model, QWidget* parent);

    void render();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row
    {
        QWidget* widget = nullptr;
        SidebarButton* button = nullptr;
        QToolButton* disclosure = nullptr;
        // Whether the artifact row shows the epic's icon; unset until drawn.
        std::optional<bool> epic;
    };

    // A new row of a button under `name` ("artifact:" or "task:" and the id).
    Row& makeRow(const QString& name, int indent, std::function<void()> choose);
    // The row kept under `name`, or a new one.
    Row& artifactRow(const QString& name, const QString& id);
    Row& taskRow(const QString& name, const QString& artifact, const QString& task);
    void reveal();

    ArtifactReviewModel* m_model;
    QWidget* m_list;
    QVBoxLayout* m_layout;
    QLabel* m_heading;
    // By "artifact:" or "task:" and the id.
    std::map<QString, Row> m_rows;
    QWidget* m_active = nullptr;
    QPointer<QWidget> m_reveal;
};
