// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasInstitutionSearchService.h"

#include "Canvas/CanvasAPIService.h"
#include "Platform/Graphemes.h"
#include "Platform/Log.h"
#include "Platform/NetworkSession.h"

#include <QNetworkRequest>
#include <QUrl>
#include <QUrlQuery>

VEMPARISTO_LOG_CATEGORY(lcInstitutionSearch, "com.vemparisto.canvas", "InstitutionSearch")

CanvasInstitutionSearchService &CanvasInstitutionSearchService::shared()
{
    static CanvasInstitutionSearchService instance;
    return instance;
}

CanvasInstitutionSearchService::CanvasInstitutionSearchService(QString searchBaseURL)
    : searchBaseURL(std::move(searchBaseURL))
{
}

QString CanvasInstitutionSearchService::defaultSearchBaseURL()
{
    QString base = qEnvironmentVariable(searchURLEnvironmentVariable).trimmed();
    if (base.isEmpty())
        base = defaultSearchHost;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + searchPath;
}

QCoro::Task<std::expected<QList<CanvasInstitution>, CanvasFailure>>
CanvasInstitutionSearchService::search(QString query) const
{
    using Result = std::expected<QList<CanvasInstitution>, CanvasFailure>;
    if (Graphemes::count(query) < minimumQueryLength)
        co_return Result();

    QUrl url(searchBaseURL, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        co_return Result();
    // Every reserved character of the typed text is percent-encoded ("+" and "&" included).
    url.setQuery(QStringLiteral("name=") + QString::fromLatin1(QUrl::toPercentEncoding(query)), QUrl::StrictMode);
    if (!url.isValid())
        co_return Result();

    qCInfo(lcInstitutionSearch).noquote() << QStringLiteral("🔍 [Search] Searching institutions: '%1'").arg(query);

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    HttpRequestOptions options;
    options.timeout = requestTimeout;
    const HttpResponse response = co_await NetworkSession::shared().send(request, options);

    const bool notHttp = response.status < 0 && response.error == QNetworkReply::NoError && !response.timedOut;
    if (response.status < 0 && !notHttp)
        co_return std::unexpected(CanvasFailure(CanvasTransportError{response.error, response.errorString,
                                                                     response.timedOut}));

    const int status = notHttp ? 0 : response.status;
    if (status != 200) {
        qCInfo(lcInstitutionSearch).noquote() << QStringLiteral("❌ [Search] Failed with status %1").arg(status);
        co_return Result();
    }

    const auto json = parseCanvasJson(response.body);
    if (!json)
        co_return std::unexpected(CanvasFailure(json.error()));
    auto institutions = CanvasJson::Field<QList<CanvasInstitution>>::decode(*json);
    if (!institutions)
        co_return std::unexpected(CanvasFailure(institutions.error()));

    qCInfo(lcInstitutionSearch).noquote()
        << QStringLiteral("✅ [Search] Found %1 institutions").arg(institutions->size());
    co_return std::move(*institutions);
}
