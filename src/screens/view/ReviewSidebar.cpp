/*
 * Shows the artifacts and, under each unfolded one, its tasks as a scrolling list of rows, each
 * with a button that draws its own wrapped title. render() compares the model's selection with the
 * rows it already has: it reuses those with a known name, makes the missing ones, disposes of the
 * rest and then puts the layout in order. Clicks only call the model and change no row directly.
 * The newly chosen row is scrolled into view after the layout has settled, and that target is kept
 * until the user scrolls.
 */
#include "screens/view/ReviewSidebar.h"

#include "screens/ArtifactReviewModel.h"
#include "ui/Dispose.h"
#include "ui/PlainText.h"
#include "ui/TextStyle.h"
#include "ui/ThemeIcon.h"
#include "ui/ViewText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
using ViewText::tr2;

constexpr int inset = 8;
constexpr int iconSide = 16;
constexpr int gap = 7;
constexpr int maxLines = 3;

// The kind keeps the names apart in the one map of rows: an artifact and a task with the id 7
// become "artifact:7" and "task:7".
QString key(const char* kind, const QString& id)
{
    return QLatin1String(kind) + u':' + id;
}
} // namespace

SidebarButton::SidebarButton(QWidget* parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a layout would use the fixed size hint and never ask heightForWidth(), so
    // a title that wraps would be cut off.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// An unchanged title returns early, which keeps frequent redraws cheap. A new one can wrap to
// another number of lines, so the layout is told to measure again as well as to repaint.
void SidebarButton::setTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    setToolTip(PlainText::toolTip(title));
    setAccessibleName(title);
    updateGeometry();
    update();
}

// Width left for the title: a button 200 wide gives 200 - 16 - 16 - 7 = 161. The lower bound of 1
// keeps the line width positive in a very narrow button.
int SidebarButton::textWidth(int width) const
{
    return std::max(1, width - 2 * inset - iconSide - gap);
}

// Both heightForWidth() and paintEvent() take their lines from here. They must go on sharing it,
// or the height reserved would no longer match the lines drawn.
QStringList SidebarButton::shownLines(int width) const
{
    const int available = textWidth(width);
    QString text = m_title;
    // QTextLayout breaks a line at a line separator but not at a plain newline.
    text.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    // Cuts out a part of the title for drawing, with separators turned into spaces. A length of -1
    // takes everything to the end.
    const auto piece = [&](qsizetype from, qsizetype length) {
        QString line = text.mid(from, length);
        line.replace(QChar::LineSeparator, u' ');
        return line;
    };
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(available);
        const qsizetype end = line.textStart() + line.textLength();
        // If text remains after the third line, that line takes the whole rest and is shortened to
        // fit. The ellipsis is added first because the rest may fit by itself: "a", "b", "c" and
        // "d" on separate lines show as "a", "b" and "c d…".
        if (lines.size() + 1 == maxLines && end < text.size()) {
            lines << fontMetrics().elidedText(piece(line.textStart(), -1).simplified() + QChar(0x2026),
                                              Qt::ElideRight, available);
            break;
        }
        lines << piece(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

// Counts at least one line and never less than the icon. With a line spacing of 18, three lines
// need 16 + 54 = 70; with 14, a single line needs 16 + 16 = 32.
int SidebarButton::heightForWidth(int width) const
{
    const int lines = int(std::max<qsizetype>(1, shownLines(width).size()));
    return 2 * inset + std::max(iconSide, lines * fontMetrics().lineSpacing());
}

QSize SidebarButton::minimumSizeHint() const
{
    const int width = 2 * inset + iconSide + gap + fontMetrics().horizontalAdvance(QStringLiteral("W…"));
    return {width, 2 * inset + fontMetrics().lineSpacing()};
}

QSize SidebarButton::sizeHint() const
{
    const int width = minimumSizeHint().width() * 3;
    return {width, heightForWidth(width)};
}

void SidebarButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (isChecked()) {
        QColor fill = palette().color(QPalette::Highlight);
        fill.setAlphaF(0.14);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    // Drawn after the selection's fill, so the fill does not cover the focus frame.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
    const int line = fontMetrics().lineSpacing();
    // The icon stands on the first line of the title.
    icon().paint(&painter, QRect(inset, inset + (line - iconSide) / 2, iconSide, iconSide));
    painter.setPen(palette().color(QPalette::ButtonText));
    const int left = inset + iconSide + gap;
    int top = inset;
    for (const QString& text : shownLines(width())) {
        painter.drawText(QRect(left, top, textWidth(width()), line), Qt::AlignLeft | Qt::AlignVCenter, text);
        top += line;
    }
}

// The heading is the first item of the layout and the stretch the last, with the rows in between.
// render() counts on this when it places row i at index i + 1.
ReviewSidebar::ReviewSidebar(ArtifactReviewModel* model, QWidget* parent)
    : QScrollArea(parent), m_model(model), m_list(new QWidget), m_layout(new QVBoxLayout(m_list))
{
    setObjectName(QStringLiteral("review.sidebar"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_layout->setContentsMargins(10, 10, 10, 10);
    m_layout->setSpacing(4);
    m_heading = TextStyles::label(QString(), TextStyle::Caption, m_list, true);
    m_heading->setContentsMargins(8, 0, 8, 7);
    ViewText::setColor(m_heading, m_heading->palette().color(QPalette::PlaceholderText));
    m_layout->addWidget(m_heading);
    m_layout->addStretch(1);
    setWidget(m_list);
    m_list->installEventFilter(this);
    // actionTriggered reports the user's own scrolling and not a value set from code, so reveal()
    // does not cancel its own target.
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this] { m_reveal = nullptr; });
}

void ReviewSidebar::reveal()
{
    if (m_reveal)
        ensureWidgetVisible(m_reveal, 0, 0);
}

// A list that changes size can push the chosen row out of view again, so it is revealed anew. The
// event still goes to the base class, which watches the same widget to adjust its scroll bars.
bool ReviewSidebar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::Resize)
        reveal();
    return QScrollArea::eventFilter(watched, event);
}

