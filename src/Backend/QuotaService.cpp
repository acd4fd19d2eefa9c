// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Backend/QuotaService.h"

#include "Backend/AuthService.h"
#include "Backend/BackendSettings.h"
#include "Platform/Log.h"
#include "Platform/NetworkSession.h"

#include <QJSEngine>
#include <QNetworkRequest>

#include <limits>
#include <nlohmann/json.hpp>

VEMPARISTO_LOG_CATEGORY(lcQuotaService, "com.vemparisto.canvas", "QuotaService")

namespace {

// The instance lives in a function-local static, so it is created on first use and not during
// static initialisation; shared() fills the slot lazily, and setSharedForTesting replaces it,
// which destroys the instance it held before.
std::unique_ptr<QuotaService> &sharedSlot()
{
    static std::unique_ptr<QuotaService> instance;
    return instance;
}

// A JSON integer that fits the field; strings, fractions and booleans are not counts.
std::optional<int> integerMember(const nlohmann::json &object, const char *key)
{
    // Missing keys and every non-integer JSON type give nullopt; both branches then check the
    // value against the int range, so 3000000000 (unsigned) or -3000000000 (signed) gives nullopt
    // instead of wrapping.
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            return std::nullopt;
        return static_cast<int>(value);
    }
    const auto value = it->get<std::int64_t>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(value);
}

} // namespace

QuotaService &QuotaService::shared()
{
    auto &slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<QuotaService>(nullptr);
    return *slot;
}

void QuotaService::setSharedForTesting(std::unique_ptr<QuotaService> service)
{
    sharedSlot() = std::move(service);
}

QuotaService *QuotaService::create(QQmlEngine *, QJSEngine *)
{
    QuotaService *service = &shared();
    // Marking the instance C++-owned keeps the QML engine from deleting it, so QML and C++ both
    // use the object that shared() returns.
    QJSEngine::setObjectOwnership(service, QJSEngine::CppOwnership);
    return service;
}

QuotaService::QuotaService(QObject *parent) : QObject(parent) {}

void QuotaService::setField(int &field, int value, void (QuotaService::*changed)())
{
    // A signal is emitted only on a real change, so a refresh that returns the same counts does
    // not re-evaluate QML bindings.
    if (field == value)
        return;
    field = value;
    Q_EMIT(this->*changed)();
}

bool QuotaService::applyUsage(const QByteArray &body)
{
    // Exceptions are off for this parse, so malformed input yields a discarded value; that value
    // is not an object, and the method returns false without throwing.
    const auto object = nlohmann::json::parse(body.toStdString(), nullptr, false);
    if (!object.is_object())
        return false;
    const auto copy = [this](const nlohmann::json &from, const char *key, int &field, void (QuotaService::*changed)()) {
        if (const auto value = integerMember(from, key))
            setField(field, *value, changed);
    };
    // Each section and each key is optional: a reply that has only "daily" updates the two used
    // counts and keeps the limits, including the defaults.
    if (const auto daily = object.find("daily"); daily != object.end() && daily->is_object()) {
        copy(*daily, "chat_requests", m_dailyChatUsed, &QuotaService::dailyChatUsedChanged);
        copy(*daily, "study_tool_requests", m_dailyStudyUsed, &QuotaService::dailyStudyUsedChanged);
    }
    if (const auto limits = object.find("limits"); limits != object.end() && limits->is_object()) {
        copy(*limits, "daily_chat_limit", m_dailyChatLimit, &QuotaService::dailyChatLimitChanged);
        copy(*limits, "daily_study_tool_limit", m_dailyStudyLimit, &QuotaService::dailyStudyLimitChanged);
        copy(*limits, "sonnet_cap", m_sonnetCap, &QuotaService::sonnetCapChanged);
        copy(*limits, "sonnet_used", m_sonnetUsed, &QuotaService::sonnetUsedChanged);
    }
    // isLoaded becomes true after the first reply that is a JSON object, even one with no
    // recognised keys, and nothing here sets it back to false.
    if (!m_isLoaded) {
        m_isLoaded = true;
        Q_EMIT isLoadedChanged();
    }
    return true;
}

QCoro::Task<void> QuotaService::refresh()
{
    // The service may be destroyed while the coroutine is suspended, for example when
    // setSharedForTesting replaces it, so self is checked after each co_await before any member is
    // touched.
    QPointer<QuotaService> self(this);
    const auto token = co_await AuthService::shared().getValidToken();
    if (!self)
        co_return;
    if (!token) {
        qCInfo(lcQuotaService).noquote() << "⚠️ [QuotaService] No valid token — skipping refresh";
        co_return;
    }
    const QUrl url = BackendSettings::endpoint(QStringLiteral("/ai/usage"));
    // When the session does not allow credentials for this URL, refresh returns without sending
    // and without logging.
    if (!NetworkSession::mayCarryCredentials(url))
        co_return;

    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    HttpRequestOptions options;
    options.timeout = requestTimeout;
    const HttpResponse response = co_await NetworkSession::shared().send(request, options);
    if (!self)
        co_return;
    if (response.isTransportFailure()) {
        qCWarning(lcQuotaService).noquote() << "⚠️ [QuotaService] Fetch failed:"
                                            << (response.timedOut ? QStringLiteral("timed out") : response.errorString);
        co_return;
    }
    if (response.status != 200) {
        qCWarning(lcQuotaService).noquote() << "⚠️ [QuotaService] Non-200 response:" << response.status;
        co_return;
    }
    if (!applyUsage(response.body)) {
        qCWarning(lcQuotaService).noquote() << "⚠️ [QuotaService] Invalid JSON response";
        co_return;
    }
    qCInfo(lcQuotaService).noquote() << QStringLiteral("✅ [QuotaService] Refreshed — chat %1/%2, study %3/%4, sonnet %5/%6")
                                            .arg(m_dailyChatUsed)
                                            .arg(m_dailyChatLimit)
                                            .arg(m_dailyStudyUsed)
                                            .arg(m_dailyStudyLimit)
                                            .arg(m_sonnetUsed)
                                            .arg(m_sonnetCap);
}

void QuotaService::requestRefresh()
{
    refresh(); // finishes on its own
}

void QuotaService::startPolling()
{
    // Replacing the unique_ptr destroys any earlier timer along with its connection, so calling
    // startPolling twice leaves one timer running, not two.
    m_pollTimer = std::make_unique<QTimer>();
    m_pollTimer->setInterval(m_pollInterval);
    connect(m_pollTimer.get(), &QTimer::timeout, this, &QuotaService::requestRefresh);
    m_pollTimer->start();
}
