// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Transcription/GeminiOCRService.h"

#include "Ingestion/Transcription/GeminiPrompts.h"
#include "Ingestion/Transcription/PdfPageRange.h"
#include "Config/SecureConfig.h"
#include "Platform/Log.h"
#include "Platform/NetworkSession.h"

#include <QNetworkRequest>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <mutex>

VEMPARISTO_LOG_CATEGORY(lcGeminiOCR, "com.vemparisto.ingestion", "GeminiOCR")

namespace {

using namespace std::chrono_literals;
using Clock = GeminiOCRService::Clock;

constexpr qint64 maxAnswerBytes = 64ll * 1024 * 1024;

std::mutex sharedMutex;
std::unique_ptr<GeminiOCRService> &sharedSlot()
{
    static std::unique_ptr<GeminiOCRService> slot;
    return slot;
}

// What is left of the overall time, capped by one request's own time-out; nothing when spent.
std::optional<std::chrono::milliseconds> timeLeft(Clock::time_point deadline, std::chrono::milliseconds cap)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms)
        return std::nullopt;
    return std::min(left, cap);
}

nlohmann::json parseJson(const QByteArray &bytes)
{
    return nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
}

QString stringMember(const nlohmann::json &object, const char *key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return QString::fromStdString(it->get<std::string>());
}

// File names come back from the service and become part of a path: accept only its own form.
bool isFileName(const QString &name)
{
    static const QRegularExpression form(QStringLiteral("^files/[a-z0-9-]{1,40}$"));
    return form.match(name).hasMatch();
}

} // namespace

GeminiOCRService::Settings GeminiOCRService::Settings::fromEnvironment()
{
    Settings settings;
    const QString configured = qEnvironmentVariable("VEMPARISTO_GEMINI_URL");
    settings.baseUrl = QUrl(configured.isEmpty() ? QStringLiteral("https://generativelanguage.googleapis.com")
                                                 : configured);
    return settings;
}

GeminiOCRService &GeminiOCRService::shared()
{
    std::lock_guard lock(sharedMutex);
    auto &slot = sharedSlot();
    if (!slot)
        slot = std::make_unique<GeminiOCRService>(Settings::fromEnvironment());
    return *slot;
}

void GeminiOCRService::setSharedForTesting(std::unique_ptr<GeminiOCRService> service)
{
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(service);
}

GeminiOCRService::GeminiOCRService(Settings settings)
    : m_settings(std::move(settings))
{
}

nlohmann::json GeminiOCRService::buildInlineRequest(const QString &base64)
{
    return {
        {"system_instruction", {{"parts", nlohmann::json::array({{{"text", GeminiPrompts::systemPrompt().toStdString()}}})}}},
        {"contents",
         nlohmann::json::array({{{"parts",
                                  nlohmann::json::array({
                                      {{"inline_data", {{"mime_type", "application/pdf"}, {"data", base64.toStdString()}}}},
                                      {{"text", GeminiPrompts::userPrompt().toStdString()}},
                                  })}}})},
        {"generationConfig", {{"temperature", 0.0}, {"maxOutputTokens", 16384.0}}},
    };
}

nlohmann::json GeminiOCRService::buildFileRequest(const QString &fileUri)
{
    nlohmann::json body = buildInlineRequest(QString());
    body["contents"][0]["parts"][0] = {
        {"file_data", {{"mime_type", "application/pdf"}, {"file_uri", fileUri.toStdString()}}}};
    return body;
}

TranscriptionResult GeminiOCRService::parseResponse(const QByteArray &body)
{
    const auto empty = std::unexpected(GeminiOCRError::of(GeminiOCRError::Kind::emptyResponse));
    const nlohmann::json answer = parseJson(body);
    if (!answer.is_object())
        return empty;
    const auto candidates = answer.find("candidates");
    if (candidates == answer.end() || !candidates->is_array() || candidates->empty() || !candidates->front().is_object())
        return empty;
    const nlohmann::json &candidate = candidates->front();

    // Anything but a finished answer ("MAX_TOKENS", "SAFETY", "RECITATION"...) is a cut-off
    // transcription, which would be stored and used as if whole.
    const QString finishReason = stringMember(candidate, "finishReason");
    if (finishReason != u"STOP")
        return std::unexpected(GeminiOCRError::of(GeminiOCRError::Kind::incomplete,
                                                  finishReason.isEmpty() ? QStringLiteral("no finish reason") : finishReason));

    const auto content = candidate.find("content");
    if (content == candidate.end() || !content->is_object())
        return empty;
    const auto parts = content->find("parts");
    if (parts == content->end() || !parts->is_array() || parts->empty())
        return empty;
    QString text;
    for (const auto &part : *parts)
        text += stringMember(part, "text");
    if (text.trimmed().isEmpty())
        return empty;
    return text;
}

