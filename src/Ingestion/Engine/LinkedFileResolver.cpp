// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Engine/LinkedFileResolver.h"

#include "Canvas/CanvasAPIService.h"
#include "Canvas/CanvasFile.h"
#include "Ingestion/Engine/FetchedFiles.h"
#include "Ingestion/Engine/FetchedRecords.h"
#include "Ingestion/Engine/WordCount.h"
#include "Ingestion/Parsers/DefaultParserRegistry.h"
#include "Platform/Graphemes.h"
#include "Platform/Log.h"
#include "Platform/NetworkSession.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QSet>
#include <variant>

VEMPARISTO_LOG_CATEGORY(lcLinkedFiles, "com.vemparisto.ingestion", "LinkedFiles")

namespace LinkedFileResolver {

namespace {

QUrl &outsideSiteForTesting()
{
    static QUrl origin;
    return origin;
}

std::optional<std::chrono::milliseconds> &pauseOverride()
{
    static std::optional<std::chrono::milliseconds> pause;
    return pause;
}

const QStringList &fileExtensions()
{
    static const QStringList extensions{
        QStringLiteral("pdf"), QStringLiteral("docx"), QStringLiteral("doc"),  QStringLiteral("pptx"),
        QStringLiteral("ppt"), QStringLiteral("txt"),  QStringLiteral("rtf"),  QStringLiteral("csv"),
        QStringLiteral("xlsx"), QStringLiteral("xls"), QStringLiteral("html"), QStringLiteral("htm"),
        QStringLiteral("md")};
    return extensions;
}

// The failure of one link, as the page result's error list shows it, with Canvas's answer when
// the file did not come.
struct LinkFailure
{
    QString message;
    std::optional<CanvasFailure> failure;
};
// Nothing to add and nothing wrong (too large, no parser, not an address, blank text).
struct NothingToAdd
{
};
using LinkOutcome = std::variant<ResolvedFile, NothingToAdd, LinkFailure>;

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == QLatin1String("https") ? 443 : 80) == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

bool isInternalAddress(const QString &host)
{
    const QString lower = host.toLower();
    if (lower == QLatin1String("localhost") || lower.endsWith(QLatin1String(".localhost")))
        return true;
    QHostAddress address(host);
    if (address.isNull())
        return false;
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped); // IPv4, or IPv4 mapped into IPv6
    if (mapped) {
        return (v4 >> 24) == 127 || (v4 >> 24) == 10 || (v4 >> 24) == 0 || (v4 >> 20) == 0xAC1 // 172.16/12
            || (v4 >> 16) == 0xC0A8                                                           // 192.168/16
            || (v4 >> 16) == 0xA9FE                                                           // 169.254/16
            || (v4 >> 22) == ((100u << 2) | 1u);                                              // 100.64/10
    }
    return address.isLoopback() || address.isLinkLocal() || address.isSiteLocal() || address.isUniqueLocalUnicast()
        || address == QHostAddress(QHostAddress::AnyIPv6);
}

QString titleOf(const QString &innerHtml)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]+>"));
    QString title = innerHtml;
    title.remove(tags);
    return title.trimmed();
}

// A linked file whose bytes are here and whose parse is still to come.
struct Fetched
{
    QByteArray bytes;
    QString filename;
    const ContentParser *parser = nullptr;
    FoundLink link;
    QString extension;
};
using FetchOutcome = std::variant<Fetched, LinkOutcome>;

// The bytes of one linked file: from the run's record of fetched files when there is one.
QCoro::Task<CanvasResult<CanvasDownload>> bytesOf(std::optional<CanvasFile> metadata, QString address,
                                                  std::shared_ptr<FetchedFiles> files)
{
    if (files && metadata)
        co_return co_await files->file(*metadata, maxLinkedFileBytes);
    if (files)
        co_return co_await files->address(address, maxLinkedFileBytes);
    co_return co_await CanvasAPIService::downloadFile(address, maxLinkedFileBytes);
}

QCoro::Task<FetchOutcome> download(std::optional<CanvasFile> metadata, QString address, QString filename,
                                   const ContentParser *parser, FoundLink link, QString extension,
                                   std::shared_ptr<FetchedFiles> files)
{
    auto downloaded = co_await bytesOf(std::move(metadata), std::move(address), std::move(files));
    if (!downloaded)
        co_return LinkOutcome(LinkFailure{downloaded.error().message(), downloaded.error()});
    if (downloaded->bytes.isEmpty())
        co_return LinkOutcome(LinkFailure{QStringLiteral("Downloaded file '%1' is empty").arg(link.title), std::nullopt});
    co_return Fetched{std::move(downloaded->bytes), std::move(filename), parser, std::move(link), std::move(extension)};
}

QCoro::Task<LinkOutcome> parse(Fetched fetched)
{
    const std::int64_t size = fetched.bytes.size();
    const auto parsed = co_await fetched.parser->parseAsync(std::move(fetched.bytes), fetched.filename);
    if (!parsed)
        co_return LinkFailure{parsed.error().message(), std::nullopt};
    if (parsed->trimmed().isEmpty())
        co_return NothingToAdd{};
    co_return ResolvedFile{std::move(fetched.link), *parsed,
                           fetched.extension.isEmpty() ? QStringLiteral("unknown") : fetched.extension, size};
}

