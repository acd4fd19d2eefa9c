// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QPointF>
#include <QQuickItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>
#include <optional>

// Left-to-right rows that wrap: an item moves to a new row when it would pass the width, except
// the first item of a row, which stays even when wider. Items are centred on their row's middle,
// so the words beside a fraction read level with its bar instead of hanging at the row's top.
namespace MathFlowLayout {

struct Arrangement
{
    QList<QPointF> positions; // top-left of each item
    QSizeF size;              // widest row × summed row heights
};

// `width` absent: unbounded.
Arrangement arrange(std::optional<double> width, const QList<QSizeF> &itemSizes, double spacing = 0);

} // namespace MathFlowLayout

// The flow as a Qt Quick item: its visible children are placed by `arrange` at their implicit
// sizes; its implicit size is the arrangement's for the width it is given.
class MathFlow : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)
    // The width the rows may take; negative means unbounded.
    Q_PROPERTY(qreal availableWidth READ availableWidth WRITE setAvailableWidth NOTIFY availableWidthChanged)
public:
    explicit MathFlow(QQuickItem *parent = nullptr);
    ~MathFlow() override;

    qreal spacing() const { return m_spacing; }
    void setSpacing(qreal spacing);
    qreal availableWidth() const { return m_availableWidth; }
    void setAvailableWidth(qreal width);

Q_SIGNALS:
    void spacingChanged();
    void availableWidthChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &data) override;
    void updatePolish() override;

private:
    void watch(QQuickItem *child);
    void relayout();

    qreal m_spacing = 0;
    qreal m_availableWidth = -1;
};
