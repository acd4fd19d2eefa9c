// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Backend/AIRequestConfig.h"
#include "Backend/AIResponseCache.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <QCoro/QCoroTask>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <nlohmann/json.hpp>

// One message of a chat request, passed to the backend as it stands.
struct AIChatMessage
{
    QString role;
    QString content;

    friend bool operator==(const AIChatMessage &, const AIChatMessage &) = default;
};

// The one road from the application to a language model: chat requests from the tutor and
// study-tool requests (study guides, index cards, practice exams, the assignment overview, the
// PDF annotator) go to the product backend with the account's token. Every request returns one
// text — the answer, or a sentence for the student saying what went wrong; nothing is thrown.
//
// Lives on the main thread; requests interleave only at their network waits.
class AIService : public QObject
{
    Q_OBJECT
public:
    using CacheEntry = AIResponseCache::Entry;

    static inline const QString chatPath = QStringLiteral("/ai/chat");
    static inline const QString studyToolPath = QStringLiteral("/ai/study-tool");

    // What the client needs from the rest of the application. The defaults use the shared
    // account service and real timers; tests swap in their own (empty members keep the default).
    struct Collaborators
    {
        std::function<QCoro::Task<std::optional<QString>>()> validToken;
        std::function<QCoro::Task<void>()> refreshSession;
        std::function<void(const QString &name, const QVariantMap &properties)> trackEvent;
        std::function<QCoro::Task<void>(std::chrono::milliseconds)> wait; // back-off between attempts
        AIResponseCache::Clock clock;
    };

    static AIService &shared();
    // Replaces the shared instance (nullptr: a fresh one with the defaults on next use).
    static void setSharedForTesting(std::unique_ptr<AIService> service);
    static Collaborators defaultCollaborators();

    explicit AIService(QObject *parent = nullptr);
    explicit AIService(Collaborators collaborators, QObject *parent = nullptr);

    QCoro::Task<QString> chat(QString systemPrompt, QList<AIChatMessage> messages, AIRequestConfig config);
    QCoro::Task<QString> studyTool(QString systemPrompt, QString userPrompt, AIRequestConfig config);

    // The same request, also telling whether `text` is the model's answer (`accepted`) or the
    // client's sentence about a failure, for callers that must not parse one as the other, and
    // which model the backend says wrote the answer (empty when it did not say).
    struct StudyToolOutcome
    {
        QString text;
        bool accepted = false;
        QString model{};
    };
    // `owner`, when given, bounds the request: once it goes, the request in flight is aborted and
    // nothing more is sent for it (the outcome is not accepted, nothing is counted).
    QCoro::Task<StudyToolOutcome> studyToolOutcome(QString systemPrompt, QString userPrompt, AIRequestConfig config,
                                                   QObject *owner = nullptr);

    // The cache key of a request: endpoint, backend configuration name, system prompt and the
    // messages (a study-tool request counts as the single "user" message of its user prompt).
    static QString cacheKey(const QString &endpointPath, const QString &backendConfig,
                            const QString &systemPrompt, const QList<AIChatMessage> &messages);

    const AIResponseCache &responseCache() const { return m_responseCache; }
    std::int64_t sessionInputTokens() const { return m_sessionInputTokens; }
    std::int64_t sessionOutputTokens() const { return m_sessionOutputTokens; }
    std::int64_t sessionRequestCount() const { return m_sessionRequestCount; }

private:
    // Who may give a request up, when somebody may.
    struct RequestOwner
    {
        QPointer<QObject> object;
        bool given = false;
        bool gone() const { return given && !object; }
    };

    // What a request came back with; only `accepted` answers (a 200 with content) are cached.
    struct Outcome
    {
        QString text;
        bool accepted = false;
        QString model{};
    };

    QCoro::Task<QString> cachedRequest(QString endpointPath, QString systemPrompt,
                                       QList<AIChatMessage> messages, AIRequestConfig config);
    QCoro::Task<Outcome> cachedOutcome(QString endpointPath, QString systemPrompt, QList<AIChatMessage> messages,
                                       AIRequestConfig config, RequestOwner owner);
    QCoro::Task<Outcome> request(QString endpointPath, QString systemPrompt, QList<AIChatMessage> messages,
                                 AIRequestConfig config, RequestOwner owner);
    QCoro::Task<Outcome> postToBackend(QString path, nlohmann::json body, QString token, AIRequestConfig config,
                                       RequestOwner owner);
    QCoro::Task<Outcome> refreshAndResend(QString path, QByteArray body, AIRequestConfig config, RequestOwner owner);

    Collaborators m_collaborators;
    AIResponseCache m_responseCache;
    std::int64_t m_sessionInputTokens = 0;
    std::int64_t m_sessionOutputTokens = 0;
    std::int64_t m_sessionCacheReadTokens = 0;     // no reply reports prompt-cache figures
    std::int64_t m_sessionCacheCreationTokens = 0;
    std::int64_t m_sessionRequestCount = 0;
};