// Call this only for a name that has no row yet, since it overwrites the entry's widgets. The
// returned reference stays valid as more rows are added, because a std::map does not move its
// entries.
ReviewSidebar::Row& ReviewSidebar::makeRow(const QString& name, int indent, std::function<void()> choose)
{
    Row& row = m_rows[name];
    row.widget = new QWidget(m_list);
    auto* layout = new QHBoxLayout(row.widget);
    layout->setContentsMargins(indent, 0, 0, 0);
    layout->setSpacing(1);
    row.button = new SidebarButton(row.widget);
    row.button->setObjectName(QStringLiteral("review.") + name);
    connect(row.button, &QAbstractButton::clicked, m_model, std::move(choose));
    layout->addWidget(row.button, 1);
    return row;
}

ReviewSidebar::Row& ReviewSidebar::artifactRow(const QString& name, const QString& id)
{
    if (const auto found = m_rows.find(name); found != m_rows.end())
        return found->second;
    // The id is captured by value, as the row outlives the artifact it was made from.
    Row& row = makeRow(name, 0, [model = m_model, id] { model->chooseArtifact(id); });
    row.disclosure = new QToolButton(row.widget);
    row.disclosure->setObjectName(QStringLiteral("review.disclosure:") + id);
    row.disclosure->setAutoRaise(true);
    row.disclosure->setFixedSize(24, 28);
    connect(row.disclosure, &QToolButton::clicked, m_model,
            [model = m_model, id] { model->toggleExpanded(id); });
    row.widget->layout()->addWidget(row.disclosure);
    // Keeps the arrow at mid-height beside a title that runs over several lines.
    static_cast<QHBoxLayout*>(row.widget->layout())->setAlignment(row.disclosure, Qt::AlignVCenter);
    return row;
}

