// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Annotator/AnnotationChunking.h"
#include "Annotator/AnnotationHistoryStore.h"
#include "Annotator/AnnotationListModel.h"
#include "Annotator/AnnotationModel.h"
#include "Backend/AIRequestConfig.h"
#include "Backend/AIService.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

class QPdfDocument;

// The PDF annotator's state and logic: a PDF opened from a file or a drop, its text read page by
// page (pages without a text layer through text recognition, on a worker thread), AI study notes
// requested chunk by chunk, the two exports, and the history of runs.
//
// While a document is being opened or read, or a run goes, loading, restoring and another run
// are refused: notes never land on another document, and no run starts on text that is not the
// open document's.
class PDFAnnotatorViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasDocument READ hasDocument NOTIFY documentChanged)
    Q_PROPERTY(QUrl documentSource READ documentSource NOTIFY documentChanged)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY documentChanged)
    Q_PROPERTY(QString fileName READ fileName NOTIFY fileNameChanged)
    Q_PROPERTY(bool hasExtractedText READ hasExtractedText NOTIFY extractedTextChanged)
    Q_PROPERTY(AnnotationListModel *annotations READ annotationModel CONSTANT)
    Q_PROPERTY(int annotationCount READ annotationCount NOTIFY annotationsChanged)
    // The notes can be exported as Markdown: there are some.
    Q_PROPERTY(bool canExportNotes READ canExportNotes NOTIFY annotationsChanged)
    Q_PROPERTY(bool isOpening READ isOpening NOTIFY isOpeningChanged)
    Q_PROPERTY(bool isExtracting READ isExtracting NOTIFY isExtractingChanged)
    Q_PROPERTY(bool isAnnotating READ isAnnotating NOTIFY isAnnotatingChanged)
    Q_PROPERTY(bool isExporting READ isExporting NOTIFY isExportingChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectedAnnotationChanged)
    Q_PROPERTY(QVariantMap selectedLocation READ selectedLocation NOTIFY selectedAnnotationChanged)
    Q_PROPERTY(bool showAnnotationPanel READ showAnnotationPanel WRITE setShowAnnotationPanel NOTIFY showAnnotationPanelChanged)
    Q_PROPERTY(int annotationStyle READ annotationStyleIndex WRITE setAnnotationStyleIndex NOTIFY annotationStyleChanged)
    Q_PROPERTY(int selectedProvider READ selectedProviderIndex WRITE setSelectedProviderIndex NOTIFY selectedProviderChanged)
    Q_PROPERTY(bool showAPIKeyPrompt READ showAPIKeyPrompt WRITE setShowAPIKeyPrompt NOTIFY showAPIKeyPromptChanged)
    Q_PROPERTY(QString extractionProgress READ extractionProgress NOTIFY extractionProgressChanged)
    Q_PROPERTY(QString annotationProgress READ annotationProgress NOTIFY annotationProgressChanged)
    Q_PROPERTY(bool showInstructorGuide READ showInstructorGuide WRITE setShowInstructorGuide NOTIFY showInstructorGuideChanged)
    Q_PROPERTY(bool showHistorySheet READ showHistorySheet WRITE setShowHistorySheet NOTIFY showHistorySheetChanged)
    Q_PROPERTY(bool nativeAnnotationsApplied READ nativeAnnotationsApplied NOTIFY nativeAnnotationsAppliedChanged)
    Q_PROPERTY(QUrl pdfSourceURL READ pdfSourceURL NOTIFY documentChanged)
    Q_PROPERTY(AnnotationHistoryStore *historyStore READ historyStore CONSTANT)
    Q_PROPERTY(QStringList styleNames READ styleNames CONSTANT)
    Q_PROPERTY(QStringList providerNames READ providerNames CONSTANT)
    Q_PROPERTY(QString suggestedMarkdownName READ suggestedMarkdownName NOTIFY fileNameChanged)
    Q_PROPERTY(QString suggestedPdfName READ suggestedPdfName NOTIFY fileNameChanged)
    // The AI model that wrote the notes shown: the one the replies named, else the one asked
    // for; empty while there are no notes.
    Q_PROPERTY(QString notesModel READ notesModel NOTIFY notesModelChanged)
    // "Saved “<name>”" for a while after an export was written; empty otherwise.
    Q_PROPERTY(QString exportNotice READ exportNotice NOTIFY exportNoticeChanged)

