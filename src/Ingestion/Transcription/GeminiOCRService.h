// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Transcription/GeminiOCRError.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>
#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>

struct HttpResponse;
class QNetworkRequest;

using TranscriptionResult = std::expected<QString, GeminiOCRError>;

// Transcribes PDFs whose text layer lost its mathematics through the Gemini API: small documents
// travel inline (Base64), larger ones are uploaded, polled until the service has processed them
// and deleted afterwards; long documents are cut into parts of `batchSize` pages, sent one after
// another. The key travels only in the "x-goog-api-key" header. The first 429 answer switches
// transcription off for the rest of the run.
//
// Requests go through the shared NetworkSession, so `transcribe` is awaited on the main thread;
// CPU work (Base64, cutting pages) runs on the thread pool.
class GeminiOCRService
{
public:
    using Clock = std::chrono::steady_clock;

    struct Settings
    {
        QUrl baseUrl;                       // scheme, host and port; paths are added here
        QString model = QStringLiteral("gemini-2.5-flash");
        qint64 maxInlineBytes = 14'680'064; // larger documents or parts are uploaded
        int maxPagesInOneRequest = 40;
        int batchSize = 22;
        std::chrono::milliseconds generateTimeout = std::chrono::seconds(120);
        std::chrono::milliseconds uploadTimeout = std::chrono::seconds(60);
        std::chrono::milliseconds fileRequestTimeout = std::chrono::seconds(15);
        std::chrono::milliseconds statePollInterval = std::chrono::seconds(2);
        int maxStatePolls = 60;

        // The base address from $VEMPARISTO_GEMINI_URL, else the public Gemini API host.
        static Settings fromEnvironment();
    };

    static GeminiOCRService &shared();
    static void setSharedForTesting(std::unique_ptr<GeminiOCRService> service);

    explicit GeminiOCRService(Settings settings);

    const Settings &settings() const { return m_settings; }
    bool quotaExhausted() const { return m_quotaExhausted.load(); }

    // `pageCount` bounds the parts of a long document; `deadline` bounds the whole transcription.
    QCoro::Task<TranscriptionResult> transcribe(QByteArray pdf, int pageCount, Clock::time_point deadline);

    static nlohmann::json buildInlineRequest(const QString &base64);
    static nlohmann::json buildFileRequest(const QString &fileUri);
    // Text of the first candidate (all text parts joined), which must have finished with "STOP".
    static TranscriptionResult parseResponse(const QByteArray &body);

private:
    struct UploadedFile
    {
        QString name; // "files/…"
        QString uri;
        QString state;
    };

    QCoro::Task<TranscriptionResult> transcribeOne(QByteArray pdf, QString key, Clock::time_point deadline);
    QCoro::Task<TranscriptionResult> transcribeInline(QByteArray pdf, QString key, Clock::time_point deadline);
    QCoro::Task<TranscriptionResult> uploadAndTranscribe(QByteArray pdf, QString key, Clock::time_point deadline);
    QCoro::Task<TranscriptionResult> generateContent(QByteArray body, QString key, Clock::time_point deadline);
    QCoro::Task<std::expected<UploadedFile, GeminiOCRError>> waitUntilActive(UploadedFile file, QString key,
                                                                           Clock::time_point deadline);
    QCoro::Task<void> deleteFile(QString name, QString key, Clock::time_point deadline);

    QNetworkRequest request(const QString &pathAndQuery, const QString &key) const;
    std::optional<GeminiOCRError> transportFailure(const HttpResponse &response) const;
    // Why an upload or file-state request failed, if it did; a 429 also switches the service off.
    std::optional<GeminiOCRError> fileRequestFailure(const HttpResponse &response);
    void switchOff();

    Settings m_settings;
    std::atomic<bool> m_quotaExhausted = false;
};
