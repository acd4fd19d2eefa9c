// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "Annotator/PDFAnnotatorViewModel.h"

#include "Annotator/AnnotationExport.h"
#include "Annotator/PdfTextExtraction.h"
#include "Backend/AIService.h"
#include "Backend/AuthService.h"
#include "Platform/AtomicFile.h"
#include "Platform/Log.h"
#include "Platform/Paths.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>
#include <QThread>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

VEMPARISTO_LOG_CATEGORY(lcAnnotator, "com.vemparisto.canvas", "PDFAnnotator")

namespace {

QCoro::Task<void> timerWait(std::chrono::milliseconds duration)
{
    co_await QCoro::sleepFor(duration);
}

QCoro::Task<AIService::StudyToolOutcome> sharedStudyTool(QString system, QString user, AIRequestConfig config)
{
    co_return co_await AIService::shared().studyToolOutcome(std::move(system), std::move(user), std::move(config));
}

int exportNoticeMs = 10'000;

PDFAnnotatorViewModel::Collaborators withDefaults(PDFAnnotatorViewModel::Collaborators collaborators)
{
    if (!collaborators.wait)
        collaborators.wait = timerWait;
    if (!collaborators.now)
        collaborators.now = [] { return QDateTime::currentDateTime(); };
    if (!collaborators.isAuthenticated)
        collaborators.isAuthenticated = [] { return AuthService::shared().isAuthenticated(); };
    if (!collaborators.trackEvent)
        collaborators.trackEvent = [](const QString &event) { AuthService::shared().trackEvent(event); };
    if (!collaborators.studyTool)
        collaborators.studyTool = sharedStudyTool;
    return collaborators;
}

template <typename T>
bool assign(T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

PDFAnnotatorViewModel::PDFAnnotatorViewModel(QObject *parent)
    : PDFAnnotatorViewModel(AnnotationHistoryStore::defaultDirectory(), {}, parent)
{
}

PDFAnnotatorViewModel::PDFAnnotatorViewModel(QString historyDirectory, Collaborators collaborators, QObject *parent)
    : QObject(parent)
    , m_collaborators(withDefaults(std::move(collaborators)))
    , m_historyStore(std::move(historyDirectory))
{
    connect(&m_annotationModel, &AnnotationListModel::countChanged, this, &PDFAnnotatorViewModel::annotationsChanged);
    m_exportNoticeTimer.setSingleShot(true);
    connect(&m_exportNoticeTimer, &QTimer::timeout, this, [this] {
        if (assign(m_exportNotice, QString()))
            Q_EMIT exportNoticeChanged();
    });
}

void PDFAnnotatorViewModel::setExportNoticeDelayForTesting(int milliseconds)
{
    exportNoticeMs = milliseconds;
}

PDFAnnotatorViewModel::~PDFAnnotatorViewModel()
{
    // A worker still reading pages stops at the next one; its result has nowhere to go.
    if (m_extractionCancelled)
        m_extractionCancelled->store(true);
}

// ---- state ----

QUrl PDFAnnotatorViewModel::documentSource() const
{
    return m_document ? m_pdfSourceUrl : QUrl();
}

int PDFAnnotatorViewModel::pageCount() const
{
    return m_document ? m_document->pageCount() : 0;
}

int PDFAnnotatorViewModel::selectedIndex() const
{
    if (!m_selectedAnnotation)
        return -1;
    const auto &list = annotations();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).id == m_selectedAnnotation->id)
            return int(i);
    }
    return -1;
}

QVariantMap PDFAnnotatorViewModel::selectedLocation() const
{
    if (!m_selectedAnnotation || !m_document)
        return {};
    const AnnotationExport::PassageLocation location = AnnotationExport::locatePassage(*m_document, *m_selectedAnnotation);
    const QRectF first = location.rectangles.value(0);
    return {{QStringLiteral("page"), location.page},
            {QStringLiteral("found"), location.found()},
            {QStringLiteral("x"), first.x()},
            {QStringLiteral("y"), first.y()},
            {QStringLiteral("width"), first.width()},
            {QStringLiteral("height"), first.height()},
            {QStringLiteral("passage"), m_selectedAnnotation->highlight.simplified()}};
}

QStringList PDFAnnotatorViewModel::styleNames() const
{
    QStringList names;
    for (const AnnotationStyle style : allAnnotationStyles)
        names.append(AnnotationStyles::displayName(style));
    return names;
}

QStringList PDFAnnotatorViewModel::providerNames() const
{
    QStringList names;
    for (const AIProvider provider : allAIProviders)
        names.append(AIProviders::rawValue(provider));
    return names;
}