ReviewSidebar::Row& ReviewSidebar::taskRow(const QString& name, const QString& artifact, const QString& task)
{
    if (const auto found = m_rows.find(name); found != m_rows.end())
        return found->second;
    Row& row = makeRow(name, 13, [model = m_model, artifact, task] { model->chooseTask(artifact, task); });
    row.button->setIcon(ThemeIcon::named(QStringLiteral("checkbox"), QStringLiteral("document")));
    return row;
}

void ReviewSidebar::render()
{
    const ReviewSelection& selection = m_model->selection();
    m_heading->setText(tr2("Artifacts (%1)", "Артефакты (%1)").arg(selection.artifacts().size()));
    const ReviewArtifact* selected = selection.selected();
    std::vector<QWidget*> order;
    std::map<QString, Row> kept;
    QWidget* active = nullptr;
    // Moves a row's entry from the old map to the new one without copying it. What is left in
    // m_rows after the loop is exactly what this pass did not use.
    const auto keep = [&](const QString& name) { kept.insert(m_rows.extract(name)); };
    for (const ReviewArtifact& artifact : selection.artifacts()) {
        const QList<PublicationItem> tasks = ReviewSelection::tasks(artifact);
        const QString name = key("artifact", artifact.id);
        Row& row = artifactRow(name, artifact.id);
        row.button->setTitle(artifact.title);
        // Only a change of kind reloads the icon, not every keystroke's redraw.
        if (const bool epic = !tasks.isEmpty(); row.epic != epic) {
            row.epic = epic;
            row.button->setIcon(
                ThemeIcon::named(epic ? QStringLiteral("folder") : QStringLiteral("text-x-generic"),
                                 QStringLiteral("document")));
        }
        // At most one level is marked: when a task is selected its artifact stays unchecked, and
        // the task's button becomes the active one.
        const bool chosen = selected && selected->id == artifact.id && !selection.selectedTask();
        row.button->setChecked(chosen);
        if (chosen)
            active = row.button;
        const bool open = selection.expanded().count(artifact.id);
        row.disclosure->setVisible(!tasks.isEmpty());
        row.disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        row.disclosure->setAccessibleName(
            open ? tr2("Hide tasks", "Скрыть задачи")
                 : tr2("Show %1 tasks", "Показать задачи (%1)").arg(tasks.size()));
        order.push_back(row.widget);
        keep(name);
        // The task rows of a folded artifact are not kept, so they are disposed of below and made
        // again when it is unfolded.
        if (!open)
            continue;
        for (const PublicationItem& task : tasks) {
            const QString taskName = key("task", task.id);
            Row& child = taskRow(taskName, artifact.id, task.id);
            child.button->setTitle(task.title);
            child.button->setChecked(selection.selectedTask() == task.id);
            if (child.button->isChecked())
                active = child.button;
            order.push_back(child.widget);
            keep(taskName);
        }
    }
    // Rows of vanished files and of folded epics; one of them may hold
    // the click that led here.
    for (auto& [name, row] : m_rows)
        Widgets::dispose(row.widget);
    m_rows = std::move(kept);

    // The rows stand in the list's order; a row that stays keeps its place
    // in the layout, its focus and the list's scroll position.
    for (int i = 0; i < int(order.size()); ++i) {
        // Index 0 is the heading. If the layout holds A and C and the order is A, B, C, then A
        // matches, B is inserted at index 2, and C is by then at index 3 and is not touched.
        QLayoutItem* item = m_layout->itemAt(i + 1);
        if (item && item->widget() == order[size_t(i)])
            continue;
        m_layout->removeWidget(order[size_t(i)]);
        m_layout->insertWidget(i + 1, order[size_t(i)]);
        // A widget created under a parent that is already visible stays hidden until it is shown.
        order[size_t(i)]->show();
    }
    // A newly chosen row is brought into view, also once the list has
    // its new height, until the user scrolls.
    if (active != m_active && active) {
        // Set only when another row becomes active, so a redraw with the same selection does not
        // pull the list back from where the user scrolled.
        m_reveal = active;
        // The delay lets the layout place new rows first. With the button as context, the call is
        // dropped if that button is destroyed before it runs.
        QTimer::singleShot(0, active, [this] { reveal(); });
    }
    m_active = active;
}
