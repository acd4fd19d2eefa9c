// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// The controls of a shown window that a student cannot bring into view: a button, field, switch or
// picker that lies outside the window, or outside a clipping box that cannot be scrolled to show it.
// A control in a scrollable area counts as reachable when the area can scroll to it (the area
// itself then has to be reachable). Hidden, see-through and disabled controls are left out, and so
// is what lies inside a control (a spin box's text field) or a web view.
#include <QList>
#include <algorithm>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QString>

namespace ReachAudit {

struct Finding
{
    QString control; // class and object name
    QString text;
    QRectF rect; // in the window
    QString reason;
};

namespace detail {

inline bool isControl(const QQuickItem *item)
{
    for (const char *name : {"QQuickAbstractButton", "QQuickTextInput", "QQuickTextEdit", "QQuickComboBox",
                             "QQuickSlider", "QQuickSpinBox", "QQuickRangeSlider"}) {
        if (item->inherits(name))
            return true;
    }
    return false;
}

inline bool isLive(const QQuickItem *item)
{
    for (; item; item = item->parentItem()) {
        if (!item->isVisible() || item->opacity() <= 0.01 || !item->isEnabled())
            return false;
    }
    return true;
}

inline QString describe(const QQuickItem *item)
{
    QString name = QString::fromLatin1(item->metaObject()->className());
    if (!item->objectName().isEmpty())
        name += QStringLiteral(" \"%1\"").arg(item->objectName());
    return name;
}

inline bool within(const QRectF &inner, const QRectF &outer)
{
    constexpr double slack = 1.5;
    return inner.left() >= outer.left() - slack && inner.top() >= outer.top() - slack
        && inner.right() <= outer.right() + slack && inner.bottom() <= outer.bottom() + slack;
}

// Empty when `item` can be brought into view, else why not.
inline QString whyUnreachable(QQuickItem *item, QQuickWindow *window)
{
    QRectF rect(0, 0, item->width(), item->height());
    QQuickItem *current = item;
    while (QQuickItem *parent = current->parentItem()) {
        rect = current->mapRectToItem(parent, rect);
        QQuickItem *grand = parent->parentItem();
        const bool isContent = grand && grand->inherits("QQuickFlickable")
            && grand->property("contentItem").value<QQuickItem *>() == parent;
        if (isContent) {
            const double originX = grand->property("originX").toDouble();
            const double originY = grand->property("originY").toDouble();
            const double contentWidth = std::max(grand->property("contentWidth").toDouble(), grand->width());
            const double contentHeight = std::max(grand->property("contentHeight").toDouble(), grand->height());
            const QRectF content(originX, originY, contentWidth, contentHeight);
            if (!within(rect, content))
                return QStringLiteral("beyond the scrollable content of %1").arg(describe(grand));
            if (grand->property("interactive").toBool()) {
                // The area can scroll to it: from here on, what counts is the area.
                current = grand;
                rect = QRectF(0, 0, grand->width(), grand->height());
                continue;
            }
            rect = parent->mapRectToItem(grand, rect);
            if (!within(rect, QRectF(0, 0, grand->width(), grand->height())))
                return QStringLiteral("out of view in %1, which cannot scroll").arg(describe(grand));
            current = grand;
            continue;
        }
        if (parent->clip() && !within(rect, QRectF(0, 0, parent->width(), parent->height())))
            return QStringLiteral("clipped by %1").arg(describe(parent));
        current = parent;
    }
    if (!within(rect, QRectF(0, 0, window->width(), window->height())))
        return QStringLiteral("outside the window");
    return {};
}

inline void walk(QQuickItem *item, QQuickWindow *window, QList<Finding> &findings)
{
    if (!item->isVisible() || item->opacity() <= 0.01 || item->inherits("QQuickWebEngineView"))
        return;
    if (isControl(item) && item->width() >= 1 && item->height() >= 1) {
        if (isLive(item)) {
            const QString reason = whyUnreachable(item, window);
            if (!reason.isEmpty())
                findings.append({describe(item), item->property("text").toString(),
                                 item->mapRectToScene(QRectF(0, 0, item->width(), item->height())), reason});
        }
        return;
    }
    for (QQuickItem *child : item->childItems())
        walk(child, window, findings);
}

} // namespace detail

inline QList<Finding> unreachableControls(QQuickWindow *window)
{
    QList<Finding> findings;
    detail::walk(window->contentItem(), window, findings);
    return findings;
}

inline QString describe(const Finding &finding)
{
    return QStringLiteral("%1 \"%2\" at %3,%4 %5x%6: %7")
        .arg(finding.control, finding.text)
        .arg(finding.rect.x())
        .arg(finding.rect.y())
        .arg(finding.rect.width())
        .arg(finding.rect.height())
        .arg(finding.reason);
}

} // namespace ReachAudit
