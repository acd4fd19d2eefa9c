// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The annotation run: the extracted text cut into chunks, one AI request per chunk (a reply of
// the wrong shape is asked for once more, past the response cache), the notes collected in order,
// and a completed run saved to the history.
#include "Annotator/PDFAnnotatorViewModel.h"

#include "Annotator/AnnotationPrompts.h"
#include "Annotator/AnnotationReplies.h"
#include "Platform/Graphemes.h"
#include "Platform/Log.h"

#include <QtConcurrent>

#include <QCoro/QCoroFuture>

using ChunkResult = std::expected<QList<AIAnnotation>, AnnotationError>;

namespace {

// The models the replies named, or the one asked for when none did.
QString notesModelOf(const QStringList &reported, AIProvider requested)
{
    return reported.isEmpty() ? AIProviders::modelIdentifier(requested) : reported.join(QStringLiteral(", "));
}

} // namespace

QCoro::Task<void> PDFAnnotatorViewModel::annotate()
{
    if (isBusy())
        co_return;
    if (!m_collaborators.isAuthenticated()) {
        setErrorMessage(signInText);
        co_return;
    }
    if (m_extractedText.isEmpty()) {
        setErrorMessage(noTextText);
        co_return;
    }

    QPointer<PDFAnnotatorViewModel> self(this);
    // Fixed for the whole run: a picker changed meanwhile affects the next run only.
    const RunSettings run{m_annotationStyle, m_selectedProvider};
    setIsAnnotating(true);
    setErrorMessage(std::nullopt);
    setAnnotationProgress(QStringLiteral("Preparing..."));
    setAnnotations({});
    m_reportedModels.clear();
    setNotes(QString(), run);

    const QList<TextChunk> chunks = AnnotationChunking::chunkText(m_extractedText);
    QList<AIAnnotation> collected;
    for (qsizetype k = 0; k < chunks.size(); ++k) {
        setAnnotationProgress(QStringLiteral("Chunk %1/%2...").arg(k + 1).arg(chunks.size()));
        const ChunkResult result = co_await annotateChunkWithRetry(attemptsPerChunk, chunks.at(k).pageLabel,
                                                                   chunks.at(k).text, run);
        if (!self)
            co_return;
        if (!result) {
            setErrorMessage(result.error().message());
            setAnnotationProgress(QString());
            setIsAnnotating(false);
            co_return;
        }
        collected += *result;
        setAnnotations(collected);
        setNotes(notesModelOf(m_reportedModels, run.provider), run);
    }

    setAnnotationProgress(QStringLiteral("Applying to PDF..."));
    co_await m_collaborators.wait(std::chrono::milliseconds(300));
    if (!self)
        co_return;
    setNativeAnnotationsApplied(!collected.isEmpty());
    setAnnotationProgress(QString());
    co_await saveToHistory();
    if (!self)
        co_return;
    setIsAnnotating(false);
}

void PDFAnnotatorViewModel::startAnnotating()
{
    annotate(); // runs on by itself; progress and outcome show in the published state
}

QCoro::Task<ChunkResult> PDFAnnotatorViewModel::annotateChunk(QString text, QString pageLabel, RunSettings run,
                                                               bool useResponseCache)
{
    QPointer<PDFAnnotatorViewModel> self(this);
    const QString cut = Graphemes::truncated(text, AIProviders::textCap(run.provider));
    const AIService::StudyToolOutcome reply = co_await m_collaborators.studyTool(
        AnnotationPrompts::systemPrompt(run.style, pageLabel), AnnotationPrompts::userPrompt(cut),
        AnnotationPrompts::requestConfig(run.provider, run.style, useResponseCache));
    if (!reply.accepted)
        co_return std::unexpected(AnnotationError::apiError(reply.text));
    if (self && !reply.model.isEmpty() && !m_reportedModels.contains(reply.model))
        m_reportedModels.append(reply.model);
    co_return AnnotationReplies::readReply(reply.text, pageLabel);
}

QCoro::Task<ChunkResult> PDFAnnotatorViewModel::annotateChunkWithRetry(int maxAttempts, QString pageLabel, QString text,
                                                                        RunSettings run)
{
    QPointer<PDFAnnotatorViewModel> self(this);
    bool useResponseCache = true;
    ChunkResult result = std::unexpected(AnnotationError::networkError());
    for (int attempt = 1; attempt <= std::max(1, maxAttempts); ++attempt) {
        result = co_await annotateChunk(text, pageLabel, run, useResponseCache);
        if (result || !self)
            co_return result;
        const bool transient = result.error().kind == AnnotationError::Kind::parseError;
        if (!transient || attempt >= maxAttempts)
            co_return result;
        co_await m_collaborators.wait(std::chrono::seconds(std::int64_t{1} << std::min(attempt, 30)));
        if (!self)
            co_return result;
        setAnnotationProgress(QStringLiteral("Retrying (attempt %1)...").arg(attempt + 1));
        // The same prompts would be answered from the response cache with the reply just refused.
        useResponseCache = false;
    }
    co_return result;
}

QCoro::Task<void> PDFAnnotatorViewModel::saveToHistory()
{
    const QList<AIAnnotation> &notes = annotations();
    if (notes.isEmpty())
        co_return;

    AnnotationHistoryEntry entry;
    entry.id = QUuid::createUuid();
    entry.fileName = m_fileName;
    entry.provider = AIProviders::rawValue(m_notesSettings.provider);
    entry.style = AnnotationStyles::rawValue(m_notesSettings.style);
    entry.model = m_notesModel;
    entry.annotationCount = notes.size();
    entry.date = m_collaborators.now();
    if (m_pdfSourceUrl.isLocalFile())
        entry.pdfBookmark = AnnotationHistoryEntry::bookmarkFor(m_pdfSourceUrl.toLocalFile());
    for (const AIAnnotation &note : notes)
        entry.annotations.append(AnnotationHistoryEntry::saved(note));

    // Listed only once its file is on disk (written whole through a temporary copy, so a crash
    // leaves no file or a complete one).
    QPointer<PDFAnnotatorViewModel> self(this);
    const QString directory = m_historyStore.directory();
    QFuture<StorageResult> writing = QtConcurrent::run(&AnnotationHistoryStore::writeEntry, directory, entry);
    const StorageResult written = co_await writing;
    if (!self)
        co_return;
    if (!written) {
        setErrorMessage(QStringLiteral("This run could not be saved to the history. ")
                        + storageErrorMessage(written.error()));
        co_return;
    }
    m_historyStore.insertSaved(entry);
}
