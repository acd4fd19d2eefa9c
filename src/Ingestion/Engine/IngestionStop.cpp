// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Engine/IngestionStop.h"

#include <QTimer>
#include <QCoro/QCoroSignal>

void IngestionStop::request()
{
    if (m_requested)
        return;
    m_requested = true;
    Q_EMIT stopRequested();
}

QCoro::Task<void> IngestionStop::pause(std::chrono::nanoseconds duration, std::shared_ptr<IngestionStop> stop)
{
    // Rounded up, and a precise timer (a coarse one may fire 5 % early): a pacing wait must
    // never come out shorter than asked.
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(duration);
    if (milliseconds.count() <= 0 || (stop && stop->isRequested()))
        co_return;
    IngestionStop woken; // fires once, when the time is up or the run's stop comes first
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &woken, &IngestionStop::request);
    if (stop)
        QObject::connect(stop.get(), &IngestionStop::stopRequested, &woken, &IngestionStop::request);
    timer.start(milliseconds);
    co_await qCoro(&woken, &IngestionStop::stopRequested);
}