QNetworkRequest GeminiOCRService::request(const QString &pathAndQuery, const QString &key) const
{
    QUrl url = m_settings.baseUrl;
    const qsizetype query = pathAndQuery.indexOf(u'?');
    QString basePath = url.path();
    if (basePath.endsWith(u'/'))
        basePath.chop(1);
    url.setPath(basePath + (query >= 0 ? pathAndQuery.left(query) : pathAndQuery));
    url.setQuery(query >= 0 ? pathAndQuery.mid(query + 1) : QString());
    QNetworkRequest request(url);
    request.setRawHeader("x-goog-api-key", key.toUtf8());
    return request;
}

std::optional<GeminiOCRError> GeminiOCRService::transportFailure(const HttpResponse &response) const
{
    if (response.timedOut)
        return GeminiOCRError::of(GeminiOCRError::Kind::timedOut);
    if (response.tooLarge)
        return GeminiOCRError::of(GeminiOCRError::Kind::emptyResponse);
    if (response.status < 0)
        return GeminiOCRError::of(GeminiOCRError::Kind::transportFailed, response.errorString);
    return std::nullopt;
}

std::optional<GeminiOCRError> GeminiOCRService::fileRequestFailure(const HttpResponse &response)
{
    if (auto failure = transportFailure(response))
        return failure;
    if (response.status == 429)
        switchOff();
    if (response.status < 200 || response.status > 299)
        return GeminiOCRError::requestFailed(response.status);
    return std::nullopt;
}

void GeminiOCRService::switchOff()
{
    m_quotaExhausted = true;
    qCInfo(lcGeminiOCR).noquote() << QStringLiteral("⚠️ [GeminiOCR] Quota exceeded (429) — disabling OCR for this session");
}

QCoro::Task<TranscriptionResult> GeminiOCRService::transcribe(QByteArray pdf, int pageCount, Clock::time_point deadline)
{
    if (m_quotaExhausted)
        co_return std::unexpected(GeminiOCRError::of(GeminiOCRError::Kind::quotaExceeded));

    const QString key = SecureConfig::value(QStringLiteral("GEMINI_API_KEY")).value_or(QString());
    if (key.isEmpty())
        co_return std::unexpected(GeminiOCRError::of(GeminiOCRError::Kind::apiKeyMissing));

    // The key goes only to https addresses, or over plain http to this machine.
    if (!NetworkSession::mayCarryCredentials(m_settings.baseUrl))
        co_return std::unexpected(GeminiOCRError::of(GeminiOCRError::Kind::insecureEndpoint));

    if (pageCount <= m_settings.maxPagesInOneRequest)
        co_return co_await transcribeOne(std::move(pdf), key, deadline);

    const int batch = std::max(1, m_settings.batchSize);
    QStringList results;
    for (int first = 0; first < pageCount; first += batch) {
        const int last = std::min(pageCount - 1, first + batch - 1);
        QByteArray part = co_await QtConcurrent::run(PdfPageRange::extract, pdf, first, last);
        if (part.isEmpty())
            co_return std::unexpected(GeminiOCRError::of(GeminiOCRError::Kind::emptyResponse));
        auto text = co_await transcribeOne(std::move(part), key, deadline);
        if (!text)
            co_return text; // one failed part fails the whole document
        results.append(*text);
    }
    co_return results.join(QStringLiteral("\n\n"));
}

QCoro::Task<TranscriptionResult> GeminiOCRService::transcribeOne(QByteArray pdf, QString key, Clock::time_point deadline)
{
    if (pdf.size() > m_settings.maxInlineBytes)
        co_return co_await uploadAndTranscribe(std::move(pdf), std::move(key), deadline);
    co_return co_await transcribeInline(std::move(pdf), std::move(key), deadline);
}

QCoro::Task<TranscriptionResult> GeminiOCRService::transcribeInline(QByteArray pdf, QString key, Clock::time_point deadline)
{
    QByteArray body = co_await QtConcurrent::run([](QByteArray bytes) {
        return QByteArray::fromStdString(buildInlineRequest(QString::fromLatin1(bytes.toBase64())).dump());
    }, std::move(pdf));
    co_return co_await generateContent(std::move(body), std::move(key), deadline);
}

QCoro::Task<TranscriptionResult> GeminiOCRService::generateContent(QByteArray body, QString key, Clock::time_point deadline)
{
    const auto timeout = timeLeft(deadline, m_settings.generateTimeout);
    if (!timeout)
        co_return std::unexpected(GeminiOCRError::of(GeminiOCRError::Kind::timedOut));

    QNetworkRequest request =
        this->request(QStringLiteral("/v1beta/models/%1:generateContent").arg(m_settings.model), key);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    HttpRequestOptions options;
    options.method = "POST";
    options.body = std::move(body);
    options.timeout = *timeout;
    options.maxBytes = maxAnswerBytes;
    const HttpResponse response = co_await NetworkSession::shared().send(request, options);

    if (auto failure = transportFailure(response))
        co_return std::unexpected(*failure);
    if (response.status >= 200 && response.status <= 299)
        co_return parseResponse(response.body);
    if (response.status == 429) {
        switchOff();
        co_return std::unexpected(GeminiOCRError::of(GeminiOCRError::Kind::quotaExceeded));
    }
    co_return std::unexpected(GeminiOCRError::requestFailed(response.status));
}

