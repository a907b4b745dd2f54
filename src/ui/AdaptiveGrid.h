#pragma once

#include <QLayout>
#include <QList>

// Equal columns, as many as fit at a minimum width each, filled row by row;
// every row is as tall as its tallest item.
class AdaptiveGrid : public QLayout
{
    Q_OBJECT
public:
    AdaptiveGrid(int minimumColumn, int spacing, QWidget* parent = nullptr);
    ~AdaptiveGrid() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

    // How many columns a width holds (at least one).
    int columns(int width) const;

private:
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
    int m_minimumColumn;
    int m_spacing;
};
