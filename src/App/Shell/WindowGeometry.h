// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

#include <QQuickWindow>

// The window's size, position and maximised state, kept across launches in the defaults store
// ("window_geometry": {x, y, width, height}; "window_maximized").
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

    // Where a stored frame goes on the screens there are now (their available areas, the first
    // being the primary screen): on the screen that holds most of it, shrunk to fit that screen
    // and moved inside it; when no screen holds any of it (the screen is gone), centred on the
    // primary screen. Never smaller than `minimum`. Nothing without a usable stored frame.
    static std::optional<QRect> placement(const QRect &stored, const QList<QRect> &screens, QSize minimum);

    // The size of the window on a first start, when the screen has room for it.
    static constexpr QSize firstSize{1200, 800};
    // Where the window goes when nothing is stored: `firstSize`, shrunk to the screen's available
    // area but never below `minimum`, centred on it.
    static QRect firstPlacement(const QRect &screen, QSize minimum);

    static std::optional<Stored> load();
    static void save(const Stored &stored);

    QQuickWindow *window() const { return m_window; }
    // Restores the stored frame on the window, then follows its changes.
    void setWindow(QQuickWindow *window);

Q_SIGNALS:
    void windowChanged();

private:
    void restore();
    void scheduleSave();
    void saveNow();

    QPointer<QQuickWindow> m_window;
    QRect m_normalGeometry;
    QTimer m_saveTimer;
};
