// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Dashboard/AssignmentPreviewState.h"

#include <QPointer>
#include <QTimer>

AssignmentPreviewState::AssignmentPreviewState(QObject *parent) : QObject(parent) {}

void AssignmentPreviewState::show(const CanvasAssignment &assignment, const QString &courseName,
                                  const QRectF &anchorFrame)
{
    // The assignment is replaced and announced on every call, even with an identical value, so
    // listeners rebuild the card. Course name and frame notify only on a real change.
    m_assignment = assignment;
    Q_EMIT assignmentChanged();
    if (m_courseName != courseName) {
        m_courseName = courseName;
        Q_EMIT courseNameChanged();
    }
    if (m_anchorFrame != anchorFrame) {
        m_anchorFrame = anchorFrame;
        Q_EMIT anchorFrameChanged();
    }
    setVisible(true);
}

void AssignmentPreviewState::dismiss()
{
    setVisible(false);
    // The guarded pointer lets the delayed cleanup do nothing when this object is destroyed before
    // cleanupDelay passes.
    QPointer<AssignmentPreviewState> self(this);
    auto cleanup = [self] {
        // A card shown again meanwhile keeps its new content.
        if (self && !self->m_isVisible)
            self->clearContent();
    };
    // A test scheduler, when set, receives the delay and the cleanup instead of a real timer, so
    // tests step time themselves.
    if (schedulerForTesting)
        schedulerForTesting(cleanupDelay, cleanup);
    else
        QTimer::singleShot(cleanupDelay, this, cleanup);
}

void AssignmentPreviewState::setVisible(bool visible)
{
    // Equal values return early, so isVisibleChanged fires only on a real change.
    if (m_isVisible == visible)
        return;
    m_isVisible = visible;
    Q_EMIT isVisibleChanged();
}

void AssignmentPreviewState::clearContent()
{
    // Each field emits only when it held something, so clearing an already empty card emits
    // nothing.
    if (m_assignment) {
        m_assignment.reset();
        Q_EMIT assignmentChanged();
    }
    if (!m_courseName.isEmpty()) {
        m_courseName.clear();
        Q_EMIT courseNameChanged();
    }
    if (!m_anchorFrame.isNull()) {
        m_anchorFrame = QRectF();
        Q_EMIT anchorFrameChanged();
    }
}
