/*
 * Lays items out in equal columns whose number follows from the width. arrange() does the work for
 * both questions Qt asks: heightForWidth() runs it as a dry measurement, setGeometry() runs it
 * again to place the items, so the two cannot disagree.
 */
#include "ui/AdaptiveGrid.h"

#include <algorithm>
#include <QWidget>

AdaptiveGrid::AdaptiveGrid(int minimumColumn, int spacing, QWidget* parent)
    : QLayout(parent), m_minimumColumn(minimumColumn), m_spacing(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

AdaptiveGrid::~AdaptiveGrid()
{
    // A layout owns its items and must delete them itself; takeAt(0) returns null once the list is
    // empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void AdaptiveGrid::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem* AdaptiveGrid::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* AdaptiveGrid::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

int AdaptiveGrid::columns(int width) const
{
    // n columns need n - 1 gaps, so one gap is added to the width before dividing. With a minimum
    // of 200 and spacing 10, a width of 620 gives 630 / 210 = 3 columns, and 619 gives 2.
    return std::max(1, (width + m_spacing) / (m_minimumColumn + m_spacing));
}

int AdaptiveGrid::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    return arrange(QRect(0, 0, width, 0).marginsRemoved(margins), false) + margins.top() + margins.bottom();
}

QSize AdaptiveGrid::sizeHint() const
{
    const int width = 2 * m_minimumColumn + m_spacing;
    return {width, heightForWidth(width)};
}

QSize AdaptiveGrid::minimumSize() const
{
    const QMargins margins = contentsMargins();
    return {m_minimumColumn + margins.left() + margins.right(), 0};
}

void AdaptiveGrid::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect.marginsRemoved(contentsMargins()), true);
}

int AdaptiveGrid::arrange(const QRect& rect, bool apply) const
{
    QList<QLayoutItem*> shown;
    for (QLayoutItem* item : m_items) {
        // Items that report themselves empty, such as those of hidden widgets, take no cell, so
        // the later ones move up.
        if (!item->isEmpty())
            shown.append(item);
    }
    const int count = columns(rect.width());
    // The division rounds down: 630 wide with 3 columns and spacing 10 gives 203 each, leaving one
    // pixel free at the right.
    const int width = std::max(1, (rect.width() - (count - 1) * m_spacing) / count);
    int y = rect.y();
    for (qsizetype start = 0; start < shown.size(); start += count) {
        const qsizetype end = std::min(shown.size(), start + count);
        int height = 0;
        for (qsizetype i = start; i < end; ++i) {
            QLayoutItem* item = shown.at(i);
            const int wanted =
                item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
            height = std::max({height, wanted, item->minimumSize().height()});
        }
        if (apply) {
            for (qsizetype i = start; i < end; ++i)
                shown.at(i)->setGeometry(
                    QRect(rect.x() + int(i - start) * (width + m_spacing), y, width, height));
        }
        y += height + m_spacing;
    }
    // Each row added a gap below itself, so the last one is taken off again.
    return shown.isEmpty() ? 0 : y - m_spacing - rect.y();
}