QString PDFAnnotatorViewModel::suggestedMarkdownName() const
{
    return AnnotationExport::markdownFileName(m_fileName);
}

QString PDFAnnotatorViewModel::suggestedPdfName() const
{
    return AnnotationExport::annotatedPdfFileName(m_fileName);
}

void PDFAnnotatorViewModel::setNotes(const QString &model, RunSettings settings)
{
    m_notesSettings = settings;
    if (assign(m_notesModel, model))
        Q_EMIT notesModelChanged();
}

QString PDFAnnotatorViewModel::notesModelText() const
{
    return m_notesModel.isEmpty() ? AIProviders::modelIdentifier(m_notesSettings.provider) : m_notesModel;
}

void PDFAnnotatorViewModel::showExportNotice(const QString &path)
{
    if (assign(m_exportNotice, QStringLiteral("Saved \u201C%1\u201D").arg(QFileInfo(path).fileName())))
        Q_EMIT exportNoticeChanged();
    m_exportNoticeTimer.start(exportNoticeMs);
}

void PDFAnnotatorViewModel::setSelectedIndex(int row)
{
    const auto &list = annotations();
    setSelectedAnnotation(row >= 0 && row < list.size() ? std::optional(list.at(row)) : std::nullopt);
}

void PDFAnnotatorViewModel::setSelectedAnnotation(std::optional<AIAnnotation> annotation)
{
    if (assign(m_selectedAnnotation, annotation))
        Q_EMIT selectedAnnotationChanged();
}

void PDFAnnotatorViewModel::setShowAnnotationPanel(bool value)
{
    if (assign(m_showAnnotationPanel, value))
        Q_EMIT showAnnotationPanelChanged();
}

void PDFAnnotatorViewModel::setAnnotationStyle(AnnotationStyle style)
{
    if (assign(m_annotationStyle, style))
        Q_EMIT annotationStyleChanged();
}

void PDFAnnotatorViewModel::setSelectedProvider(AIProvider provider)
{
    if (assign(m_selectedProvider, provider))
        Q_EMIT selectedProviderChanged();
}

void PDFAnnotatorViewModel::setShowAPIKeyPrompt(bool value)
{
    if (assign(m_showAPIKeyPrompt, value))
        Q_EMIT showAPIKeyPromptChanged();
}

void PDFAnnotatorViewModel::setShowInstructorGuide(bool value)
{
    if (assign(m_showInstructorGuide, value))
        Q_EMIT showInstructorGuideChanged();
}

void PDFAnnotatorViewModel::setShowHistorySheet(bool value)
{
    if (assign(m_showHistorySheet, value))
        Q_EMIT showHistorySheetChanged();
}

int PDFAnnotatorViewModel::annotationStyleIndex() const
{
    return int(std::find(allAnnotationStyles.begin(), allAnnotationStyles.end(), m_annotationStyle)
               - allAnnotationStyles.begin());
}

void PDFAnnotatorViewModel::setAnnotationStyleIndex(int index)
{
    if (index >= 0 && size_t(index) < allAnnotationStyles.size())
        setAnnotationStyle(allAnnotationStyles[size_t(index)]);
}

int PDFAnnotatorViewModel::selectedProviderIndex() const
{
    return int(std::find(allAIProviders.begin(), allAIProviders.end(), m_selectedProvider) - allAIProviders.begin());
}

void PDFAnnotatorViewModel::setSelectedProviderIndex(int index)
{
    if (index >= 0 && size_t(index) < allAIProviders.size())
        setSelectedProvider(allAIProviders[size_t(index)]);
}

void PDFAnnotatorViewModel::setErrorMessage(std::optional<QString> message)
{
    if (assign(m_errorMessage, message))
        Q_EMIT errorMessageChanged();
}

void PDFAnnotatorViewModel::dismissError()
{
    setErrorMessage(std::nullopt);
}

void PDFAnnotatorViewModel::setAnnotations(const QList<AIAnnotation> &annotations)
{
    const int selectedBefore = selectedIndex();
    m_annotationModel.setAnnotations(annotations);
    if (selectedIndex() != selectedBefore)
        Q_EMIT selectedAnnotationChanged();
}

void PDFAnnotatorViewModel::setFileName(const QString &name)
{
    if (assign(m_fileName, name))
        Q_EMIT fileNameChanged();
}

void PDFAnnotatorViewModel::setExtractedText(const QString &text)
{
    if (assign(m_extractedText, text))
        Q_EMIT extractedTextChanged();
}

void PDFAnnotatorViewModel::setIsOpening(bool value)
{
    if (assign(m_isOpening, value)) {
        Q_EMIT isOpeningChanged();
        Q_EMIT busyChanged();
    }
}

