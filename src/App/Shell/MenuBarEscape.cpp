// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/MenuBarEscape.h"

#include <QKeyEvent>

MenuBarEscape::MenuBarEscape(QObject *parent)
    : QObject(parent)
{
}

void MenuBarEscape::setBar(QQuickItem *bar)
{
    if (m_bar == bar)
        return;
    if (m_bar)
        disconnect(m_bar, nullptr, this, nullptr);
    m_bar = bar;
    if (bar) {
        connect(bar, &QQuickItem::windowChanged, this, &MenuBarEscape::watchWindow);
        watchWindow(bar->window());
    } else {
        watchWindow(nullptr);
    }
    Q_EMIT barChanged();
}

void MenuBarEscape::watchWindow(QQuickWindow *window)
{
    if (m_window == window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window)
        window->installEventFilter(this);
}

QQuickItem *MenuBarEscape::titleOfOpenMenu() const
{
    if (!m_bar || !m_window)
        return nullptr;
    const QQuickItem *focus = m_window->activeFocusItem();
    for (QQuickItem *title : m_bar->findChildren<QQuickItem *>()) {
        if (!title->inherits("QQuickMenuBarItem"))
            continue;
        auto *menu = title->property("menu").value<QObject *>();
        if (!menu || !menu->property("visible").toBool())
            continue;
        // The menu's own items lie in its popup item, which holds the keyboard while it is open;
        // a menu whose items are all disabled (the menu itself is) cannot take it, and would not
        // hear the Escape itself.
        auto *content = menu->property("contentItem").value<QQuickItem *>();
        QQuickItem *popupItem = content ? content->parentItem() : nullptr;
        if (popupItem && (!popupItem->isEnabled() || (focus && (focus == popupItem || popupItem->isAncestorOf(focus)))))
            return title;
    }
    return nullptr;
}

bool MenuBarEscape::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        if (QQuickItem *title = titleOfOpenMenu()) {
            // The bar closes the menu it counts as open and gives its title the keyboard; the
            // Escape, delivered on, then reaches the bar through the title.
            QMetaObject::invokeMethod(title, "triggered");
        }
    }
    return false;
}
