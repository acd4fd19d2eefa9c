// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "PracticeExam/MathFlowLayout.h"

#include <algorithm>
#include <limits>

namespace MathFlowLayout {

Arrangement arrange(std::optional<double> width, const QList<QSizeF> &itemSizes, double spacing)
{
    const double available = width.value_or(std::numeric_limits<double>::infinity());
    Arrangement result;
    result.positions.reserve(itemSizes.size());
    double x = 0, y = 0, rowHeight = 0, widest = 0;
    qsizetype rowStart = 0;
    // Once a row is complete its height is known: each of its items moves down to the middle.
    const auto centreRow = [&](qsizetype rowEnd) {
        for (qsizetype i = rowStart; i < rowEnd; ++i)
            result.positions[i].ry() += (rowHeight - itemSizes[i].height()) / 2;
        rowStart = rowEnd;
    };
    for (const QSizeF &size : itemSizes) {
        if (x > 0 && x + size.width() > available) {
            centreRow(result.positions.size());
            y += rowHeight + spacing;
            x = 0;
            rowHeight = 0;
        }
        result.positions.append(QPointF(x, y));
        x += size.width() + spacing;
        rowHeight = std::max(rowHeight, size.height());
        widest = std::max(widest, x);
    }
    centreRow(result.positions.size());
    result.size = itemSizes.isEmpty() ? QSizeF(0, 0) : QSizeF(widest, y + rowHeight);
    return result;
}

} // namespace MathFlowLayout

MathFlow::MathFlow(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, false);
}

void MathFlow::setSpacing(qreal spacing)
{
    if (qFuzzyCompare(m_spacing, spacing))
        return;
    m_spacing = spacing;
    Q_EMIT spacingChanged();
    relayout();
}

MathFlow::~MathFlow()
{
    // QQuickItem's destructor takes the children out, which can change their visibility; by then
    // this is no MathFlow, so their signals must not reach relayout.
    for (QQuickItem *child : childItems())
        disconnect(child, nullptr, this, nullptr);
}

void MathFlow::setAvailableWidth(qreal width)
{
    if (qFuzzyCompare(m_availableWidth, width))
        return;
    m_availableWidth = width;
    Q_EMIT availableWidthChanged();
    relayout();
}

void MathFlow::itemChange(ItemChange change, const ItemChangeData &data)
{
    if (change == ItemChildAddedChange) {
        watch(data.item);
        relayout();
    } else if (change == ItemChildRemovedChange) {
        disconnect(data.item, nullptr, this, nullptr);
        relayout();
    }
    QQuickItem::itemChange(change, data);
}

void MathFlow::watch(QQuickItem *child)
{
    connect(child, &QQuickItem::implicitWidthChanged, this, &MathFlow::relayout);
    connect(child, &QQuickItem::implicitHeightChanged, this, &MathFlow::relayout);
    connect(child, &QQuickItem::visibleChanged, this, &MathFlow::relayout);
}

void MathFlow::relayout()
{
    polish();
}

void MathFlow::updatePolish()
{
    QList<QQuickItem *> items;
    QList<QSizeF> sizes;
    for (QQuickItem *child : childItems()) {
        // A Repeater is a child too, but lays nothing out itself.
        if (!child->isVisible() || child->inherits("QQuickRepeater"))
            continue;
        items.append(child);
        sizes.append(QSizeF(child->implicitWidth(), child->implicitHeight()));
    }
    const auto arrangement = MathFlowLayout::arrange(
        m_availableWidth >= 0 ? std::optional<double>(m_availableWidth) : std::nullopt, sizes, m_spacing);
    for (qsizetype i = 0; i < items.size(); ++i) {
        items[i]->setPosition(arrangement.positions[i]);
        items[i]->setSize(sizes[i]);
    }
    setImplicitSize(arrangement.size.width(), arrangement.size.height());
}
