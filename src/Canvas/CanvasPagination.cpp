// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Canvas/CanvasPagination.h"

#include <QStringList>

namespace CanvasPagination {

namespace {

// Splits a Link header into its link-values. Every link-value begins with "<", so only a comma
// followed by "<" starts a new one; a comma inside an address (or a parameter) stays where it is.
QStringList splitLinkValues(const QString &header)
{
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < header.size(); ++i) {
        if (header[i] != QLatin1Char(','))
            continue;
        qsizetype next = i + 1;
        while (next < header.size() && header[next].isSpace())
            ++next;
        if (next < header.size() && header[next] == QLatin1Char('<')) {
            parts.append(header.mid(start, i - start));
            start = i + 1;
        }
    }
    parts.append(header.mid(start));
    return parts;
}

bool isUsableAddress(const QUrl &url)
{
    return url.isValid() && !url.isRelative() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

} // namespace

std::expected<std::optional<QUrl>, CanvasPaginationError> parseNextLinkHeader(const QString &linkHeader)
{
    static const QLatin1String nextRelation("rel=\"next\"");
    for (const QString &rawPart : splitLinkValues(linkHeader)) {
        const QString part = rawPart.trimmed();
        if (!part.contains(nextRelation))
            continue;
        const qsizetype open = part.indexOf(QLatin1Char('<'));
        const qsizetype close = part.indexOf(QLatin1Char('>'));
        if (open < 0 || close < 0 || open > close)
            continue;
        const QUrl address(part.mid(open + 1, close - open - 1), QUrl::StrictMode);
        if (!isUsableAddress(address))
            return std::unexpected(CanvasPaginationError::invalidNextLink);
        return address;
    }
    return std::optional<QUrl>();
}

std::expected<std::optional<QUrl>, CanvasPaginationError> parseNextLink(const HttpResponse &response)
{
    const auto header = response.header("Link");
    if (!header)
        return std::optional<QUrl>();
    return parseNextLinkHeader(QString::fromUtf8(*header));
}

} // namespace CanvasPagination