void PDFAnnotatorViewModel::setIsExtracting(bool value)
{
    if (assign(m_isExtracting, value)) {
        Q_EMIT isExtractingChanged();
        Q_EMIT busyChanged();
    }
}

void PDFAnnotatorViewModel::setIsAnnotating(bool value)
{
    if (assign(m_isAnnotating, value)) {
        Q_EMIT isAnnotatingChanged();
        Q_EMIT busyChanged();
    }
}

void PDFAnnotatorViewModel::setExtractionProgress(const QString &text)
{
    if (assign(m_extractionProgress, text))
        Q_EMIT extractionProgressChanged();
}

void PDFAnnotatorViewModel::setAnnotationProgress(const QString &text)
{
    if (assign(m_annotationProgress, text))
        Q_EMIT annotationProgressChanged();
}

void PDFAnnotatorViewModel::setNativeAnnotationsApplied(bool value)
{
    if (assign(m_nativeAnnotationsApplied, value))
        Q_EMIT nativeAnnotationsAppliedChanged();
}

void PDFAnnotatorViewModel::changeExports(int delta)
{
    const bool before = isExporting();
    m_exportsRunning += delta;
    if (isExporting() != before)
        Q_EMIT isExportingChanged();
}

// ---- opening ----

std::optional<PDFAnnotatorViewModel::OpenedPdf> PDFAnnotatorViewModel::openPdfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    OpenedPdf opened{file.readAll(), QFileInfo(path).absoluteFilePath(), std::make_shared<QBuffer>(),
                     std::make_shared<QPdfDocument>()};
    opened.buffer->setData(opened.bytes);
    if (!opened.buffer->open(QIODevice::ReadOnly))
        return std::nullopt;
    opened.document->load(opened.buffer.get());
    // Encrypted, damaged and non-PDF files all end here.
    if (opened.document->status() != QPdfDocument::Status::Ready
        || opened.document->error() != QPdfDocument::Error::None)
        return std::nullopt;
    // The document is the screen's from here on.
    QThread *mainThread = QCoreApplication::instance()->thread();
    opened.buffer->moveToThread(mainThread);
    opened.document->moveToThread(mainThread);
    return opened;
}

QCoro::Task<bool> PDFAnnotatorViewModel::loadPDF(QUrl location)
{
    if (isBusy())
        co_return false;
    if (!location.isLocalFile()) {
        setErrorMessage(couldNotOpenText);
        co_return false;
    }
    setIsOpening(true);
    QPointer<PDFAnnotatorViewModel> self(this);
    const QString path = location.toLocalFile();
    // The future is a named local: GCC 12 mishandles temporaries inside a co_await expression.
    QFuture<std::optional<OpenedPdf>> reading = QtConcurrent::run(&PDFAnnotatorViewModel::openPdfFile, path);
    std::optional<OpenedPdf> opened = co_await reading;
    if (!self)
        co_return false;
    setIsOpening(false);
    if (!opened) {
        qCWarning(lcAnnotator).noquote() << "❌ [PDFAnnotator] Could not open a PDF";
        setErrorMessage(couldNotOpenText);
        co_return false;
    }
    applyOpened(std::move(*opened), true);
    co_return true;
}

void PDFAnnotatorViewModel::openPDF(const QUrl &location)
{
    loadPDF(location); // runs on by itself; the outcome shows in the published state
}

void PDFAnnotatorViewModel::applyOpened(OpenedPdf opened, bool loaded)
{
    ++m_documentGeneration;
    m_document = std::move(opened.document);
    m_documentBuffer = std::move(opened.buffer);
    m_documentBytes = opened.bytes;
    m_pdfSourceUrl = QUrl::fromLocalFile(opened.path);
    Q_EMIT documentChanged();
    if (loaded) {
        setFileName(QFileInfo(opened.path).completeBaseName());
        setAnnotations({});
        setNotes(QString(), {m_annotationStyle, m_selectedProvider});
        setErrorMessage(std::nullopt);
        setExtractedText(QString());
        setNativeAnnotationsApplied(false);
        m_collaborators.trackEvent(QStringLiteral("pdf_opened"));
    }
    Q_EMIT selectedAnnotationChanged(); // its location is on the new document now
    startExtraction();
}

void PDFAnnotatorViewModel::clearDocument()
{
    ++m_documentGeneration;
    m_document.reset();
    m_documentBuffer.reset();
    m_documentBytes.clear();
    m_pdfSourceUrl = QUrl();
    Q_EMIT documentChanged();
    setExtractedText(QString());
}

void PDFAnnotatorViewModel::startExtraction()
{
    extractText(m_documentBytes, m_documentGeneration);
}

