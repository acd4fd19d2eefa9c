// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Tutor/Session/FileDownloads.h"

#include "Platform/Graphemes.h"
#include "Platform/Log.h"
#include "Platform/NetworkSession.h"
#include "Tutor/Session/CanvasAddresses.h"
#include "Tutor/Session/PageMarkers.h"
#include "Tutor/Session/PdfTextReader.h"
#include "Tutor/Session/SessionLog.h"
#include "Tutor/Session/StudyCookieRules.h"
#include "Tutor/Session/WordReader.h"

#include <QFileInfo>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>

#include <chrono>

namespace FileDownloads {

namespace {

QString lastPathComponent(const QUrl &url)
{
    return QFileInfo(url.path()).fileName();
}

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool startsAsPdf(const QByteArray &body)
{
    return body.startsWith("%PDF-");
}

QString transportFailure(const HttpResponse &response)
{
    if (response.tooLarge)
        return QStringLiteral("the file is larger than %1 MB").arg(maxBytes / (1024 * 1024));
    if (response.timedOut)
        return QStringLiteral("the request timed out");
    return response.errorString;
}

// One GET with the download session's cookies and the browser's user agent; nothing when the
// session has gone.
QCoro::Task<std::optional<HttpResponse>> authenticatedGet(Context context, QUrl url)
{
    if (!context.session)
        co_return std::nullopt;
    QNetworkRequest request(url);
    if (!context.userAgent.isEmpty())
        request.setHeader(QNetworkRequest::UserAgentHeader, context.userAgent);
    HttpRequestOptions options;
    options.timeout = std::chrono::seconds(requestTimeoutSeconds);
    options.maxBytes = maxBytes;
    // A hop is held to the rules the first address met, so a redirect cannot reach the local network.
    options.redirectAllowed = [schoolHost = context.schoolHost](const QUrl &hop) {
        return ContentAddressRules::mayFetch(hop, schoolHost);
    };
    HttpResponse response = co_await context.session->send(request, options);
    std::optional<HttpResponse> result = std::move(response);
    co_return result;
}

// A page's text: tags made blanks, long white space folded; nothing below the minimum.
std::optional<QString> htmlText(const QString &html)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    static const QRegularExpression longSpace(QStringLiteral("\\s{3,}"));
    QString text = html;
    text.replace(tag, QStringLiteral(" "));
    text.replace(longSpace, QStringLiteral("\n\n"));
    text = text.trimmed();
    if (Graphemes::count(text) < minimumText)
        return std::nullopt;
    return Graphemes::truncated(text, PageMarkers::downloadTextCap);
}

bool isViewerChrome(const QUrl &url)
{
    const QString host = url.host().toLower();
    const QString path = url.path().toLower();
    return host.contains(CanvasAddresses::previewCDNHostFragment)
        || host.contains(CanvasAddresses::canvasDocViewerHostFragment)
        || host.contains(CanvasAddresses::onlineDocViewerHostFragment) || path.contains(QLatin1String("/preview"))
        || path.contains(QLatin1String("/viewer"));
}

// A download starts only with the browser's store and to an address a page may send us to.
bool mayStartDownload(const Context &context, const QUrl &url, const char *tag)
{
    if (!context.session) {
        qCInfo(lcStudySession).noquote() << QStringLiteral("⚠️ [%1] No webDataStore for authenticated download")
                                                .arg(QLatin1String(tag));
        return false;
    }
    if (!ContentAddressRules::mayFetch(url, context.schoolHost)) {
        qCInfo(lcStudySession).noquote()
            << QStringLiteral("⚠️ [%1] Refused address (not http(s), or on a local network):").arg(QLatin1String(tag))
            << Log::redactUrl(url);
        return false;
    }
    return true;
}

} // namespace

std::optional<QUrl> constructedDownloadURL(const QUrl &url, const std::optional<QUrl> &currentURL)
{
    const auto id = CanvasAddresses::extractCanvasFileId(url);
    if (!id)
        return std::nullopt;
    const QUrl &origin = currentURL && !currentURL->host().isEmpty() ? *currentURL : url;
    QUrl address;
    address.setScheme(currentURL && !currentURL->scheme().isEmpty() ? currentURL->scheme() : QStringLiteral("https"));
    address.setHost(origin.host());
    // The school's port too: a school (or the demo school) need not be on the scheme's default.
    address.setPort(origin.port());
    address.setPath(QStringLiteral("/files/") + *id + QStringLiteral("/download"));
    if (!address.isValid() || address.host().isEmpty())
        return std::nullopt;
    return address;
}