QCoro::Task<TranscriptionResult> GeminiOCRService::uploadAndTranscribe(QByteArray pdf, QString key, Clock::time_point deadline)
{
    const auto timeout = timeLeft(deadline, m_settings.uploadTimeout);
    if (!timeout)
        co_return std::unexpected(GeminiOCRError::of(GeminiOCRError::Kind::timedOut));

    qCInfo(lcGeminiOCR).noquote() << QStringLiteral("📤 [GeminiOCR] Uploading %1 bytes for transcription").arg(pdf.size());
    QNetworkRequest request = this->request(QStringLiteral("/upload/v1beta/files?uploadType=media"), key);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/pdf"));
    request.setRawHeader("X-Goog-Upload-Content-Length", QByteArray::number(pdf.size()));
    request.setRawHeader("X-Goog-Upload-Protocol", "start, upload");
    HttpRequestOptions options;
    options.method = "POST";
    options.body = std::move(pdf);
    options.timeout = *timeout;
    options.maxBytes = 1024 * 1024;
    const HttpResponse response = co_await NetworkSession::shared().send(request, options);

    if (auto failure = fileRequestFailure(response))
        co_return std::unexpected(*failure);

    const nlohmann::json answer = parseJson(response.body);
    const nlohmann::json fileObject = answer.is_object() && answer.contains("file") ? answer["file"] : nlohmann::json();
    UploadedFile file{stringMember(fileObject, "name"), stringMember(fileObject, "uri"), stringMember(fileObject, "state")};
    if (file.uri.isEmpty())
        co_return std::unexpected(GeminiOCRError::of(GeminiOCRError::Kind::emptyResponse));
    const bool deletable = isFileName(file.name);

    auto active = co_await waitUntilActive(file, key, deadline);
    TranscriptionResult result = std::unexpected(GeminiOCRError::of(GeminiOCRError::Kind::emptyResponse));
    if (active) {
        QByteArray body = QByteArray::fromStdString(buildFileRequest(active->uri).dump());
        result = co_await generateContent(std::move(body), key, deadline);
    } else {
        result = std::unexpected(active.error());
    }
    // The document is of no further use to the service; don't leave it stored there.
    if (deletable)
        co_await deleteFile(file.name, key, deadline);
    co_return result;
}

QCoro::Task<std::expected<GeminiOCRService::UploadedFile, GeminiOCRError>>
GeminiOCRService::waitUntilActive(UploadedFile file, QString key, Clock::time_point deadline)
{
    // An answer without a state names a file that is ready to use.
    if (file.state.isEmpty() || file.state == u"ACTIVE")
        co_return file;
    if (!isFileName(file.name))
        co_return std::unexpected(GeminiOCRError::of(GeminiOCRError::Kind::fileProcessingFailed));

    for (int poll = 0; poll < m_settings.maxStatePolls; ++poll) {
        if (file.state == u"FAILED")
            co_return std::unexpected(GeminiOCRError::of(GeminiOCRError::Kind::fileProcessingFailed));
        if (!timeLeft(deadline, m_settings.statePollInterval))
            co_return std::unexpected(GeminiOCRError::of(GeminiOCRError::Kind::timedOut));
        co_await QCoro::sleepFor(*timeLeft(deadline, m_settings.statePollInterval));

        const auto timeout = timeLeft(deadline, m_settings.fileRequestTimeout);
        if (!timeout)
            co_return std::unexpected(GeminiOCRError::of(GeminiOCRError::Kind::timedOut));
        HttpRequestOptions options;
        options.timeout = *timeout;
        options.maxBytes = 1024 * 1024;
        const HttpResponse response = co_await NetworkSession::shared().send(request(QStringLiteral("/v1beta/") + file.name, key), options);
        if (auto failure = fileRequestFailure(response))
            co_return std::unexpected(*failure);
        file.state = stringMember(parseJson(response.body), "state");
        if (file.state == u"ACTIVE")
            co_return file;
    }
    co_return std::unexpected(GeminiOCRError::of(GeminiOCRError::Kind::timedOut));
}

QCoro::Task<void> GeminiOCRService::deleteFile(QString name, QString key, Clock::time_point deadline)
{
    HttpRequestOptions options;
    options.method = "DELETE";
    // Past the overall deadline the clean-up still gets a short moment of its own.
    options.timeout = std::max(timeLeft(deadline, m_settings.fileRequestTimeout).value_or(0ms),
                               std::min<std::chrono::milliseconds>(m_settings.fileRequestTimeout, 3s));
    options.maxBytes = 64 * 1024;
    const HttpResponse response = co_await NetworkSession::shared().send(request(QStringLiteral("/v1beta/") + name, key), options);
    if (response.status < 200 || response.status > 299)
        qCInfo(lcGeminiOCR).noquote() << QStringLiteral("⚠️ [GeminiOCR] Could not delete uploaded document %1 (HTTP %2)")
                                             .arg(name)
                                             .arg(response.status);
}
