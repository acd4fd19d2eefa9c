// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Backend/AIService.h"

#include "Backend/AuthService.h"
#include "Backend/BackendSettings.h"
#include "Platform/CrashReporter.h"
#include "Platform/Graphemes.h"
#include "Platform/Log.h"
#include "Platform/NetworkSession.h"

#include <QNetworkRequest>
#include <QStringDecoder>

#include <QCoro/QCoroTimer>
#include <algorithm>
#include <cmath>

VEMPARISTO_LOG_CATEGORY(lcAIService, "com.vemparisto.canvas", "AIService")

namespace {

std::unique_ptr<AIService> &sharedSlot()
{
    static std::unique_ptr<AIService> instance;
    return instance;
}

const QString signInText = QStringLiteral("Please sign in to use AI features.");
const QString sessionExpiredText = QStringLiteral("Your session has expired. Please sign in again.");
const QString unknownErrorText = QStringLiteral("Unknown error");
const QString unreachableText = QStringLiteral("Failed to reach AI service.");
const QString rateLimitText = QStringLiteral("Rate limit reached. Please wait a moment.");
const QString gatewayTimeoutText = QStringLiteral("The AI took too long to respond. Try selecting fewer files.");
const QString cancelledText = QStringLiteral("The request was cancelled.");
const QString insecureAddressText = QStringLiteral("the backend address must use https");

QString attemptsFailed(const QString &lastError, std::int64_t attempts)
{
    return lastError + QStringLiteral("\n\nAll ") + QString::number(attempts) + QStringLiteral(" attempts failed.");
}

QString timedOutText(std::int64_t attempts)
{
    return attemptsFailed(QStringLiteral("The request timed out. Try selecting fewer files or a shorter section."),
                          attempts);
}

QString connectFailedText(const QString &description)
{
    return QStringLiteral("Failed to connect to AI service: ") + description;
}

QString serverErrorText(int status)
{
    return QStringLiteral("Server error (") + QString::number(status) + QStringLiteral("). Retrying...");
}

// The answer is rendered as Markdown with HTML; text from the server must show as the characters
// it holds, never as markup.
QString escapedForMarkdown(const QString &text)
{
    return text.toHtmlEscaped();
}

// A fenced code block that the excerpt cannot close early: the fence is longer than any run of
// backticks inside it.
QString codeBlock(const QString &text)
{
    qsizetype longestRun = 0;
    qsizetype run = 0;
    for (const QChar c : text) {
        run = c == u'`' ? run + 1 : 0;
        longestRun = std::max(longestRun, run);
    }
    const QString fence(std::max<qsizetype>(3, longestRun + 1), u'`');
    return fence + u'\n' + text + u'\n' + fence;
}

QString unexpectedResponseText(const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(body);
    const QString excerpt = decoder.hasError() ? QStringLiteral("<non-utf8>") : Graphemes::truncated(decoded, 500);
    return QStringLiteral("Unexpected response from AI service.\n\n**Debug:** \n") + codeBlock(excerpt);
}

// Message and code of an error reply; "Request failed." and "" when the body does not say.
std::pair<QString, QString> errorDetails(const QByteArray &body)
{
    QString message = QStringLiteral("Request failed.");
    QString code;
    const auto json = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (json.is_object()) {
        if (const auto it = json.find("message"); it != json.end() && it->is_string())
            message = QString::fromStdString(it->get<std::string>());
        if (const auto it = json.find("error"); it != json.end() && it->is_string())
            code = QString::fromStdString(it->get<std::string>());
    }
    return {message, code};
}

// The answer of a 200 reply, when the body is an object with a string "content".
struct AcceptedReply
{
    QString content;
    std::int64_t inputTokens = 0;
    std::int64_t outputTokens = 0;
    QString model; // empty when the reply names none
};

std::optional<AcceptedReply> acceptedReply(const QByteArray &body)
{
    const auto json = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    const auto content = json.find("content");
    if (content == json.end() || !content->is_string())
        return std::nullopt;
    AcceptedReply reply;
    reply.content = QString::fromStdString(content->get<std::string>());
    if (const auto usage = json.find("usage"); usage != json.end() && usage->is_object()) {
        if (const auto it = usage->find("input"); it != usage->end() && it->is_number_integer())
            reply.inputTokens = it->get<std::int64_t>();
        if (const auto it = usage->find("output"); it != usage->end() && it->is_number_integer())
            reply.outputTokens = it->get<std::int64_t>();
    }
    if (const auto model = json.find("model"); model != json.end() && model->is_string())
        reply.model = QString::fromStdString(model->get<std::string>());
    return reply;
}

std::chrono::milliseconds attemptTimeout(double seconds)
{
    if (!(seconds > 0))
        return std::chrono::milliseconds(0); // no time-out of our own
    const double ms = std::min(seconds * 1000.0, 1e12);
    return std::chrono::milliseconds(std::max<long long>(1, std::llround(ms)));
}

// 2^i seconds after attempt index i; the exponent is bounded so the wait stays representable.
std::chrono::milliseconds backoff(std::int64_t attemptIndex)
{
    return std::chrono::seconds(std::int64_t{1} << std::clamp<std::int64_t>(attemptIndex, 0, 30));
}

QNetworkRequest backendRequest(const QUrl &url, const QString &token)
{
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", QByteArrayLiteral("Bearer ") + token.toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    return request;
}

QByteArray serialised(const nlohmann::json &body)
{
    return QByteArray::fromStdString(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

nlohmann::json requestBody(const QString &endpointPath, const QString &systemPrompt,
                           const QList<AIChatMessage> &messages, const AIRequestConfig &config)
{
    nlohmann::json body = nlohmann::json::object();
    body["systemPrompt"] = systemPrompt.toStdString();
    if (endpointPath == AIService::studyToolPath) {
        body["userPrompt"] = messages.isEmpty() ? std::string() : messages.first().content.toStdString();
    } else {
        nlohmann::json list = nlohmann::json::array();
        for (const AIChatMessage &message : messages)
            list.push_back({{"role", message.role.toStdString()}, {"content", message.content.toStdString()}});
        body["messages"] = std::move(list);
    }
    body["config"] = config.backendConfig.toStdString();
    if (config.routing)
        body["routing"] = config.routing->asDictionary();
    return body;
}

QCoro::Task<std::optional<QString>> sharedValidToken()
{
    co_return co_await AuthService::shared().getValidToken();
}

QCoro::Task<void> sharedRefreshSession()
{
    co_await AuthService::shared().refreshSession();
}

QCoro::Task<void> timerWait(std::chrono::milliseconds duration)
{
    co_await QCoro::sleepFor(duration);
}

} // namespace

AIService &AIService::shared()
{
    auto &slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<AIService>();
    return *slot;
}

void AIService::setSharedForTesting(std::unique_ptr<AIService> service)
{
    sharedSlot() = std::move(service);
}

AIService::Collaborators AIService::defaultCollaborators()
{
    Collaborators collaborators;
    collaborators.validToken = sharedValidToken;
    collaborators.refreshSession = sharedRefreshSession;
    collaborators.trackEvent = [](const QString &name, const QVariantMap &properties) {
        AuthService::shared().trackEvent(name, properties);
    };
    collaborators.wait = timerWait;
    return collaborators;
}

AIService::AIService(QObject *parent)
    : AIService(defaultCollaborators(), parent)
{
}

AIService::AIService(Collaborators collaborators, QObject *parent)
    : QObject(parent)
    , m_collaborators(std::move(collaborators))
    , m_responseCache(m_collaborators.clock)
{
    const Collaborators defaults = defaultCollaborators();
    if (!m_collaborators.validToken)
        m_collaborators.validToken = defaults.validToken;
    if (!m_collaborators.refreshSession)
        m_collaborators.refreshSession = defaults.refreshSession;
    if (!m_collaborators.trackEvent)
        m_collaborators.trackEvent = defaults.trackEvent;
    if (!m_collaborators.wait)
        m_collaborators.wait = defaults.wait;
}

QString AIService::cacheKey(const QString &endpointPath, const QString &backendConfig, const QString &systemPrompt,
                            const QList<AIChatMessage> &messages)
{
    QList<QString> parts{endpointPath, backendConfig, systemPrompt};
    for (const AIChatMessage &message : messages) {
        parts.append(message.role);
        parts.append(message.content);
    }
    return AIResponseCache::key(parts);
}

QCoro::Task<QString> AIService::chat(QString systemPrompt, QList<AIChatMessage> messages, AIRequestConfig config)
{
    co_return co_await cachedRequest(chatPath, std::move(systemPrompt), std::move(messages), std::move(config));
}

QCoro::Task<QString> AIService::studyTool(QString systemPrompt, QString userPrompt, AIRequestConfig config)
{
    QList<AIChatMessage> messages{AIChatMessage{QStringLiteral("user"), std::move(userPrompt)}};
    co_return co_await cachedRequest(studyToolPath, std::move(systemPrompt), std::move(messages), std::move(config));
}

QCoro::Task<AIService::StudyToolOutcome> AIService::studyToolOutcome(QString systemPrompt, QString userPrompt,
                                                                    AIRequestConfig config, QObject *owner)
{
    RequestOwner bound{owner, owner != nullptr};
    QList<AIChatMessage> messages{AIChatMessage{QStringLiteral("user"), std::move(userPrompt)}};
    Outcome outcome = co_await cachedOutcome(studyToolPath, std::move(systemPrompt), std::move(messages),
                                             std::move(config), std::move(bound));
    StudyToolOutcome result{std::move(outcome.text), outcome.accepted, std::move(outcome.model)};
    co_return result;
}

QCoro::Task<QString> AIService::cachedRequest(QString endpointPath, QString systemPrompt,
                                              QList<AIChatMessage> messages, AIRequestConfig config)
{
    Outcome outcome = co_await cachedOutcome(std::move(endpointPath), std::move(systemPrompt), std::move(messages),
                                             std::move(config), RequestOwner());
    QString text = std::move(outcome.text);
    co_return text;
}

QCoro::Task<AIService::Outcome> AIService::cachedOutcome(QString endpointPath, QString systemPrompt,
                                                         QList<AIChatMessage> messages, AIRequestConfig config,
                                                         RequestOwner owner)
{
    const bool useCache = config.responseCacheTTL > 0;
    const QString key = useCache ? cacheKey(endpointPath, config.backendConfig, systemPrompt, messages) : QString();
    if (useCache) {
        m_responseCache.evictExpiredEntries();
        if (const auto hit = m_responseCache.lookup(key)) {
            if (endpointPath == chatPath) {
                qCInfo(lcAIService).noquote() << QStringLiteral("💾 [AIService] Local cache HIT (key: %1, age: %2s)")
                                                     .arg(key.left(12))
                                                     .arg(static_cast<qint64>(hit->ageSeconds));
            }
            // Only accepted answers are ever stored.
            co_return Outcome{hit->response, true, hit->model};
        }
    }

    Outcome outcome = co_await request(endpointPath, systemPrompt, messages, config, owner);
    if (useCache && outcome.accepted)
        m_responseCache.store(key, outcome.text, config.responseCacheTTL, outcome.model);
    co_return outcome;
}

QCoro::Task<AIService::Outcome> AIService::request(QString endpointPath, QString systemPrompt,
                                                    QList<AIChatMessage> messages, AIRequestConfig config,
                                                    RequestOwner owner)
{
    const std::optional<QString> token = co_await m_collaborators.validToken();
    if (owner.gone())
        co_return Outcome{cancelledText};
    if (!token || token->isEmpty())
        co_return Outcome{signInText};
    co_return co_await postToBackend(endpointPath, requestBody(endpointPath, systemPrompt, messages, config), *token,
                                     config, owner);
}

QCoro::Task<AIService::Outcome> AIService::postToBackend(QString path, nlohmann::json body, QString token,
                                                          AIRequestConfig config, RequestOwner owner)
{
    const QUrl url = BackendSettings::endpoint(path);
    const std::int64_t attempts = config.maxRetries;

    m_collaborators.trackEvent(path.contains(QLatin1String("study-tool")) ? QStringLiteral("study_tool_used")
                                                                          : QStringLiteral("ai_question_asked"),
                               QVariantMap{{QStringLiteral("config"), config.backendConfig}});

    if (!NetworkSession::mayCarryCredentials(url)) {
        qCWarning(lcAIService).noquote() << "❌ [AIService] Refusing to send the account token to"
                                         << Log::redactUrl(url);
        co_return Outcome{connectFailedText(insecureAddressText)};
    }

    QString lastError = unknownErrorText;
    for (std::int64_t i = 0; i < attempts; ++i) {
        HttpRequestOptions options;
        options.method = "POST";
        options.body = serialised(body);
        options.timeout = attemptTimeout(config.timeout);
        options.abandonWith = owner.object;
        if (owner.gone())
            co_return Outcome{cancelledText};
        qCInfo(lcAIService).noquote()
            << QStringLiteral("📤 [AIService] Backend %1 attempt %2 — config: %3").arg(path).arg(i + 1).arg(config.backendConfig);

        const QByteArray payload = options.body;
        const HttpResponse response = co_await NetworkSession::shared().send(backendRequest(url, token), options);

        if (response.status < 0) {
            if (response.timedOut) {
                qCWarning(lcAIService).noquote() << "❌ [AIService] Request failed:" << response.errorString;
                // The count is of the attempts actually made: a time-out ends the request at once.
                co_return Outcome{timedOutText(i + 1)};
            }
            if (response.error == QNetworkReply::NoError) {
                lastError = unreachableText;
                continue;
            }
            if (response.error == QNetworkReply::OperationCanceledError) {
                // Somebody gave up on this request; trying again would go against that, and it is
                // no fault to report.
                qCInfo(lcAIService).noquote() << "🛑 [AIService] Request given up:" << response.errorString;
                co_return Outcome{owner.gone() ? cancelledText
                                               : attemptsFailed(connectFailedText(response.errorString), i + 1)};
            }
            if (CrashReporter::shared().isStarted())
                CrashReporter::shared().captureError(QStringLiteral("AIService"), response.errorString);
            qCWarning(lcAIService).noquote() << "❌ [AIService] Request failed:" << response.errorString;
            lastError = connectFailedText(response.errorString);
            if (i < attempts - 1)
                co_await m_collaborators.wait(backoff(i));
            continue;
        }

        if (response.status == 200) {
            const std::optional<AcceptedReply> reply = acceptedReply(response.body);
            if (!reply)
                co_return Outcome{unexpectedResponseText(response.body)};
            m_sessionInputTokens += reply->inputTokens;
            m_sessionOutputTokens += reply->outputTokens;
            m_sessionRequestCount += 1;
            qCInfo(lcAIService).noquote() << QStringLiteral("✅ [AIService] Success via %1 — in: %2, out: %3")
                                                 .arg(reply->model.isEmpty() ? QStringLiteral("unknown") : reply->model)
                                                 .arg(m_sessionInputTokens)
                                                 .arg(m_sessionOutputTokens);
            co_return Outcome{reply->content, true, reply->model};
        }

        const auto [message, code] = errorDetails(response.body);
        qCWarning(lcAIService).noquote()
            << QStringLiteral("⚠️ [AIService] Backend error %1: %2 (%3)").arg(response.status).arg(message, code);

        if (response.status == 401) {
            if (i == 0)
                co_return co_await refreshAndResend(path, payload, config, owner);
            co_return Outcome{sessionExpiredText};
        }
        if (response.status == 429) {
            co_await m_collaborators.wait(backoff(i));
            lastError = rateLimitText;
            continue;
        }
        if (response.status == 503)
            co_return Outcome{QStringLiteral("AI service is temporarily unavailable. ") + escapedForMarkdown(message)};
        if (response.status == 504)
            co_return Outcome{gatewayTimeoutText};
        if (response.status >= 500) {
            co_await m_collaborators.wait(backoff(i));
            lastError = serverErrorText(response.status);
            continue;
        }
        co_return Outcome{QStringLiteral("AI error: ") + escapedForMarkdown(message)};
    }

    m_collaborators.trackEvent(QStringLiteral("ai_question_failed"), QVariantMap{{QStringLiteral("error"), lastError}});
    co_return Outcome{attemptsFailed(lastError, attempts)};
}

QCoro::Task<AIService::Outcome> AIService::refreshAndResend(QString path, QByteArray body, AIRequestConfig config,
                                                             RequestOwner owner)
{
    co_await m_collaborators.refreshSession();
    const std::optional<QString> token = co_await m_collaborators.validToken();
    if (owner.gone())
        co_return Outcome{cancelledText};
    if (!token || token->isEmpty())
        co_return Outcome{sessionExpiredText};

    const QUrl url = BackendSettings::endpoint(path);
    HttpRequestOptions options;
    options.method = "POST";
    options.body = body;
    options.timeout = attemptTimeout(config.timeout);
    options.abandonWith = owner.object;
    const HttpResponse response = co_await NetworkSession::shared().send(backendRequest(url, *token), options);
    if (response.status != 200)
        co_return Outcome{sessionExpiredText};
    const std::optional<AcceptedReply> reply = acceptedReply(response.body);
    if (!reply)
        co_return Outcome{sessionExpiredText};
    m_sessionRequestCount += 1;
    co_return Outcome{reply->content, true, reply->model};
}
