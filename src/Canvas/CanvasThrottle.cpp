// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasThrottle.h"

#include "Canvas/CanvasRefusal.h"

#include <QCoreApplication>
#include <QHash>
#include <QRandomGenerator>
#include <QUrl>

#include <QCoro/QCoroTimer>
#include <algorithm>

using namespace std::chrono;

namespace {

QMutex registryMutex;
QHash<QString, std::shared_ptr<CanvasThrottle>> &registry()
{
    static QHash<QString, std::shared_ptr<CanvasThrottle>> throttles;
    return throttles;
}

QString schoolKey(const QString &baseURL)
{
    const QUrl url(baseURL);
    if (!url.isValid() || url.host().isEmpty())
        return baseURL;
    return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':')
           + QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}

} // namespace

CanvasThrottleWaits &CanvasThrottleWaits::shared()
{
    static CanvasThrottleWaits *waits = [] {
        auto *created = new CanvasThrottleWaits;
        if (QCoreApplication *app = QCoreApplication::instance())
            created->moveToThread(app->thread());
        return created;
    }();
    return *waits;
}

namespace {

void announceWaits()
{
    QMetaObject::invokeMethod(&CanvasThrottleWaits::shared(), &CanvasThrottleWaits::changed, Qt::AutoConnection);
}

} // namespace

CanvasThrottle::WaitScope::WaitScope(CanvasThrottle &throttle)
    : m_throttle(throttle)
{
    {
        QMutexLocker lock(&m_throttle.m_mutex);
        ++m_throttle.m_waiting;
    }
    announceWaits();
}

CanvasThrottle::WaitScope::~WaitScope()
{
    {
        QMutexLocker lock(&m_throttle.m_mutex);
        --m_throttle.m_waiting;
    }
    announceWaits();
}

bool CanvasThrottle::isWaiting() const
{
    QMutexLocker lock(&m_mutex);
    return m_waiting > 0;
}

std::shared_ptr<CanvasThrottle> CanvasThrottle::forSchool(const QString &baseURL)
{
    QMutexLocker lock(&registryMutex);
    auto &throttle = registry()[schoolKey(baseURL)];
    if (!throttle)
        throttle = std::make_shared<CanvasThrottle>();
    return throttle;
}

void CanvasThrottle::resetForTesting()
{
    QMutexLocker lock(&registryMutex);
    registry().clear();
}

CanvasThrottle::Policy CanvasThrottle::policy() const
{
    QMutexLocker lock(&m_mutex);
    return m_policy;
}

void CanvasThrottle::setPolicy(const Policy &policy)
{
    QMutexLocker lock(&m_mutex);
    m_policy = policy;
}

void CanvasThrottle::noteReply(const HttpResponse &response)
{
    const auto remaining = CanvasRefusal::remainingBudget(response);
    QMutexLocker lock(&m_mutex);
    if (remaining) {
        m_remaining = remaining;
        m_remainingAt = steady_clock::now();
        m_bucket = std::max(m_bucket, *remaining);
    } else if (response.status >= 200 && response.status <= 299) {
        m_remaining.reset(); // Canvas reports no budget where none applies
    }
}

double CanvasThrottle::lowMarkLocked() const
{
    const double aboveReserve = std::max(0.0, m_bucket - m_policy.reserve);
    return std::min(m_policy.lowBudget, m_policy.reserve + aboveReserve * m_policy.lowShare);
}

std::optional<double> CanvasThrottle::remainingNowLocked() const
{
    if (!m_remaining)
        return std::nullopt;
    const double regained =
        m_policy.refillPerSecond * std::max(0.0, duration<double>(steady_clock::now() - m_remainingAt).count());
    // It never refills past the bucket; a refusal's zero may lie below what was ever reported.
    return std::min(*m_remaining + regained, std::max(m_bucket, *m_remaining));
}

void CanvasThrottle::creditLocked(milliseconds delay)
{
    if (!m_remaining)
        return;
    m_remaining = *m_remaining + m_policy.refillPerSecond * double(delay.count()) / 1000.0;
    // The pause's own time is credited now, not again when it has passed.
    m_remainingAt = std::max(m_remainingAt, steady_clock::now()) + delay;
}

std::optional<double> CanvasThrottle::lowMark() const
{
    QMutexLocker lock(&m_mutex);
    if (!m_remaining)
        return std::nullopt;
    return lowMarkLocked();
}

milliseconds CanvasThrottle::pacingDelay() const
{
    QMutexLocker lock(&m_mutex);
    const std::optional<double> remaining = remainingNowLocked();
    if (!remaining || m_policy.refillPerSecond <= 0)
        return milliseconds(0);
    const double low = lowMarkLocked();
    if (*remaining >= low)
        return milliseconds(0);
    const double seconds = (low - *remaining) / m_policy.refillPerSecond;
    return std::min(m_policy.longestPacing, milliseconds(qint64(seconds * 1000.0 + 0.5)));
}

std::optional<milliseconds> CanvasThrottle::retryDelay(int attemptsMade, milliseconds waitedSoFar,
                                                       std::optional<milliseconds> retryAfter)
{
    const Policy policy = this->policy();
    if (attemptsMade >= policy.maxAttempts)
        return std::nullopt;
    const milliseconds left = policy.maxTotalWait - waitedSoFar;
    if (left <= milliseconds(0))
        return std::nullopt;

    auto jitter = [](milliseconds upTo) {
        return upTo.count() > 0 ? milliseconds(QRandomGenerator::global()->bounded(qint64(upTo.count()) + 1))
                                : milliseconds(0);
    };
    if (retryAfter) {
        // The server named its wait: take it in full (a little more, so clients told the same
        // moment do not all come back at once), or give up if it does not fit.
        const milliseconds delay = *retryAfter + jitter(std::min(milliseconds(1000), *retryAfter / 10));
        if (delay > left)
            return std::nullopt;
        return delay;
    }
    // Exponential back-off with "equal jitter": half the step fixed, half random.
    const int doublings = std::clamp(attemptsMade - 1, 0, 20);
    const milliseconds step = std::min(policy.longestDelay,
                                       milliseconds(policy.firstDelay.count() * (qint64(1) << doublings)));
    const milliseconds delay = step / 2 + jitter(step - step / 2);
    return std::min(delay, left);
}

QCoro::Task<void> CanvasThrottle::pause(milliseconds duration)
{
    const milliseconds real = pauseHookForTesting ? pauseHookForTesting(duration) : duration;
    co_await QCoro::sleepFor(std::max(real, milliseconds(0)));
}

CanvasThrottle::Counters CanvasThrottle::counters() const
{
    QMutexLocker lock(&m_mutex);
    return m_counters;
}

void CanvasThrottle::noteThrottled()
{
    QMutexLocker lock(&m_mutex);
    ++m_counters.throttledReplies;
    // A refusal means nothing is left, whatever the last reply said.
    m_remaining = std::min(m_remaining.value_or(0.0), 0.0);
    m_remainingAt = steady_clock::now();
}

void CanvasThrottle::noteRetry(milliseconds delay)
{
    QMutexLocker lock(&m_mutex);
    ++m_counters.retries;
    m_counters.waited += delay;
    creditLocked(delay);
}

void CanvasThrottle::notePacing(milliseconds delay)
{
    QMutexLocker lock(&m_mutex);
    ++m_counters.pacedRequests;
    m_counters.waited += delay;
    // The budget refills meanwhile; the next reply will say by how much exactly.
    creditLocked(delay);
}