public:
    // What the view model needs from around it; tests replace what they must (empty members keep
    // the default).
    struct Collaborators
    {
        // Waits between attempts and before the end of a run.
        std::function<QCoro::Task<void>(std::chrono::milliseconds)> wait;
        std::function<QDateTime()> now;
        std::function<bool()> isAuthenticated;              // the shared account service's flag
        std::function<void(const QString &event)> trackEvent; // analytics, no properties
        std::function<QCoro::Task<AIService::StudyToolOutcome>(QString system, QString user, AIRequestConfig config)>
            studyTool;
        // Reads a page image for extraction; default Tesseract.
        std::function<QString(const QImage &)> recognize;
    };

    static inline const QString couldNotOpenText = QStringLiteral("Could not open PDF.");
    static inline const QString signInText = QStringLiteral("Please sign in to use AI features.");
    static inline const QString noTextText = QStringLiteral("No text extracted from PDF.");
    // Each chunk gets at most this many attempts when its reply has the wrong shape.
    static constexpr int attemptsPerChunk = 2;
    // How long "Saved" stays after an export; a newer export restarts it. Tests shorten it.
    static void setExportNoticeDelayForTesting(int milliseconds);

    // The history in "<data folder>/annotation_history".
    explicit PDFAnnotatorViewModel(QObject *parent = nullptr);
    PDFAnnotatorViewModel(QString historyDirectory, Collaborators collaborators, QObject *parent = nullptr);
    ~PDFAnnotatorViewModel() override;

    // ---- state ----
    bool hasDocument() const { return m_document != nullptr; }
    QPdfDocument *pdfDocument() const { return m_document.get(); }
    QUrl documentSource() const;
    int pageCount() const;
    QString fileName() const { return m_fileName; }
    const QString &extractedText() const { return m_extractedText; }
    bool hasExtractedText() const { return !m_extractedText.isEmpty(); }
    AnnotationListModel *annotationModel() { return &m_annotationModel; }
    const QList<AIAnnotation> &annotations() const { return m_annotationModel.annotations(); }
    int annotationCount() const { return m_annotationModel.count(); }
    bool canExportNotes() const { return annotationCount() > 0; }
    bool isOpening() const { return m_isOpening; }
    bool isExtracting() const { return m_isExtracting; }
    bool isAnnotating() const { return m_isAnnotating; }
    bool isExporting() const { return m_exportsRunning > 0; }
    bool isBusy() const { return m_isOpening || m_isExtracting || m_isAnnotating; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    const std::optional<AIAnnotation> &selectedAnnotation() const { return m_selectedAnnotation; }
    int selectedIndex() const;
    QVariantMap selectedLocation() const;
    bool showAnnotationPanel() const { return m_showAnnotationPanel; }
    AnnotationStyle annotationStyle() const { return m_annotationStyle; }
    AIProvider selectedProvider() const { return m_selectedProvider; }
    bool showAPIKeyPrompt() const { return m_showAPIKeyPrompt; }
    QString extractionProgress() const { return m_extractionProgress; }
    QString annotationProgress() const { return m_annotationProgress; }
    bool showInstructorGuide() const { return m_showInstructorGuide; }
    bool showHistorySheet() const { return m_showHistorySheet; }
    bool nativeAnnotationsApplied() const { return m_nativeAnnotationsApplied; }
    QUrl pdfSourceURL() const { return m_pdfSourceUrl; }
    AnnotationHistoryStore *historyStore() { return &m_historyStore; }
    QStringList styleNames() const;
    QStringList providerNames() const;
    QString suggestedMarkdownName() const;
    QString suggestedPdfName() const;
    QString notesModel() const { return m_notesModel; }
    QString exportNotice() const { return m_exportNotice; }

    void setSelectedIndex(int row);
    void setSelectedAnnotation(std::optional<AIAnnotation> annotation);
    void setShowAnnotationPanel(bool value);
    void setAnnotationStyle(AnnotationStyle style);
    void setSelectedProvider(AIProvider provider);
    void setShowAPIKeyPrompt(bool value);
    void setShowInstructorGuide(bool value);
    void setShowHistorySheet(bool value);
    int annotationStyleIndex() const;
    void setAnnotationStyleIndex(int index);
    int selectedProviderIndex() const;
    void setSelectedProviderIndex(int index);

    // ---- opening ----
    // Opens the PDF at a local file location; "Could not open PDF." when it is none, leaving the
    // open document, its text and notes as they were. Refused (false) while busy.
    QCoro::Task<bool> loadPDF(QUrl location);
    Q_INVOKABLE void openPDF(const QUrl &location);
    // A drop: a PDF's own bytes (an item offered as "application/pdf") are copied into a private
    // folder of this window and opened from there; otherwise the first dropped local file whose
    // name ends in ".pdf" (any case) is opened where it is. Anything else is ignored silently.
    QCoro::Task<bool> handleDrop(QList<QUrl> urls, QByteArray pdfData = {});
    Q_INVOKABLE void drop(const QList<QUrl> &urls, const QByteArray &pdfData = {});
    // Resolves when the current extraction (if any) has published.
    QCoro::Task<void> extractionFinished();

    // ---- the run ----
    // The style and provider a run was started with: the pickers may change meanwhile.
    struct RunSettings
    {
        AnnotationStyle style = AnnotationStyle::student;
        AIProvider provider = AIProvider::claude;
    };
    QCoro::Task<void> annotate();
    Q_INVOKABLE void startAnnotating();
    // One chunk; the model a reply names is added to `reportedModels`.
    QCoro::Task<std::expected<QList<AIAnnotation>, AnnotationError>> annotateChunk(QString text, QString pageLabel,
                                                                                  RunSettings run,
                                                                                  bool useResponseCache = true);
    QCoro::Task<std::expected<QList<AIAnnotation>, AnnotationError>> annotateChunkWithRetry(int maxAttempts,
                                                                                           QString pageLabel,
                                                                                           QString text,
                                                                                           RunSettings run);
    // The models the replies of the current run named, in order, each once.
    const QStringList &reportedModels() const { return m_reportedModels; }

    // ---- history ----
    QCoro::Task<void> saveToHistory();
    // The run's notes, provider and style, and its PDF when the bookmark still opens (read off
    // the main thread, as loading is). Refused while busy.
    QCoro::Task<void> restoreFromHistory(AnnotationHistoryEntry entry);
    Q_INVOKABLE void restoreFromHistoryAt(int row);

    // ---- exports (the destination comes from the screen's save dialog) ----
    QCoro::Task<bool> exportMarkdown(QUrl destination);
    QCoro::Task<bool> exportAnnotatedPDF(QUrl destination);
    Q_INVOKABLE void saveMarkdown(const QUrl &destination);
    Q_INVOKABLE void saveAnnotatedPDF(const QUrl &destination);

    Q_INVOKABLE void dismissError();

Q_SIGNALS:
    void documentChanged();
    void fileNameChanged();
    void extractedTextChanged();
    void annotationsChanged();
    void isOpeningChanged();
    void isExtractingChanged();
    void isAnnotatingChanged();
    void isExportingChanged();
    void busyChanged();
    void errorMessageChanged();
    void selectedAnnotationChanged();
    void showAnnotationPanelChanged();
    void annotationStyleChanged();
    void selectedProviderChanged();
    void showAPIKeyPromptChanged();
    void extractionProgressChanged();
    void annotationProgressChanged();
    void showInstructorGuideChanged();
    void showHistorySheetChanged();
    void nativeAnnotationsAppliedChanged();
    void notesModelChanged();
    void exportNoticeChanged();
    // Internal: an extraction published or was dropped.
    void extractionEnded();

private:
    // A PDF read from disk and opened (off the main thread, then handed to it: a long document
    // takes a while to open).
    struct OpenedPdf
    {
        QByteArray bytes;
        QString path;
        std::shared_ptr<class QBuffer> buffer;
        std::shared_ptr<QPdfDocument> document;
    };
    static std::optional<OpenedPdf> openPdfFile(const QString &path);
    void applyOpened(OpenedPdf opened, bool loaded);
    void clearDocument();
    QCoro::Task<void> extractText(QByteArray bytes, quint64 generation);
    void startExtraction();

    void setErrorMessage(std::optional<QString> message);
    void setAnnotations(const QList<AIAnnotation> &annotations);
    void setFileName(const QString &name);
    void setExtractedText(const QString &text);
    void setIsOpening(bool value);
    void setIsExtracting(bool value);
    void setIsAnnotating(bool value);
    void setExtractionProgress(const QString &text);
    void setAnnotationProgress(const QString &text);
    void setNativeAnnotationsApplied(bool value);
    void changeExports(int delta);
    void setNotes(const QString &model, RunSettings settings);
    void showExportNotice(const QString &path);
    // The notes' model for an export: a run's or a restored entry's, else the picker's request.
    QString notesModelText() const;

    Collaborators m_collaborators;
    AnnotationHistoryStore m_historyStore;
    AnnotationListModel m_annotationModel;

    std::shared_ptr<QPdfDocument> m_document;
    std::shared_ptr<class QBuffer> m_documentBuffer;
    QByteArray m_documentBytes;
    QUrl m_pdfSourceUrl;
    quint64 m_documentGeneration = 0;
    std::shared_ptr<std::atomic_bool> m_extractionCancelled;
    std::unique_ptr<QTemporaryDir> m_dropFolder;

    QString m_fileName;
    QString m_extractedText;
    bool m_isOpening = false;
    bool m_isExtracting = false;
    bool m_isAnnotating = false;
    int m_exportsRunning = 0;
    std::optional<QString> m_errorMessage;
    std::optional<AIAnnotation> m_selectedAnnotation;
    bool m_showAnnotationPanel = true;
    AnnotationStyle m_annotationStyle = AnnotationStyle::student;
    AIProvider m_selectedProvider = AIProvider::claude;
    bool m_showAPIKeyPrompt = false;
    QString m_extractionProgress;
    QString m_annotationProgress;
    bool m_showInstructorGuide = false;
    bool m_showHistorySheet = false;
    bool m_nativeAnnotationsApplied = false;
    QStringList m_reportedModels;
    // Who wrote the notes shown, asked how, for the history and the exports.
    QString m_notesModel;
    RunSettings m_notesSettings;
    QString m_exportNotice;
    QTimer m_exportNoticeTimer;
};
