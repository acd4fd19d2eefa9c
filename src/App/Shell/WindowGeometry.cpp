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

namespace {

// The frame moved inside the screen; when it is larger, its top-left corner (the title bar) stays
// on the screen.
QRect keptOn(QRect frame, const QRect &screen)
{
    frame.moveLeft(std::max(screen.left(), std::min(frame.left(), screen.right() + 1 - frame.width())));
    frame.moveTop(std::max(screen.top(), std::min(frame.top(), screen.bottom() + 1 - frame.height())));
    return frame;
}

QRect centredOn(QRect frame, const QRect &screen)
{
    frame.moveCenter(screen.center());
    return keptOn(frame, screen);
}

} // namespace

std::optional<QRect> WindowGeometry::placement(const QRect &stored, const QList<QRect> &screens, QSize minimum,
                                               const QMargins &frame)
{
    if (!stored.isValid() || stored.width() <= 0 || stored.height() <= 0 || screens.isEmpty())
        return std::nullopt;
    const QRect storedFrame = stored.marginsAdded(frame);
    const QRect *home = nullptr;
    qint64 bestArea = 0;
    for (const QRect &screen : screens) {
        const QRect overlap = screen.intersected(storedFrame);
        const qint64 area = qint64(overlap.width()) * overlap.height();
        if (overlap.isValid() && area > bestArea) {
            bestArea = area;
            home = &screen;
        }
    }
    const bool screenGone = home == nullptr;
    const QRect &screen = screenGone ? screens.first() : *home;
    const QSize size = stored.size().boundedTo(screen.size().shrunkBy(frame)).expandedTo(fittingMinimum(screen, minimum, frame));
    const QRect placed(storedFrame.topLeft(), size.grownBy(frame));
    return (screenGone ? centredOn(placed, screen) : keptOn(placed, screen)).marginsRemoved(frame);
}

QRect WindowGeometry::firstPlacement(const QRect &screen, QSize minimum, const QMargins &frame)
{
    const QSize size = firstSize.boundedTo(screen.size().shrunkBy(frame)).expandedTo(fittingMinimum(screen, minimum, frame));
    return centredOn(QRect(QPoint(0, 0), size.grownBy(frame)), screen).marginsRemoved(frame);
}

QSize WindowGeometry::fittingMinimum(const QRect &screen, QSize minimum, const QMargins &frame)
{
    return minimum.boundedTo(screen.size().shrunkBy(frame)).expandedTo(QSize(1, 1));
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

void WindowGeometry::setRemembered(bool remembered)
{
    if (m_remembered == remembered)
        return;
    m_remembered = remembered;
    Q_EMIT rememberedChanged();
}

void WindowGeometry::setWindow(QQuickWindow *window)
{
    if (m_window == window)
        return;
    if (m_window) {
        disconnect(m_window, nullptr, this, nullptr);
        m_window->removeEventFilter(this);
        m_window->setMinimumSize(m_usualMinimum);
    }
    m_window = window;
    if (window) {
        m_usualMinimum = window->minimumSize();
        restore();
        for (auto signal : {&QWindow::xChanged, &QWindow::yChanged, &QWindow::widthChanged, &QWindow::heightChanged})
            connect(window, signal, this, &WindowGeometry::scheduleSave);
        connect(window, &QWindow::visibilityChanged, this, &WindowGeometry::scheduleSave);
        window->installEventFilter(this);
    }
    Q_EMIT windowChanged();
}

std::optional<QRect> WindowGeometry::contentPlacement(const QMargins &frame)
{
    QScreen *primary = QGuiApplication::primaryScreen();
    std::optional<QRect> content;
    if (!m_stored) {
        // A first start fits the screen it opens on, however small.
        if (!primary)
            return std::nullopt;
        content = firstPlacement(primary->availableGeometry(), m_usualMinimum, frame);
    } else {
        QList<QRect> screens;
        if (primary)
            screens.append(primary->availableGeometry());
        for (QScreen *screen : QGuiApplication::screens()) {
            if (screen != primary)
                screens.append(screen->availableGeometry());
        }
        content = placement(m_stored->geometry, screens, m_usualMinimum, frame);
    }
    // The minimum gives way on a screen too small for it with the frame, or the window manager
    // would make the window larger than the screen again.
    if (content) {
        QRect screen;
        for (QScreen *candidate : QGuiApplication::screens()) {
            if (candidate->availableGeometry().contains(content->center()))
                screen = candidate->availableGeometry();
        }
        if (screen.isValid())
            m_window->setMinimumSize(fittingMinimum(screen, m_usualMinimum, frame));
    }
    return content;
}

void WindowGeometry::restore()
{
    m_stored = m_remembered ? load() : std::nullopt;
    // Before it is shown the frame is usually not known yet (no margins).
    const QMargins frame = m_window->frameMargins();
    const auto content = contentPlacement(frame);
    if (!content)
        return;
    m_placedSize = content->size();
    if (m_stored) {
        // The content where it was: its frame lies where it lay, whatever its size.
        m_window->setGeometry(*content);
        m_normalGeometry = *content;
    } else {
        // The frame's corner, not the content's, is placed: the title bar is on the screen from
        // the first picture, whatever its height, and only the size waits for the frame.
        m_window->resize(content->size());
        m_window->setFramePosition(content->topLeft() - QPoint(frame.left(), frame.top()));
    }
}

bool WindowGeometry::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Expose && m_placedSize.isValid() && m_window->isExposed()) {
        fitShownFrame();
        m_placedSize = QSize();
    }
    return false;
}

void WindowGeometry::fitShownFrame()
{
    if (!m_window)
        return;
    const auto visibility = m_window->visibility();
    // Maximised or full screen by the window manager's own choice: its frame is its own, and a
    // new geometry would un-maximise it.
    // A size changed since it was placed (by the student, or by whatever resized it before it was
    // shown) is left as it is.
    if (visibility == QWindow::Windowed && m_window->size() == m_placedSize) {
        const auto content = contentPlacement(m_window->frameMargins());
        if (content && *content != m_window->geometry()) {
            m_window->setGeometry(*content);
            // What un-maximising returns to, also when the window is maximised before the window
            // manager reports the new frame.
            m_normalGeometry = *content;
        }
    }
    // Maximised once placed, so the normal frame above is what un-maximising returns to.
    if (m_stored && m_stored->maximized) {
        QTimer::singleShot(0, this, [window = m_window] {
            if (window)
                window->setVisibility(QWindow::Maximized);
        });
    }
}

void WindowGeometry::scheduleSave()
{
    if (!m_window || !m_remembered)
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