// The link's requests: metadata (for a Canvas file, unless it came attached) and the download,
// with the tests that keep files from being downloaded at all.
QCoro::Task<FetchOutcome> fetchLink(FoundLink link, std::optional<CanvasFile> attached,
                                    std::shared_ptr<CanvasAPIService> api, const ContentParserRegistry *registry,
                                    std::shared_ptr<FetchedFiles> files, std::shared_ptr<FetchedRecords> records)
{
    if (link.canvasFileId) {
        // GCC 12: a co_await inside "?:" corrupts the frame; await into the local first.
        CanvasResult<CanvasFile> metadata = attached ? CanvasResult<CanvasFile>(*attached) : CanvasResult<CanvasFile>();
        if (!attached && records)
            metadata = co_await records->file(*link.canvasFileId);
        else if (!attached)
            metadata = co_await api->fetchFile(*link.canvasFileId);
        if (!metadata)
            co_return LinkOutcome(LinkFailure{metadata.error().message(), metadata.error()});
        // A file locked for the student comes with an empty "url".
        if (!metadata->url || metadata->url->isEmpty())
            co_return LinkOutcome(LinkFailure{QStringLiteral("No download URL for '%1'").arg(link.title), std::nullopt});
        if (metadata->size && *metadata->size > maxLinkedFileBytes) {
            qCInfo(lcLinkedFiles).noquote() << QStringLiteral("  ⏭️ Skipping '%1' — too large (%2 bytes)")
                                                   .arg(metadata->filename)
                                                   .arg(*metadata->size);
            co_return LinkOutcome(NothingToAdd{});
        }
        const QString extension = ContentParser::lowercaseExtension(metadata->filename);
        const ContentParser *parser = registry->parser(metadata->filename, metadata->contentType);
        if (!parser) {
            qCInfo(lcLinkedFiles).noquote()
                << QStringLiteral("  ⏭️ No parser for '%1' (.%2)").arg(metadata->filename, extension);
            co_return LinkOutcome(NothingToAdd{});
        }
        const QString address = *metadata->url;
        const QString filename = metadata->filename;
        co_return co_await download(*metadata, address, filename, parser, std::move(link), extension, files);
    }

    const QUrl url(link.rawURL);
    if (!url.isValid() || url.scheme().isEmpty())
        co_return LinkOutcome(NothingToAdd{}); // a relative address: nothing to fetch it from
    if (!mayFetchOutsideLink(url, QUrl(api->baseURL))) {
        qCInfo(lcLinkedFiles).noquote() << QStringLiteral("  ⏭️ Not fetching '%1' — %2 is not an address links may be fetched from")
                                               .arg(link.title, Log::redactUrl(url));
        co_return LinkOutcome(NothingToAdd{});
    }
    const QString filename = url.fileName();
    const QString extension = ContentParser::lowercaseExtension(filename);
    const ContentParser *parser = registry->parser(filename, std::nullopt);
    if (!parser) {
        qCInfo(lcLinkedFiles).noquote() << QStringLiteral("  ⏭️ No parser for '%1' (.%2)").arg(filename, extension);
        co_return LinkOutcome(NothingToAdd{});
    }
    const QString address = link.rawURL;
    co_return co_await download(std::nullopt, address, filename, parser, std::move(link), extension, files);
}

} // namespace

QList<LinkWithAttachment> linksWithAttachments(const QString &html, const QList<CanvasFile> &attachments)
{
    QList<LinkWithAttachment> all;
    QSet<std::int64_t> ids;
    for (const FoundLink &link : findFileLinks(html)) {
        if (link.canvasFileId)
            ids.insert(*link.canvasFileId);
        all.append({link, std::nullopt});
    }
    for (const CanvasFile &file : attachments) {
        if (ids.contains(file.id))
            continue;
        ids.insert(file.id);
        const QString title = file.displayName.trimmed().isEmpty() ? file.filename : file.displayName.trimmed();
        all.append({FoundLink{title, file.url.value_or(QString()), file.id}, file});
    }
    return all;
}

std::int64_t PageResult::totalWordCount() const
{
    std::int64_t words = 0;
    for (const ResolvedFile &file : resolved)
        words += WordCount::of(file.parsedText);
    return words;
}

bool isFileLink(const QString &href)
{
    const QString lower = href.toLower();
    if (lower.contains(QLatin1String("/files/")))
        return true;
    for (const QString &extension : fileExtensions()) {
        const QString dotted = QLatin1Char('.') + extension;
        if (lower.endsWith(dotted) || lower.contains(dotted + QLatin1Char('?')) || lower.contains(dotted + QLatin1Char('&')))
            return true;
    }
    return lower.contains(QLatin1String("verifier="));
}

