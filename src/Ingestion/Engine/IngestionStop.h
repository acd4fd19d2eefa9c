// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QCoro/QCoroTask>
#include <chrono>
#include <memory>

// A run's stop request: set once by the app (sign-out, course data cleared), read by the run
// between its steps, and it cuts the run's pauses short.
class IngestionStop : public QObject
{
    Q_OBJECT
public:
    bool isRequested() const { return m_requested; }
    void request();

    // Waits `duration` on the calling thread's event loop, or less when `stop` is requested
    // before or meanwhile. Never fails.
    static QCoro::Task<void> pause(std::chrono::nanoseconds duration, std::shared_ptr<IngestionStop> stop);

Q_SIGNALS:
    void stopRequested();

private:
    bool m_requested = false;
};
