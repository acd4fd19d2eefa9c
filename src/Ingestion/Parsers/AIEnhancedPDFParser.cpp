// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Ingestion/Parsers/AIEnhancedPDFParser.h"

#include "Ingestion/MathCorruption.h"
#include "Ingestion/Parsers/PDFParser.h"
#include "Ingestion/Transcription/GeminiOCRService.h"
#include "Ingestion/Transcription/OCRCache.h"
#include "Platform/Graphemes.h"
#include "Platform/Log.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

VEMPARISTO_LOG_CATEGORY(lcAIEnhancedPDFParser, "com.vemparisto.ingestion", "AIEnhancedPDFParser")

AIEnhancedPDFParser::AIEnhancedPDFParser(QSet<QString> extensions, QSet<QString> contentTypes,
                                         GeminiOCRService *service, OCRCache *cache,
                                         std::chrono::milliseconds overallTimeout)
    : ContentParser(std::move(extensions), std::move(contentTypes))
    , m_service(service)
    , m_cache(cache)
    , m_overallTimeout(overallTimeout)
{
}

GeminiOCRService &AIEnhancedPDFParser::service() const
{
    return m_service ? *m_service : GeminiOCRService::shared();
}

OCRCache &AIEnhancedPDFParser::cache() const
{
    return m_cache ? *m_cache : OCRCache::shared();
}

namespace {

// Documents above this size are not sent for transcription (the same bound as the math test's).
constexpr qint64 maxTranscribedBytes = 104'857'600;

} // namespace

AIEnhancedPDFParser::TextLayer AIEnhancedPDFParser::readTextLayer(const QByteArray &data, const QString &filename,
                                                                  OCRCache *cache, std::stop_token stop)
{
    TextLayer layer{PDFParser().parseCancellable(data, filename, stop), false, {}, 1, std::nullopt};
    if (layer.plain) {
        if (!MathCorruption::needsOCR(*layer.plain, data.size()))
            return layer;
        qCInfo(lcAIEnhancedPDFParser).noquote()
            << QStringLiteral("🔬 [AIEnhancedPDFParser] Math corruption detected in '%1' — attempting OCR").arg(filename);
    } else if (layer.plain.error().kind == ParserError::Kind::noTextLayer && data.size() <= maxTranscribedBytes) {
        // A scan: its text can only come from a transcription of the page images.
        qCInfo(lcAIEnhancedPDFParser).noquote()
            << QStringLiteral("🔬 [AIEnhancedPDFParser] No text layer in '%1' — attempting OCR").arg(filename);
    } else {
        return layer;
    }

    layer.needsTranscription = true;
    layer.cacheKey = OCRCache::keyFor(data);
    layer.cached = cache->lookup(layer.cacheKey);
    if (layer.cached) {
        qCInfo(lcAIEnhancedPDFParser).noquote() << QStringLiteral("✅ [AIEnhancedPDFParser] Cache hit for '%1' (%2 chars)")
                                                       .arg(filename)
                                                       .arg(Graphemes::count(*layer.cached));
    } else {
        layer.pageCount = PDFParser::pageCount(data).value_or(1);
    }
    return layer;
}

ParseResult AIEnhancedPDFParser::parse(const QByteArray &data, const QString &filename) const
{
    return parseCancellable(data, filename, {});
}

ParseResult AIEnhancedPDFParser::parseCancellable(const QByteArray &data, const QString &filename,
                                                  std::stop_token stop) const
{
    TextLayer layer = readTextLayer(data, filename, &cache(), std::move(stop));
    if (layer.cached)
        return *layer.cached;
    if (layer.needsTranscription)
        qCInfo(lcAIEnhancedPDFParser).noquote()
            << QStringLiteral("ℹ️ [AIEnhancedPDFParser] No transcription of '%1' yet — using standard extraction").arg(filename);
    return layer.plain;
}

QCoro::Task<ParseResult> AIEnhancedPDFParser::parseAsync(QByteArray data, QString filename, std::stop_token stop) const
{
    const auto deadline = GeminiOCRService::Clock::now() + m_overallTimeout;
    OCRCache *ocrCache = &cache();
    TextLayer layer = co_await QtConcurrent::run(&AIEnhancedPDFParser::readTextLayer, data, filename, ocrCache, stop);
    if (layer.cached)
        co_return *layer.cached;
    if (!layer.needsTranscription)
        co_return layer.plain;
    if (stop.stop_requested())
        co_return std::unexpected(ParserError::cancelled());

    const auto transcription = co_await service().transcribe(data, layer.pageCount, deadline);
    if (!transcription) {
        qCInfo(lcAIEnhancedPDFParser).noquote()
            << QStringLiteral("⚠️ [AIEnhancedPDFParser] OCR failed for '%1': %2 — using standard extraction")
                   .arg(filename, transcription.error().message());
        co_return layer.plain;
    }

    co_await QtConcurrent::run([](OCRCache *target, QString key, QString text) { target->store(key, text); },
                               ocrCache, layer.cacheKey, *transcription);
    qCInfo(lcAIEnhancedPDFParser).noquote() << QStringLiteral("✅ [AIEnhancedPDFParser] OCR complete for '%1': %2 → %3 chars")
                                                   .arg(filename)
                                                   .arg(layer.plain ? Graphemes::count(*layer.plain) : 0)
                                                   .arg(Graphemes::count(*transcription));
    co_return *transcription;
}
