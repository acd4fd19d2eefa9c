// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Window/CanvasBrowserRules.h"

#include "Platform/Graphemes.h"
#include "Tutor/Session/CanvasAddresses.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrlQuery>

namespace CanvasBrowserRules {

namespace {

template <typename T>
std::optional<T> fieldOf(const QVariantMap &map, const QString &key)
{
    const auto it = map.constFind(key);
    if (it == map.cend() || it->typeId() != qMetaTypeId<T>())
        return std::nullopt;
    return it->value<T>();
}

// Scheme (https when none), host and, where the address names one, port: the school's web
// pages may sit on a port of their own, and the download must reach the same server.
QString originOf(const QUrl &url)
{
    QString origin = (url.scheme().isEmpty() ? QStringLiteral("https") : url.scheme()) + QStringLiteral("://")
                     + url.host();
    if (url.port() != -1)
        origin += QLatin1Char(':') + QString::number(url.port());
    return origin;
}

int effectivePort(const QUrl &url)
{
    if (url.port() != -1)
        return url.port();
    return url.scheme() == u"https" ? 443 : url.scheme() == u"http" ? 80 : -1;
}

} // namespace

std::optional<PageTextResult> parsePageTextResult(const QVariant &result)
{
    if (result.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = result.toMap();
    PageTextResult parsed;
    parsed.title = fieldOf<QString>(map, QStringLiteral("title")).value_or(QString());
    parsed.text = fieldOf<QString>(map, QStringLiteral("text")).value_or(QString());
    parsed.url = fieldOf<QString>(map, QStringLiteral("url")).value_or(QString());
    parsed.fileDownloadURL = fieldOf<QString>(map, QStringLiteral("fileDownloadURL"));
    parsed.isFilePreview = fieldOf<bool>(map, QStringLiteral("isFilePreview")).value_or(false);
    return parsed;
}

QString cleanedText(const QString &text)
{
    static const QRegularExpression longSpace(QStringLiteral("\\s{3,}"));
    QString cleaned = text;
    cleaned.replace(longSpace, QStringLiteral("\n\n"));
    return cleaned.trimmed();
}

std::optional<QUrl> parsedAddress(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

std::optional<QString> decodedFileName(const QUrl &url)
{
    const QString encodedPath = url.path(QUrl::FullyEncoded);
    const QString last = encodedPath.section(QLatin1Char('/'), -1);
    // A "%" not followed by two hex digits does not decode, nor do bytes that are not UTF-8.
    static const QRegularExpression strayPercent(QStringLiteral("%(?![0-9A-Fa-f]{2})"));
    if (strayPercent.match(last).hasMatch())
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8(QByteArray::fromPercentEncoding(last.toUtf8()));
    if (utf8.hasError())
        return std::nullopt;
    decoded.replace(QLatin1Char('+'), QLatin1Char(' '));
    return decoded;
}

QString pageTextTitle(const QString &title, const std::optional<QString> &fileDownloadURL, const QString &pageTitle)
{
    if (Graphemes::count(title) >= 3)
        return title;
    if (fileDownloadURL) {
        if (const auto url = parsedAddress(*fileDownloadURL))
            return decodedFileName(*url).value_or(QStringLiteral("Document"));
    }
    return pageTitle.isEmpty() ? QStringLiteral("Document Preview") : pageTitle;
}

std::optional<QString> fallbackDownloadAddress(const QUrl &page)
{
    static const QRegularExpression fileId(QStringLiteral("/files/(\\d+)"));
    const QString path = page.path();
    if (const auto match = fileId.match(path); match.hasMatch()) {
        const QString verifier = QUrlQuery(page).queryItemValue(QStringLiteral("verifier"), QUrl::FullyEncoded);
        return originOf(page) + match.captured(0) + QStringLiteral("/download?verifier=") + verifier;
    }
    if (path.toLower().contains(u"/files/")) {
        const QString whole = page.toString(QUrl::FullyEncoded);
        return whole.section(QLatin1Char('?'), 0, 0) + QStringLiteral("/download");
    }
    return std::nullopt;
}

std::optional<QList<PageLink>> parseLinkResult(const QVariant &result)
{
    if (result.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList entries = result.toList();
    QList<PageLink> links;
    for (const QVariant &entry : entries) {
        if (entry.typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        const QVariantMap map = entry.toMap();
        const auto href = fieldOf<QString>(map, QStringLiteral("href"));
        const auto text = fieldOf<QString>(map, QStringLiteral("text"));
        if (!href || !text)
            continue;
        links.append(PageLink{*href, *text, *href, false, std::nullopt, std::nullopt});
    }
    return links;
}

std::optional<OverlayFile> overlayFile(const QVariant &body)
{
    if (body.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = body.toMap();
    if (map.isEmpty() || fieldOf<QString>(map, QStringLiteral("type")) != QStringLiteral("fileOverlay"))
        return std::nullopt;
    const QString address = fieldOf<QString>(map, QStringLiteral("fileDownloadURL")).value_or(QString());
    if (address.isEmpty())
        return std::nullopt;
    const QString given = fieldOf<QString>(map, QStringLiteral("title")).value_or(QString());
    const QString orDocument = given.isEmpty() ? QStringLiteral("Document") : given;

    if (!given.isEmpty() && given != u"Document" && Graphemes::count(given) >= 3)
        return OverlayFile{address, given};
    const auto url = parsedAddress(address);
    if (!url)
        return OverlayFile{address, orDocument};
    const QString name = decodedFileName(*url).value_or(QStringLiteral("Document"));
    if (name != u"download" && Graphemes::count(name) >= 3)
        return OverlayFile{address, name};
    const QStringList components = url->path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.size() >= 2)
        return OverlayFile{address, components.at(components.size() - 2)};
    return OverlayFile{address, orDocument};
}

bool isViewerAddress(const QString &address)
{
    const QString lowered = address.toLower();
    return lowered.contains(CanvasAddresses::previewCDNHostFragment)
           || lowered.contains(CanvasAddresses::canvasDocViewerHostFragment)
           || lowered.contains(CanvasAddresses::onlineDocViewerHostFragment)
           || (lowered.contains(u"/preview") && !lowered.contains(u"/files/"));
}

QString overlayDownloadAddress(const QString &address, const std::optional<QUrl> &currentURL)
{
    const auto url = parsedAddress(address);
    if (!url || !currentURL || currentURL->host().isEmpty())
        return address;
    const auto id = CanvasAddresses::extractCanvasFileId(*url);
    if (!id)
        return address;
    return originOf(*currentURL) + QStringLiteral("/files/") + *id + QStringLiteral("/download");
}

bool isSchoolPage(const QUrl &page, const QUrl &schoolOrigin)
{
    if (!page.isValid() || page.host().isEmpty() || schoolOrigin.host().isEmpty())
        return false;
    return page.scheme().compare(schoolOrigin.scheme(), Qt::CaseInsensitive) == 0
           && page.host().compare(schoolOrigin.host(), Qt::CaseInsensitive) == 0
           && effectivePort(page) == effectivePort(schoolOrigin);
}

} // namespace CanvasBrowserRules
