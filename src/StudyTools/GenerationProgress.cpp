// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "StudyTools/GenerationProgress.h"

#include <algorithm>
#include <cmath>

namespace GenerationProgressText {

double expectedDuration(qint64 totalChars)
{
    // Expected seconds are the characters over 500 plus 15, and at least 20. Examples: 2,500
    // characters give 20; 50,000 give 115.
    return std::max(20.0, static_cast<double>(totalChars) / 500.0 + 15.0);
}

double barFraction(double elapsed, qint64 totalChars)
{
    // The bar is capped at 0.95, so it never looks finished while the request still runs. Example:
    // 57.5 s of 115 gives 0.5.
    return std::min(0.95, elapsed / expectedDuration(totalChars));
}

QString phaseText(double elapsed, qint64 totalChars, int fileCount, const QString &toolName)
{
    const double progress = elapsed / expectedDuration(totalChars);
    // The first 8 s go by the clock alone, whatever the size; after that the phase follows the
    // share of the expected time. Example: 50,000 characters at 60 s give 0.52, so "Writing".
    if (elapsed < 3)
        return QStringLiteral("Preparing materials...");
    if (elapsed < 8)
        return QStringLiteral("Reading %1 source%2...").arg(fileCount).arg(fileCount == 1 ? QString() : QStringLiteral("s"));
    if (progress < 0.5)
        return QStringLiteral("Analyzing content...");
    if (progress < 0.8)
        return QStringLiteral("Writing ") + toolName + QStringLiteral("...");
    return QStringLiteral("Finalizing...");
}

QString countText(int fileCount)
{
    return QStringLiteral("%1 source%2").arg(fileCount).arg(fileCount == 1 ? QString() : QStringLiteral("s"));
}

QString sizeText(qint64 totalChars)
{
    // Decimal kilo, with 1,000 KB and more shown as MB to one digit. Examples: 48,000 gives "48
    // KB"; 1,500,000 gives "1.5 MB".
    const double kilo = static_cast<double>(totalChars) / 1000.0;
    if (kilo >= 1000)
        return QString::asprintf("%.1f MB", kilo / 1000.0);
    return QString::asprintf("%.0f KB", kilo);
}

QString elapsedText(double elapsed)
{
    // Negative time shows as 0 and fractions are dropped. Example: 125.7 gives "2:05".
    const qint64 seconds = static_cast<qint64>(std::trunc(std::max(0.0, elapsed)));
    if (seconds < 60)
        return QString::number(seconds) + QLatin1Char('s');
    return QString::asprintf("%lld:%02lld", static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
}

QString remainingText(double elapsed, qint64 totalChars)
{
    // Whole seconds left, never below 0; once the expected time has passed, the text says "almost
    // done".
    const qint64 remaining = std::max<qint64>(0, static_cast<qint64>(std::trunc(expectedDuration(totalChars) - elapsed)));
    if (remaining == 0)
        return QStringLiteral("almost done");
    QString formatted;
    // A minute or more shows whole minutes, rounded down: 119 s gives "1 min".
    if (remaining >= 60)
        formatted = QString::number(remaining / 60) + QStringLiteral(" min");
    else
        formatted = QString::number(std::max<qint64>(5, (remaining + 4) / 5 * 5)) + QLatin1Char('s');
    return QStringLiteral("about ") + formatted + QStringLiteral(" left");
}

} // namespace GenerationProgressText

GenerationProgress::GenerationProgress(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, &GenerationProgress::tick);
}

void GenerationProgress::setRunning(bool running)
{
    // Setting the current state again does nothing, so no duplicate signals go out.
    if (running == m_timer.isActive())
        return;
    if (running) {
        m_elapsed = 0;
        m_orbPhase = 0;
        m_timer.start();
    } else {
        m_timer.stop();
    }
    Q_EMIT runningChanged();
    // One immediate ticked, so the texts refresh without waiting for the first 50 ms tick.
    Q_EMIT ticked();
}

QString GenerationProgress::phaseText() const
{
    return GenerationProgressText::phaseText(m_elapsed, m_totalChars, m_fileCount, m_toolName);
}

void GenerationProgress::tick()
{
    // Elapsed time counts from startTime, not from setRunning. An invalid startTime falls back to
    // now, which gives 0.
    const QDateTime start = m_startTime.isValid() ? m_startTime : QDateTime::currentDateTimeUtc();
    m_elapsed = std::max<qint64>(0, start.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
    // The orb phase grows by a fixed step per tick, not by measured time.
    m_orbPhase += 2.4;
    Q_EMIT ticked();
}
