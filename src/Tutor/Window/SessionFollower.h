// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class StudySessionViewModel;
Q_MOC_INCLUDE("Tutor/Session/StudySessionViewModel.h")

// The base of a pane's derived state: it follows one session and calls `recompute` whenever the
// session publishes one of the signals the pane reads, and once more when the session changes.
class SessionFollower : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(StudySessionViewModel *session READ session WRITE setSession NOTIFY sessionChanged)
public:
    using SessionSignal = void (StudySessionViewModel::*)();

    StudySessionViewModel *session() const { return m_session; }
    void setSession(StudySessionViewModel *session);

Q_SIGNALS:
    void sessionChanged();

protected:
    SessionFollower(QList<SessionSignal> followed, QObject *parent);
    virtual void recompute() = 0;

    QPointer<StudySessionViewModel> m_session;

private:
    QList<SessionSignal> m_followed;
    QList<QMetaObject::Connection> m_connections;
};