QCoro::Task<void> PDFAnnotatorViewModel::extractText(QByteArray bytes, quint64 generation)
{
    QPointer<PDFAnnotatorViewModel> self(this);
    if (m_extractionCancelled)
        m_extractionCancelled->store(true);
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    m_extractionCancelled = cancelled;
    setIsExtracting(true);

    PdfTextExtraction::Options options;
    options.cancelled = cancelled;
    options.recognize = m_collaborators.recognize;
    options.progress = [self, generation](int page, int count) {
        // From the worker: the text is published on the main thread, by the view model if it is
        // still there and still showing this document.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, page, count] {
                if (self && self->m_documentGeneration == generation && self->m_isExtracting)
                    self->setExtractionProgress(QStringLiteral("Page %1 of %2...").arg(page).arg(count));
            },
            Qt::QueuedConnection);
    };
    QFuture<QString> extraction = QtConcurrent::run(&PdfTextExtraction::extract, std::move(bytes), std::move(options));
    const QString text = co_await extraction;
    if (!self || cancelled->load())
        co_return;
    if (generation == m_documentGeneration)
        setExtractedText(text);
    setIsExtracting(false);
    setExtractionProgress(QString());
    Q_EMIT extractionEnded();
}

QCoro::Task<void> PDFAnnotatorViewModel::extractionFinished()
{
    if (m_isExtracting)
        co_await qCoro(this, &PDFAnnotatorViewModel::extractionEnded);
}

QCoro::Task<bool> PDFAnnotatorViewModel::handleDrop(QList<QUrl> urls, QByteArray pdfData)
{
    if (isBusy())
        co_return false;
    if (!pdfData.isEmpty()) {
        // The PDF's own bytes: kept in a folder only this window's user can enter (0700), under
        // the dropped file's name, never at a predictable place in the shared temporary folder.
        QString name = QStringLiteral("Dropped PDF.pdf");
        if (!urls.isEmpty()) {
            const auto safe = Paths::safeFileName(urls.first().fileName());
            if (safe && safe->endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
                name = *safe;
        }
        if (!m_dropFolder)
            m_dropFolder = std::make_unique<QTemporaryDir>();
        if (!m_dropFolder->isValid() || !AtomicFile::write(m_dropFolder->filePath(name), pdfData)) {
            setErrorMessage(couldNotOpenText);
            co_return false;
        }
        co_return co_await loadPDF(QUrl::fromLocalFile(m_dropFolder->filePath(name)));
    }
    for (const QUrl &url : urls) {
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).suffix().toLower() == QStringLiteral("pdf"))
            co_return co_await loadPDF(url);
    }
    co_return false;
}

void PDFAnnotatorViewModel::drop(const QList<QUrl> &urls, const QByteArray &pdfData)
{
    handleDrop(urls, pdfData);
}

// ---- history ----

QCoro::Task<void> PDFAnnotatorViewModel::restoreFromHistory(AnnotationHistoryEntry entry)
{
    if (isBusy())
        co_return;

    // Our bookmarks are the PDF's path: it "resolves" when that file still opens as a PDF.
    // Bookmarks made elsewhere never resolve; the notes are then shown without their document.
    std::optional<OpenedPdf> opened;
    if (const auto path = entry.pdfBookmark ? AnnotationHistoryEntry::pathOfBookmark(*entry.pdfBookmark) : std::nullopt) {
        setIsOpening(true);
        QPointer<PDFAnnotatorViewModel> self(this);
        QFuture<std::optional<OpenedPdf>> reading = QtConcurrent::run(&PDFAnnotatorViewModel::openPdfFile, *path);
        opened = co_await reading;
        if (!self)
            co_return;
        setIsOpening(false);
    }

    QList<AIAnnotation> restored;
    for (const auto &saved : entry.annotations)
        restored.append(AnnotationHistoryEntry::restored(saved));
    setAnnotations(restored);
    setFileName(entry.fileName);
    setSelectedProvider(entry.provider == QStringLiteral("OpenAI") ? AIProvider::openai : AIProvider::claude);
    setAnnotationStyle(AnnotationStyles::fromRawValue(entry.style).value_or(AnnotationStyle::student));
    setNotes(restored.isEmpty() ? QString() : entry.modelText(), {m_annotationStyle, m_selectedProvider});
    setNativeAnnotationsApplied(!restored.isEmpty());
    setErrorMessage(std::nullopt);
    if (opened)
        applyOpened(std::move(*opened), false);
    else
        clearDocument();
}

void PDFAnnotatorViewModel::restoreFromHistoryAt(int row)
{
    const auto &entries = m_historyStore.entries();
    if (row >= 0 && row < entries.size())
        restoreFromHistory(entries.at(row)); // runs on by itself; the outcome shows in the published state
}
