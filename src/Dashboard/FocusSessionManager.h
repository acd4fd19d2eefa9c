// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QDateTime>
#include <QObject>

#include <optional>

// The app-wide study-time tracker: a focus session runs while a tutor session is open.
// For now it only knows whether a session runs and since when; totals, streaks and their store
// arrive with the analytics views.
class FocusSessionManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
public:
    static FocusSessionManager &shared();
    explicit FocusSessionManager(QObject *parent = nullptr) : QObject(parent) {}

    bool isActive() const { return m_sessionStart.has_value(); }
    const std::optional<QDateTime> &sessionStart() const { return m_sessionStart; }

    void startSession(std::optional<qint64> assignmentId = std::nullopt,
                      std::optional<QString> assignmentName = std::nullopt,
                      std::optional<qint64> courseId = std::nullopt);
    // Ends the running session; nothing happens when none runs.
    Q_INVOKABLE void endSession();

Q_SIGNALS:
    void isActiveChanged();

private:
    std::optional<QDateTime> m_sessionStart;
};
