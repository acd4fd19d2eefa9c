// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Ingestion/Parsers/ContentParser.h"

#include <chrono>

class GeminiOCRService;
class OCRCache;

// The parser for every PDF: the text layer first; when that text looks like mathematics whose
// notation was lost, or the PDF has no text layer at all (a scan), a transcription through Gemini
// (or an earlier one from the cache) instead. Any trouble on the transcription road falls back to
// the text layer, or to the "no text layer" failure for a scan.
//
// `parseAsync` is the full path: awaited on the main thread, it reads the PDF on the thread pool
// and awaits the network without blocking any thread, within an overall deadline. The
// synchronous `parse` never touches the network: it returns a cached transcription when there is
// one, else the text layer.
class AIEnhancedPDFParser : public ContentParser
{
public:
    // nullptr services mean the shared instances, looked up when a parse needs them.
    AIEnhancedPDFParser(QSet<QString> extensions, QSet<QString> contentTypes, GeminiOCRService *service = nullptr,
                        OCRCache *cache = nullptr,
                        std::chrono::milliseconds overallTimeout = std::chrono::minutes(10));

    ParseResult parse(const QByteArray &data, const QString &filename) const override;
    ParseResult parseCancellable(const QByteArray &data, const QString &filename, std::stop_token stop) const override;
    QCoro::Task<ParseResult> parseAsync(QByteArray data, QString filename, std::stop_token stop = {}) const override;

    std::chrono::milliseconds overallTimeout() const { return m_overallTimeout; }

private:
    struct TextLayer
    {
        ParseResult plain;
        bool needsTranscription = false;
        QString cacheKey;
        int pageCount = 1;
        std::optional<QString> cached;
    };
    static TextLayer readTextLayer(const QByteArray &data, const QString &filename, OCRCache *cache,
                                   std::stop_token stop);

    GeminiOCRService &service() const;
    OCRCache &cache() const;

    GeminiOCRService *m_service;
    OCRCache *m_cache;
    std::chrono::milliseconds m_overallTimeout;
};