std::optional<std::int64_t> extractFileId(const QString &href)
{
    static const QRegularExpression id(QStringLiteral("/files/(\\d+)")); // ASCII digits: a decimal id
    const auto match = id.match(href);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong value = match.capturedView(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return std::int64_t(value);
}

QList<FoundLink> findFileLinks(const QString &html)
{
    static const QRegularExpression anchor(
        QStringLiteral("<a\\s[^>]*?href\\s*=\\s*[\"']([^\"']+)[\"'][^>]*?>(.*?)</a>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption
            | QRegularExpression::UseUnicodePropertiesOption);
    QList<FoundLink> links;
    QSet<QString> taken;
    for (auto it = anchor.globalMatch(html); it.hasNext();) {
        const auto match = it.next();
        const QString href = match.captured(1);
        if (href.startsWith(u'#') || href.startsWith(QLatin1String("mailto:")) || href.startsWith(QLatin1String("javascript:")))
            continue;
        if (href.contains(QLatin1String("/modules")) && !href.contains(QLatin1String("/files/")))
            continue;
        if (!isFileLink(href))
            continue;
        const QString title = titleOf(match.captured(2));
        if (title.isEmpty() || taken.contains(href))
            continue;
        taken.insert(href);
        links.append({title, href, extractFileId(href)});
    }
    return links;
}

bool mayFetchOutsideLink(const QUrl &url, const QUrl &school)
{
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return false;
    if (!isInternalAddress(url.host()))
        return true;
    if (school.isValid() && !school.host().isEmpty() && sameOrigin(url, school))
        return true;
    const QUrl &outside = outsideSiteForTesting();
    return outside.isValid() && !outside.host().isEmpty() && sameOrigin(url, outside);
}

void setOutsideSiteForTesting(const QUrl &origin)
{
    outsideSiteForTesting() = origin;
}

void setPauseForTesting(std::optional<std::chrono::milliseconds> pause)
{
    pauseOverride() = pause;
}

bool hasFileLinks(const QString &html, const QList<CanvasFile> &attachments)
{
    return !attachments.isEmpty() || !findFileLinks(html).isEmpty();
}

QCoro::Task<PageResult> resolveLinks(QString html, QString pageSlug, QString pageTitle,
                                     std::shared_ptr<CanvasAPIService> api, std::shared_ptr<IngestionStop> stop,
                                     std::shared_ptr<FetchedFiles> files, QList<CanvasFile> attachments,
                                     std::shared_ptr<FetchedRecords> records)
{
    PageResult result{pageSlug, pageTitle, 0, {}, {}, {}};
    const auto links = linksWithAttachments(html, attachments);
    if (links.isEmpty())
        co_return result;
    result.linksFound = links.size();
    qCInfo(lcLinkedFiles).noquote()
        << QStringLiteral("🔗 [LinkedFiles] Page '%1': found %2 file links").arg(pageTitle).arg(links.size());

    const DefaultParserRegistry registry;
    const auto pause = pauseOverride().value_or(pauseAfterLink);
    for (const auto &entry : links) {
        const FoundLink &link = entry.first;
        const std::optional<CanvasFile> &attached = entry.second;
        if (stop && stop->isRequested())
            break;
        FetchOutcome fetched = co_await fetchLink(link, attached, api, &registry, files, records);
        LinkOutcome outcome;
        if (auto *file = std::get_if<Fetched>(&fetched)) {
            // The link's requests are done: its pause runs while the file is parsed on a worker.
            auto parsing = parse(std::move(*file));
            co_await IngestionStop::pause(pause, stop);
            outcome = co_await std::move(parsing);
        } else {
            outcome = std::move(std::get<LinkOutcome>(fetched));
            co_await IngestionStop::pause(pause, stop);
        }
        if (auto *file = std::get_if<ResolvedFile>(&outcome)) {
            qCInfo(lcLinkedFiles).noquote()
                << QStringLiteral("  ✅ '%1' → %2 chars").arg(link.title).arg(Graphemes::count(file->parsedText));
            result.resolved.append(std::move(*file));
        } else if (auto *failure = std::get_if<LinkFailure>(&outcome)) {
            qCInfo(lcLinkedFiles).noquote() << QStringLiteral("  ⚠️ '%1' failed: %2").arg(link.title, failure->message);
            result.errors.append(link.title + QStringLiteral(": ") + failure->message);
            result.failed.append({link, failure->failure});
        }
    }
    qCInfo(lcLinkedFiles).noquote() << QStringLiteral("🔗 [LinkedFiles] Page '%1': resolved %2/%3 files")
                                           .arg(pageTitle)
                                           .arg(result.resolved.size())
                                           .arg(links.size());
    co_return result;
}

QString appendLinkedDocuments(const QString &text, const PageResult &result)
{
    if (result.resolved.isEmpty())
        return text;
    QString out = text + QStringLiteral("\n\n") + linkedDocumentsMarker.toString()
                + QStringLiteral(" (%1 files) ═══").arg(result.resolved.size());
    for (const ResolvedFile &file : result.resolved)
        out += QStringLiteral("\n\n──── ") + file.link.title + QStringLiteral(" [") + file.fileExtension.toUpper()
             + QStringLiteral("] ────\n") + file.parsedText;
    return out;
}

} // namespace LinkedFileResolver
