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
#include <atomic>
#include <cmath>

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

constexpr std::size_t maxSamples = 256;
// Below this much observed time a refill rate is noise.
constexpr double learningSeconds = 0.05;
// The margin a request keeps above the reservation when the answers report tiny costs.
constexpr double smallestMargin = 1.0;
// How many recent costs the next one is expected from.
constexpr int costSamples = 20;
// How often a request that waits for running ones to end looks again.
constexpr milliseconds runningPoll{200};

std::atomic<qint64> skippedNanoseconds{0};

double secondsOf(CanvasThrottle::Clock::duration span)
{
    return duration<double>(span).count();
}

std::optional<double> requestCost(const HttpResponse &response)
{
    const auto header = response.header("X-Request-Cost");
    if (!header)
        return std::nullopt;
    bool ok = false;
    const double value = header->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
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

CanvasThrottle::Clock::time_point CanvasThrottle::now()
{
    return Clock::now() + nanoseconds(skippedNanoseconds.load());
}

CanvasThrottle::InFlight::InFlight(CanvasThrottle &throttle)
    : m_throttle(throttle)
{
    QMutexLocker lock(&m_throttle.m_mutex);
    if (++m_throttle.m_inFlight > 1)
        m_throttle.m_lastOverlap = now();
}

CanvasThrottle::InFlight::~InFlight()
{
    QMutexLocker lock(&m_throttle.m_mutex);
    --m_throttle.m_inFlight;
}

QCoro::Task<HttpResponse> CanvasThrottle::send(QNetworkRequest request, HttpRequestOptions options)
{
    const InFlight sent(*this);
    HttpResponse response = co_await NetworkSession::shared().send(std::move(request), std::move(options));
    noteReply(response);
    co_return response;
}

void CanvasThrottle::noteReply(const HttpResponse &response)
{
    const auto remaining = CanvasRefusal::remainingBudget(response);
    const auto cost = requestCost(response);
    QMutexLocker lock(&m_mutex);
    if (!remaining) {
        if (response.status >= 200 && response.status <= 299)
            m_samples.clear(); // Canvas reports no budget where none applies
        return;
    }
    Sample sample;
    sample.at = now();
    sample.remaining = *remaining;
    sample.cost = cost.value_or(0.0);
    // Canvas reports the cost of every request it ran; a refusal costs nothing.
    sample.costKnown = cost || response.status == 403 || response.status == 429;
    sample.alone = m_inFlight <= 1;
    if (!sample.alone)
        m_lastOverlap = sample.at;
    addSampleLocked(sample);
}

void CanvasThrottle::addSampleLocked(Sample sample)
{
    while (!m_samples.empty() && sample.at - m_samples.front().at > m_policy.memory)
        m_samples.pop_front();
    if (!m_samples.empty()) {
        const Sample &previous = m_samples.back();
        sample.continuous = previous.alone && sample.alone && sample.costKnown && m_lastOverlap <= previous.at;
        // A drop our own request cannot explain: the school changed its budget, or another client
        // of this token spent it. What was learned before no longer holds.
        const double gain = sample.remaining + sample.cost - previous.remaining;
        if (sample.continuous && gain < -(smallestMargin + 0.01 * std::abs(previous.remaining))) {
            m_samples.clear();
            sample.continuous = false;
        }
    }
    m_samples.push_back(sample);
    if (m_samples.size() > maxSamples)
        m_samples.pop_front();
}

std::optional<CanvasThrottle::Budget> CanvasThrottle::budgetLocked(Clock::time_point at) const
{
    if (m_samples.empty())
        return std::nullopt;
    Budget budget;
    for (const Sample &sample : m_samples)
        budget.bucket = std::max(budget.bucket, sample.remaining + sample.cost);

    // The refill: how much the budget grew between answers, beyond what the requests cost, over
    // the time that passed. An answer at the brim of the bucket may have stopped growing early.
    double gained = 0;
    double elapsed = 0;
    for (std::size_t i = 1; i < m_samples.size(); ++i) {
        const Sample &previous = m_samples[i - 1];
        const Sample &sample = m_samples[i];
        if (!sample.continuous || sample.remaining + sample.cost >= budget.bucket - 0.01)
            continue;
        const double seconds = secondsOf(sample.at - previous.at);
        if (seconds <= 0)
            continue;
        gained += sample.remaining + sample.cost - previous.remaining;
        elapsed += seconds;
    }
    budget.refillLearned = elapsed >= learningSeconds && gained > 0;
    budget.refillPerSecond = budget.refillLearned ? gained / elapsed : m_policy.refillPerSecond;

    double costs = 0;
    int counted = 0;
    for (auto it = m_samples.rbegin(); it != m_samples.rend() && counted < costSamples; ++it) {
        if (it->costKnown && it->cost > 0) {
            costs += it->cost;
            ++counted;
        }
    }
    budget.expectedCost = counted > 0 ? costs / counted : smallestMargin;

    const Sample &last = m_samples.back();
    budget.refilled = last.remaining + budget.refillPerSecond * std::max(0.0, secondsOf(at - last.at));
    budget.remaining = std::min(budget.refilled, std::max(budget.bucket, last.remaining));
    return budget;
}

std::optional<CanvasThrottle::Budget> CanvasThrottle::budget() const
{
    QMutexLocker lock(&m_mutex);
    return budgetLocked(now());
}

milliseconds CanvasThrottle::pacingDelay() const
{
    QMutexLocker lock(&m_mutex);
    if (!m_policy.pacing || m_samples.empty())
        return milliseconds(0);
    const Clock::time_point at = now();
    const std::optional<Budget> budget = budgetLocked(at);
    if (!budget || budget->refillPerSecond <= 0)
        return milliseconds(0);
    // The request goes in while the budget covers its reservation (and those of requests still
    // running); the margin of one expected cost keeps the next answer from ending at the edge.
    // A lone request is judged against the refill alone, not the bucket: a bucket the recent
    // answers underrate must never hold it back. Beside running ones it also waits while the
    // bucket cannot hold all their reservations at once: for them to end.
    const double needed = m_policy.reserve * (1 + m_inFlight) + std::max(budget->expectedCost, smallestMargin);
    if (budget->refilled >= needed)
        return m_inFlight > 0 && budget->remaining < needed ? std::min(m_policy.longestPacing, runningPoll)
                                                            : milliseconds(0);
    const double seconds = (needed - budget->refilled) / budget->refillPerSecond;
    return std::min(m_policy.longestPacing, milliseconds(qint64(std::ceil(seconds * 1000.0))));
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
    const milliseconds real = std::max(pauseHookForTesting ? pauseHookForTesting(duration) : duration, milliseconds(0));
    if (real < duration)
        skippedNanoseconds += duration_cast<nanoseconds>(duration - real).count();
    co_await QCoro::sleepFor(real);
}

CanvasThrottle::Counters CanvasThrottle::counters() const
{
    QMutexLocker lock(&m_mutex);
    return m_counters;
}

void CanvasThrottle::noteThrottled(const HttpResponse &response)
{
    const bool reported = CanvasRefusal::remainingBudget(response).has_value();
    QMutexLocker lock(&m_mutex);
    ++m_counters.throttledReplies;
    if (reported)
        return; // the refusal's own report of the budget stands (noteReply read it)
    // A refusal that reports nothing means nothing is left, whatever the last reply said.
    const std::optional<Budget> budget = budgetLocked(now());
    Sample sample;
    sample.at = now();
    sample.remaining = std::min(budget ? budget->remaining : 0.0, 0.0);
    sample.costKnown = false;
    addSampleLocked(sample);
}

void CanvasThrottle::noteRetry(milliseconds delay)
{
    QMutexLocker lock(&m_mutex);
    ++m_counters.retries;
    m_counters.waited += delay;
}

void CanvasThrottle::notePacedRequest()
{
    QMutexLocker lock(&m_mutex);
    ++m_counters.pacedRequests;
}

void CanvasThrottle::notePacingWait(milliseconds delay)
{
    QMutexLocker lock(&m_mutex);
    m_counters.waited += delay;
}
