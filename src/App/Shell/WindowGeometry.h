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
// the screen too, or the window cannot be dragged by its title bar, and what lies below the screen's
// edge cannot be reached: on a screen smaller than the window's usual minimum size with its frame,
// the window's minimum gives way so that the frame fits. On X11 the frame is known only once the
// window manager has taken the window, after it is shown: the window is placed before with what is
// known by then, and placed again with its frame the first time it is shown.
//
// A window that is not `remembered` (a launch's window in place of the app) is placed as on a
// first start each time, and nothing of it is stored.
class WindowGeometry : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(bool remembered READ remembered WRITE setRemembered NOTIFY rememberedChanged)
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
    // screen. The content is never smaller than `minimum` where the screen has room for it, and
    // never larger than the room the screen has. Nothing without usable stored content.
    static std::optional<QRect> placement(const QRect &stored, const QList<QRect> &screens, QSize minimum,
                                          const QMargins &frame = {});

    // The size of the window's content on a first start, when the screen has room for it.
    static constexpr QSize firstSize{1200, 800};
    // Where the content goes when nothing is stored: `firstSize`, shrunk so that the frame around
    // it fits the screen's available area (below `minimum` only where the area is smaller), the
    // frame centred on that area.
    static QRect firstPlacement(const QRect &screen, QSize minimum, const QMargins &frame = {});
    // The minimum size of the content with `frame` around it on `screen`: `minimum`, or less where
    // the frame would not fit the screen's available area.
    static QSize fittingMinimum(const QRect &screen, QSize minimum, const QMargins &frame = {});

    static std::optional<Stored> load();
    static void save(const Stored &stored);

    QQuickWindow *window() const { return m_window; }
    // Restores the stored frame on the window, then follows its changes.
    void setWindow(QQuickWindow *window);
    bool remembered() const { return m_remembered; }
    // Set before the window.
    void setRemembered(bool remembered);

Q_SIGNALS:
    void windowChanged();
    void rememberedChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Where the content goes with this frame around it: the stored content's place, else the
    // first start's; the window's minimum made to fit that screen.
    std::optional<QRect> contentPlacement(const QMargins &frame);
    void restore();
    // Once the window is shown and its frame known: placed again so that the frame fits, then
    // maximised when it was.
    void fitShownFrame();
    void scheduleSave();
    void saveNow();

    QPointer<QQuickWindow> m_window;
    bool m_remembered = true;
    // The window's own minimum size, which a small screen may lower.
    QSize m_usualMinimum;
    std::optional<Stored> m_stored;
    // The content's size as placed before the window was shown; invalid once it was.
    QSize m_placedSize;
    QRect m_normalGeometry;
    QTimer m_saveTimer;
};
