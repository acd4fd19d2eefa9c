// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Dashboard/FocusSessionManager.h"

FocusSessionManager &FocusSessionManager::shared()
{
    static FocusSessionManager *instance = new FocusSessionManager;
    return *instance;
}

void FocusSessionManager::startSession(std::optional<qint64>, std::optional<QString>, std::optional<qint64>)
{
    m_sessionStart = QDateTime::currentDateTimeUtc();
    Q_EMIT isActiveChanged();
}

void FocusSessionManager::endSession()
{
    if (!m_sessionStart)
        return;
    m_sessionStart.reset();
    Q_EMIT isActiveChanged();
}
