// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <QQuickWindow>

// The window's size, position and maximised state, kept across launches in the defaults store
// ("window_geometry": {x, y, width, height} of the window's content; "window_maximized").
//
// The window manager draws a frame around the content (title bar and borders), which must lie on
// the screen too, or the window cannot be dragged by its title bar. On X11 the frame is known only
// once the window manager has taken the window, after it is shown: the window is placed before
// with what is known by then, and placed again with its frame the first time it is shown.
class WindowGeometry : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
public:
    static inline const QString geometryKey = QStringLiteral("window_geometry");
    static inline const QString maximizedKey = QStringLiteral("window_maximized");

    struct Stored
    {
        QRect geometry;
        bool maximized = false;
    };

    explicit WindowGeometry(QObject *parent = nullptr);

    // Where stored content goes on the screens there are now (their available areas, the first
    // being the primary screen), `frame` being the window manager's title bar and borders around
    // it: the whole frame on the screen that holds most of it, shrunk to fit that screen and moved
    // inside it; when no screen holds any of it (the screen is gone), centred on the primary
    // screen. The content is never smaller than `minimum`; when that leaves no room, the frame's
    // top-left corner (the title bar) stays on the screen. Nothing without usable stored content.
    static std::optional<QRect> placement(const QRect &stored, const QList<QRect> &screens, QSize minimum,
                                          const QMargins &frame = {});

    // The size of the window's content on a first start, when the screen has room for it.
    static constexpr QSize firstSize{1200, 800};
    // Where the content goes when nothing is stored: `firstSize`, shrunk so that the frame around
    // it fits the screen's available area but never below `minimum`, the frame centred on that
    // area (its top-left corner on it when it cannot fit).
    static QRect firstPlacement(const QRect &screen, QSize minimum, const QMargins &frame = {});

    static std::optional<Stored> load();
    static void save(const Stored &stored);

    QQuickWindow *window() const { return m_window; }
    // Restores the stored frame on the window, then follows its changes.
    void setWindow(QQuickWindow *window);

Q_SIGNALS:
    void windowChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Where the content goes with this frame around it: the stored content's place, else the
    // first start's.
    std::optional<QRect> contentPlacement(const QMargins &frame) const;
    void restore();
    // Once the window is shown and its frame known: placed again so that the frame fits, then
    // maximised when it was.
    void fitShownFrame();
    void scheduleSave();
    void saveNow();

    QPointer<QQuickWindow> m_window;
    std::optional<Stored> m_stored;
    // The content's size as placed before the window was shown; invalid once it was.
    QSize m_placedSize;
    QRect m_normalGeometry;
    QTimer m_saveTimer;
};
