// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Canvas/CanvasAssignment.h"

#include <QObject>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

// Which assignment the floating preview card shows, for which course, next to which row (its frame
// in window coordinates), and whether the card is up. After a dismissal the content stays for
// 0.2 s, longer than the card's fade-out, unless the card is shown again meanwhile.
class AssignmentPreviewState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isVisible READ isVisible NOTIFY isVisibleChanged)
    Q_PROPERTY(bool hasAssignment READ hasAssignment NOTIFY assignmentChanged)
    Q_PROPERTY(QString courseName READ courseName NOTIFY courseNameChanged)
    Q_PROPERTY(QRectF anchorFrame READ anchorFrame NOTIFY anchorFrameChanged)
public:
    static constexpr std::chrono::milliseconds cleanupDelay{200};
    // Runs `work` after `delay` on the main thread; tests replace it to step time themselves.
    using Scheduler = std::function<void(std::chrono::milliseconds delay, std::function<void()> work)>;

    explicit AssignmentPreviewState(QObject *parent = nullptr);

    const std::optional<CanvasAssignment> &assignment() const { return m_assignment; }
    bool hasAssignment() const { return m_assignment.has_value(); }
    QString courseName() const { return m_courseName; }
    QRectF anchorFrame() const { return m_anchorFrame; }
    bool isVisible() const { return m_isVisible; }

    void show(const CanvasAssignment &assignment, const QString &courseName, const QRectF &anchorFrame);
    Q_INVOKABLE void dismiss();

    Scheduler schedulerForTesting;

Q_SIGNALS:
    void assignmentChanged();
    void courseNameChanged();
    void anchorFrameChanged();
    void isVisibleChanged();

private:
    void setVisible(bool visible);
    void clearContent();

    std::optional<CanvasAssignment> m_assignment;
    QString m_courseName;
    QRectF m_anchorFrame;
    bool m_isVisible = false;
};
