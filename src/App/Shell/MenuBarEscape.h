// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

// Escape in an open menu of a menu bar closes it the way a click on its title does, and leaves
// no title highlighted; also a menu whose items are all disabled, which never has the keyboard.
//
// Qt Quick's menu bar stays in its "a menu is open" mode when Escape closes a menu whose title
// lies under the pointer: the pointer's next move onto another title opens that menu by itself,
// so the click meant to open it closes it again, and the title stays highlighted. Here the menu is
// closed through its title instead (the bar leaves that mode as it does for a click on the title);
// the same Escape then reaches the title, and the bar lets go of it.
class MenuBarEscape : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *bar READ bar WRITE setBar NOTIFY barChanged)
public:
    explicit MenuBarEscape(QObject *parent = nullptr);

    QQuickItem *bar() const { return m_bar; }
    void setBar(QQuickItem *bar);

Q_SIGNALS:
    void barChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watchWindow(QQuickWindow *window);
    // The bar's title whose menu is open and holds the keyboard (or cannot take it), if any.
    QQuickItem *titleOfOpenMenu() const;

    QPointer<QQuickItem> m_bar;
    QPointer<QQuickWindow> m_window;
};
