// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Window/SessionFollower.h"

#include "Tutor/Session/StudySessionViewModel.h"

SessionFollower::SessionFollower(QList<SessionSignal> followed, QObject *parent)
    : QObject(parent)
    , m_followed(std::move(followed))
{
}

void SessionFollower::setSession(StudySessionViewModel *session)
{
    if (m_session == session)
        return;
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_session = session;
    if (session) {
        for (const SessionSignal signal : std::as_const(m_followed))
            m_connections.append(connect(session, signal, this, [this] { recompute(); }));
    }
    recompute();
    Q_EMIT sessionChanged();
}
