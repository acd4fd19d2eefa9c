// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Shell/WindowGeometry.h"

#include "Platform/DefaultsStore.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>

#include <nlohmann/json.hpp>

WindowGeometry::WindowGeometry(QObject *parent)
    : QObject(parent)
{
    // Moving or resizing sends many changes; the store is written once they settle.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(400);
    connect(&m_saveTimer, &QTimer::timeout, this, &WindowGeometry::saveNow);
    connect(qGuiApp, &QGuiApplication::aboutToQuit, this, [this] {
        if (m_saveTimer.isActive())
            saveNow();
    });
}

std::optional<QRect> WindowGeometry::placement(const QRect &stored, const QList<QRect> &screens, QSize minimum)
{
    if (!stored.isValid() || stored.width() <= 0 || stored.height() <= 0 || screens.isEmpty())
        return std::nullopt;
    const QRect *home = nullptr;
    qint64 bestArea = 0;
    for (const QRect &screen : screens) {
        const QRect overlap = screen.intersected(stored);
        const qint64 area = qint64(overlap.width()) * overlap.height();
        if (overlap.isValid() && area > bestArea) {
            bestArea = area;
            home = &screen;
        }
    }
    const bool screenGone = home == nullptr;
    const QRect &screen = screenGone ? screens.first() : *home;
    QSize size = stored.size().boundedTo(screen.size()).expandedTo(minimum);
    QRect result(stored.topLeft(), size);
    if (screenGone) {
        result.moveCenter(screen.center());
    } else {
        // Keep the whole frame, title bar included, on its screen.
        result.moveLeft(std::max(screen.left(), std::min(result.left(), screen.right() + 1 - size.width())));
        result.moveTop(std::max(screen.top(), std::min(result.top(), screen.bottom() + 1 - size.height())));
    }
    return result;
}

QRect WindowGeometry::firstPlacement(const QRect &screen, QSize minimum)
{
    QRect result(QPoint(0, 0), firstSize.boundedTo(screen.size()).expandedTo(minimum));
    result.moveCenter(screen.center());
    // A screen smaller than the minimum: the title bar stays on it.
    result.moveTopLeft(QPoint(std::max(result.left(), screen.left()), std::max(result.top(), screen.top())));
    return result;
}

std::optional<WindowGeometry::Stored> WindowGeometry::load()
{
    const auto json = DefaultsStore::standard().json(geometryKey);
    if (!json || !json->is_object())
        return std::nullopt;
    const auto number = [&](const char *name) -> std::optional<int> {
        const auto found = json->find(name);
        if (found == json->end() || !found->is_number_integer())
            return std::nullopt;
        return int(found->get<qint64>());
    };
    const auto x = number("x"), y = number("y"), width = number("width"), height = number("height");
    if (!x || !y || !width || !height)
        return std::nullopt;
    return Stored{QRect(*x, *y, *width, *height), DefaultsStore::standard().boolean(maximizedKey).value_or(false)};
}

void WindowGeometry::save(const Stored &stored)
{
    DefaultsStore::standard().setJson(geometryKey, nlohmann::json{{"x", stored.geometry.x()},
                                                                   {"y", stored.geometry.y()},
                                                                   {"width", stored.geometry.width()},
                                                                   {"height", stored.geometry.height()}});
    DefaultsStore::standard().setBoolean(maximizedKey, stored.maximized);
}

void WindowGeometry::setWindow(QQuickWindow *window)
{
    if (m_window == window)
        return;
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (window) {
        restore();
        for (auto signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
            connect(window, signal, this, &WindowGeometry::scheduleSave);
        connect(window, &QWindow::visibilityChanged, this, &WindowGeometry::scheduleSave);
    }
    Q_EMIT windowChanged();
}

void WindowGeometry::restore()
{
    const auto stored = load();
    if (!stored) {
        // A first start fits the screen it opens on, however small.
        if (QScreen *primary = QGuiApplication::primaryScreen())
            m_window->setGeometry(firstPlacement(primary->availableGeometry(), m_window->minimumSize()));
        return;
    }
    QList<QRect> screens;
    if (QScreen *primary = QGuiApplication::primaryScreen())
        screens.append(primary->availableGeometry());
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            screens.append(screen->availableGeometry());
    }
    const auto frame = placement(stored->geometry, screens, m_window->minimumSize());
    if (frame) {
        m_window->setGeometry(*frame);
        m_normalGeometry = *frame;
    }
    if (stored->maximized) {
        // Maximised once shown, so the normal frame above is what un-maximising returns to.
        QPointer<QQuickWindow> window = m_window;
        QTimer::singleShot(0, this, [window] {
            if (window)
                window->setVisibility(QWindow::Maximized);
        });
    }
}

void WindowGeometry::scheduleSave()
{
    if (!m_window)
        return;
    const auto visibility = m_window->visibility();
    if (visibility == QWindow::Windowed)
        m_normalGeometry = m_window->geometry();
    // Hidden or minimised says nothing about how the student wants the window next time.
    if (visibility == QWindow::Hidden || visibility == QWindow::Minimized)
        return;
    m_saveTimer.start();
}

void WindowGeometry::saveNow()
{
    m_saveTimer.stop();
    if (!m_window || !m_normalGeometry.isValid())
        return;
    const auto visibility = m_window->visibility();
    if (visibility == QWindow::Hidden || visibility == QWindow::Minimized)
        return;
    save({m_normalGeometry, visibility == QWindow::Maximized || visibility == QWindow::FullScreen});
}