QCoro::Task<std::optional<QString>> downloadFile(Context context, QUrl url, int retryDepth)
{
    if (!mayStartDownload(context, url, "FileFetch"))
        co_return std::nullopt;
    const std::optional<HttpResponse> fetched = co_await authenticatedGet(context, url);
    if (!fetched)
        co_return std::nullopt;
    const HttpResponse &response = *fetched;
    if (response.isTransportFailure()) {
        qCInfo(lcStudySession).noquote() << "❌ [FileFetch] Download failed:" << transportFailure(response);
        co_return std::nullopt;
    }
    if (response.status != 200) {
        qCInfo(lcStudySession).noquote()
            << QStringLiteral("⚠️ [FileFetch] HTTP %1 for %2").arg(response.status).arg(Log::redactUrl(url));
        co_return std::nullopt;
    }
    const QString contentType = QString::fromLatin1(response.header("Content-Type").value_or(QByteArray())).toLower();
    const QByteArray &body = response.body;
    qCInfo(lcStudySession).noquote()
        << QStringLiteral("📎 [FileFetch] Got %1 bytes, content-type: %2").arg(body.size()).arg(contentType);
    const QString fileName = lastPathComponent(url);

    if (contentType.contains(QLatin1String("pdf")) || startsAsPdf(body))
        co_return co_await PdfTextReader::readPdf(body, fileName, context.courseName);

    if (contentType.contains(QLatin1String("text/plain"))) {
        if (const auto text = strictUtf8(body)) {
            const QString trimmed = text->trimmed();
            if (Graphemes::count(trimmed) >= minimumText)
                co_return Graphemes::truncated(trimmed, PageMarkers::downloadTextCap);
        }
    }

    if (contentType.contains(QLatin1String("text/html"))) {
        const QString path = url.path().toLower();
        if (isViewerChrome(url)) {
            qCInfo(lcStudySession).noquote()
                << "⚠️ [FileFetch] Got HTML from viewer/CDN URL — this is preview chrome, not file content. URL:"
                << Log::redactUrl(url);
            if (retryDepth > 0)
                co_return std::nullopt;
            const auto retry = constructedDownloadURL(url, context.currentURL);
            if (!retry)
                co_return std::nullopt;
            qCInfo(lcStudySession).noquote() << "🔄 [FileFetch] Retrying with constructed download URL:"
                                             << Log::redactUrl(*retry);
            co_return co_await downloadFile(context, *retry, retryDepth + 1);
        }
        if (path.contains(QLatin1String("/files/")) && !path.contains(QLatin1String("/download")) && retryDepth <= 0) {
            if (const auto retry = CanvasAddresses::fileDownloadURL(url)) {
                qCInfo(lcStudySession).noquote()
                    << "🔄 [FileFetch] Canvas file page returned HTML — retrying with /download:" << Log::redactUrl(*retry);
                co_return co_await downloadFile(context, *retry, retryDepth + 1);
            }
        }
        if (const auto html = strictUtf8(body))
            if (auto text = htmlText(*html))
                co_return text;
    }

    const QString extension = QFileInfo(url.path()).suffix().toLower();
    if (contentType.contains(QLatin1String("wordprocessingml")) || contentType.contains(QLatin1String("msword"))
        || extension == QLatin1String("docx") || extension == QLatin1String("doc"))
        co_return co_await WordReader::readDocx(body, fileName);

    if (body.size() > 100) {
        std::optional<QString> text = co_await PdfTextReader::readPdf(body, fileName, context.courseName);
        if (text)
            co_return text;
    }
    qCInfo(lcStudySession).noquote() << "⚠️ [FileFetch] Unsupported content type:" << contentType;
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> downloadPDF(Context context, QUrl url)
{
    if (!mayStartDownload(context, url, "PDFExtract"))
        co_return std::nullopt;
    const std::optional<HttpResponse> fetched = co_await authenticatedGet(context, url);
    if (!fetched)
        co_return std::nullopt;
    const HttpResponse &response = *fetched;
    const QString address = Log::redactUrl(url);
    if (response.isTransportFailure()) {
        qCInfo(lcStudySession).noquote()
            << QStringLiteral("❌ [PDFExtract] Download failed for %1: %2").arg(address, transportFailure(response));
        co_return std::nullopt;
    }
    if (response.status == 302 || response.status == 401) {
        qCInfo(lcStudySession).noquote()
            << QStringLiteral("⚠️ [PDFExtract] Auth redirect (%1) for %2").arg(response.status).arg(address);
        co_return std::nullopt;
    }
    if (response.status != 200) {
        qCInfo(lcStudySession).noquote()
            << QStringLiteral("⚠️ [PDFExtract] HTTP %1 for %2").arg(response.status).arg(address);
        co_return std::nullopt;
    }
    const QString contentType = QString::fromLatin1(response.header("Content-Type").value_or(QByteArray()));
    if (contentType.contains(QLatin1String("pdf")) || startsAsPdf(response.body))
        co_return co_await PdfTextReader::readPdf(response.body, lastPathComponent(url), context.courseName);
    qCInfo(lcStudySession).noquote()
        << QStringLiteral("⚠️ [PDFExtract] Not a PDF (content-type: %1) for %2").arg(contentType, address);
    co_return std::nullopt;
}

} // namespace FileDownloads
