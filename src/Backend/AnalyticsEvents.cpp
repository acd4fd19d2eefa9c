// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Analytics events: handed over by any component, sent in a task of their own while an account
// access token is stored, never awaited, retried or kept.
#include "Backend/AuthService.h"

#include "Backend/BackendSettings.h"
#include "Platform/NetworkSession.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>

void AuthService::trackEvent(const QString &name)
{
    if (const auto token = storedAccessToken())
        sendEventDetached(*token, name, std::nullopt);
}

void AuthService::trackEvent(const QString &name, const QVariantMap &properties)
{
    if (const auto token = storedAccessToken())
        sendEventDetached(*token, name, properties);
}

void AuthService::sendEventDetached(QString token, QString name, std::optional<QVariantMap> properties)
{
    // The task finishes on its own; dropping it here is what makes the send fire-and-forget.
    sendEvent(std::move(token), std::move(name), std::move(properties));
}

QCoro::Task<void> AuthService::sendEvent(QString token, QString name, std::optional<QVariantMap> properties)
{
    // The base address already ends in "/v1"; the events path carries its own version segment.
    const QUrl url = BackendSettings::endpoint(QStringLiteral("/v1/events"));
    if (!NetworkSession::mayCarryCredentials(url))
        co_return;
    QJsonObject body{{QStringLiteral("event"), name}};
    if (properties)
        body.insert(QStringLiteral("properties"), QJsonObject::fromVariantMap(*properties));

    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    HttpRequestOptions options;
    options.method = "POST";
    options.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    options.timeout = m_options.eventTimeout;
    co_await NetworkSession::shared().send(request, options); // the outcome is not read
}
