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

// Whether the link-params after a link-value's ">" hold rel="…" with "next" among its
// space-separated relation types. Relation types compare without regard to case (RFC 8288); the
// value must be quoted, as Canvas always writes it.
bool namesNextRelation(QStringView params)
{
    for (QStringView param : params.split(QLatin1Char(';'))) {
        param = param.trimmed();
        const qsizetype equals = param.indexOf(QLatin1Char('='));
        if (equals < 0 || param.left(equals).trimmed().compare(QLatin1String("rel"), Qt::CaseInsensitive) != 0)
            continue;
        const QStringView value = param.mid(equals + 1).trimmed();
        if (value.size() < 2 || !value.startsWith(QLatin1Char('"')) || !value.endsWith(QLatin1Char('"')))
            return false;
        for (QStringView type : value.mid(1, value.size() - 2).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (type.trimmed().compare(QLatin1String("next"), Qt::CaseInsensitive) == 0)
                return true;
        }
        return false; // only the first "rel" counts
    }
    return false;
}

bool isUsableAddress(const QUrl &url)
{
    return url.isValid() && !url.isRelative() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

} // namespace

std::expected<std::optional<QUrl>, CanvasPaginationError> parseNextLinkHeader(const QString &linkHeader)
{
    for (const QString &rawPart : splitLinkValues(linkHeader)) {
        const QString part = rawPart.trimmed();
        const qsizetype open = part.indexOf(QLatin1Char('<'));
        const qsizetype close = part.indexOf(QLatin1Char('>'));
        if (open < 0 || close < 0 || open > close)
            continue;
        if (!namesNextRelation(QStringView(part).mid(close + 1)))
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
