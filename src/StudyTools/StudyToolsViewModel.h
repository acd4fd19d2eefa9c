// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "Backend/AIService.h"
#include "Canvas/CanvasCourse.h"
#include "Platform/OpenProblem.h"
#include "Retrieval/RetrievalResult.h"
#include "StudyTools/MaterialRows.h"
#include "StudyTools/StudyToolPdf.h"
#include "StudyTools/StudyToolPrompt.h"
#include "Tutor/Session/AIStudyTool.h"
#include "Tutor/Session/StudyMaterialItem.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class CanvasAPIService;
class CourseContentStorage;
class StudyToolHistoryStore;

// The size and sides an index card is made with.
struct IndexCardSettings
{
    double width = 3.0;
    double height = 5.0;
    bool doubleSided = false;
};

// The state behind the AI Study Tools tab: the chosen course's material catalogue, the selection,
// the tool and familiarity choices, and the generation and its result. Kept by the dashboard hub
// for the life of the main window; lives on the main thread, with the cache read on a worker.
class StudyToolsViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(MaterialRowModel *rows READ rows CONSTANT)
    Q_PROPERTY(int materialCount READ materialCount NOTIFY allMaterialsChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectedMaterialIdsChanged)
    Q_PROPERTY(qint64 selectedTotalChars READ selectedTotalChars NOTIFY selectedMaterialIdsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool isResolvingLinks READ isResolvingLinks NOTIFY isResolvingLinksChanged)
    Q_PROPERTY(int selectedTool READ selectedToolIndex WRITE setSelectedToolIndex NOTIFY selectedToolChanged)
    Q_PROPERTY(int activeTool READ activeToolIndex NOTIFY activeToolChanged)
    Q_PROPERTY(int lastGeneratedTool READ lastGeneratedToolIndex NOTIFY lastGeneratedToolChanged)
    Q_PROPERTY(bool isGenerating READ isGenerating NOTIFY isGeneratingChanged)
    Q_PROPERTY(QString generatedContent READ generatedContent NOTIFY generatedContentChanged)
    Q_PROPERTY(bool generationFailed READ generationFailed NOTIFY generatedContentChanged)
    Q_PROPERTY(QDateTime generationStartTime READ generationStartTimeValue NOTIFY generationStartTimeChanged)
    Q_PROPERTY(int generationFileCount READ generationFileCount NOTIFY generationFileCountChanged)
    Q_PROPERTY(qint64 generationTotalChars READ generationTotalChars NOTIFY generationTotalCharsChanged)
    Q_PROPERTY(double familiarity READ familiarity WRITE setFamiliarity NOTIFY familiarityChanged)
    Q_PROPERTY(QString familiarityLabel READ familiarityLabel NOTIFY familiarityChanged)
    Q_PROPERTY(QString familiarityInstruction READ familiarityInstruction NOTIFY familiarityChanged)
    Q_PROPERTY(int studyGuideMode READ studyGuideModeIndex WRITE setStudyGuideModeIndex NOTIFY studyGuideModeChanged)
    Q_PROPERTY(bool isExporting READ isExporting NOTIFY isExportingChanged)
    Q_PROPERTY(QUrl savedPDFURL READ savedPDFURLValue NOTIFY savedPDFURLChanged)
    Q_PROPERTY(QString pdfExportError READ pdfExportErrorValue NOTIFY pdfExportErrorChanged)
    Q_PROPERTY(QString historySaveError READ historySaveError NOTIFY historySaveErrorChanged)
    // What "Show in Files" or "Open" could not do, with the way out.
    Q_PROPERTY(QObject *openProblem READ openProblemObject CONSTANT)
    // The card settings the shown index card was generated with (the panel's may have changed).
    Q_PROPERTY(double resultCardWidth READ resultCardWidth NOTIFY generatedContentChanged)
    Q_PROPERTY(double resultCardHeight READ resultCardHeight NOTIFY generatedContentChanged)
    Q_PROPERTY(bool resultCardDoubleSided READ resultCardDoubleSided NOTIFY generatedContentChanged)
public:
    // What the view model asks of other services; tests swap them (empty members keep the shared
    // services).
    struct Collaborators
    {
        std::function<QCoro::Task<QList<RetrievalResult>>(QString query, qint64 courseId)> retrieve;
        std::function<QCoro::Task<AIService::StudyToolOutcome>(QString system, QString user, AIRequestConfig config)>
            studyTool;
        std::function<void()> refreshQuota;
        std::function<StudyToolHistoryStore &()> history;
    };

    explicit StudyToolsViewModel(QObject *parent = nullptr);
    StudyToolsViewModel(Collaborators collaborators, QObject *parent = nullptr);
    ~StudyToolsViewModel() override;

    // --- catalogue ---
    const QList<StudyMaterialItem> &allMaterials() const { return m_allMaterials; }
    const QList<MaterialGroup> &groupedMaterials() const { return m_groupedMaterials; }
    const QList<FlatListRow> &flatRows() const { return m_flatRows; }
    MaterialRowModel *rows() const { return m_rows; }
    int materialCount() const { return static_cast<int>(m_allMaterials.size()); }
    const std::optional<qint64> &currentCourseId() const { return m_currentCourseId; }
    bool isLoading() const { return m_loadsRunning > 0; }
    bool isResolvingLinks() const { return m_resolvingPasses > 0; }

    // Rebuilds the catalogue of `courseId` from its cache on a worker thread and publishes it
    // with an empty selection. A newer load supersedes one still reading: only the newest
    // publishes. Loading another course than the current one puts the shown result away.
    QCoro::Task<void> loadMaterials(qint64 courseId, QList<CanvasCourse> courses);
    // Fills in the linked-documents blocks of pages that link course files, then reloads the
    // catalogue when that course is still the one shown.
    QCoro::Task<void> resolveLinkedFiles(qint64 courseId, QList<CanvasCourse> courses,
                                         std::shared_ptr<CanvasAPIService> api);

    // --- selection ---
    const QSet<QString> &selectedMaterialIds() const { return m_selectedMaterialIds; }
    int selectedCount() const { return static_cast<int>(m_selectedMaterialIds.size()); }
    Q_INVOKABLE void toggleSelection(const QString &materialId);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void deselectAll();
    QList<StudyMaterialItem> selectedMaterials() const;
    // User-perceived characters of the selected materials' texts.
    qint64 selectedTotalChars() const;
    Q_INVOKABLE bool isSelected(const QString &materialId) const { return m_selectedMaterialIds.contains(materialId); }

    // --- choices ---
    const std::optional<AIStudyTool> &selectedTool() const { return m_selectedTool; }
    void setSelectedTool(std::optional<AIStudyTool> tool);
    double familiarity() const { return m_familiarity; }
    // Snapped to hundredths, kept within 0 to 1.
    void setFamiliarity(double value);
    QString familiarityLabel() const { return StudyToolPrompt::familiarityLabel(m_familiarity); }
    QString familiarityInstruction() const { return StudyToolPrompt::familiarityInstruction(m_familiarity); }
    StudyGuideMode studyGuideMode() const { return m_studyGuideMode; }
    void setStudyGuideMode(StudyGuideMode mode);

    // --- generation ---
    const std::optional<AIStudyTool> &activeTool() const { return m_activeTool; }
    const std::optional<AIStudyTool> &lastGeneratedTool() const { return m_lastGeneratedTool; }
    bool isGenerating() const { return m_isGenerating; }
    const QString &generatedContent() const { return m_generatedContent; }
    // The result is a sentence about a failed request, not the model's answer.
    bool generationFailed() const { return m_generationFailed; }
    double resultCardWidth() const { return m_resultCard.width; }
    double resultCardHeight() const { return m_resultCard.height; }
    bool resultCardDoubleSided() const { return m_resultCard.doubleSided; }
    const std::optional<QDateTime> &generationStartTime() const { return m_generationStartTime; }
    int generationFileCount() const { return m_generationFileCount; }
    qint64 generationTotalChars() const { return m_generationTotalChars; }

    // Ignored while a generation runs or when nothing is selected. The task runs on the main
    // thread; finished() tells when it is done.
    void generate(AIStudyTool tool, bool doubleSided, double cardWidth, double cardHeight);
    Q_INVOKABLE void generate(int tool, bool doubleSided, double cardWidth, double cardHeight);
    Q_INVOKABLE void copyResult() const;
    // The result is put away; the panel shows its empty state again.
    Q_INVOKABLE void dismissResult();

    // Why the last result could not be kept in the history file; empty otherwise.
    const QString &historySaveError() const { return m_historySaveError; }

    // --- PDF export ---
    bool isExporting() const { return m_isExporting; }
    const std::optional<QUrl> &savedPDFURL() const { return m_savedPDFURL; }
    const std::optional<QString> &pdfExportError() const { return m_pdfExportError; }
    // Renders the result in memory, then asks where to save it through pdfReadyToSave (with the
    // suggested name). Nothing happens when there is no result.
    Q_INVOKABLE void exportPDF();
    // The save dialog's answers: the rendered document is written to `url`, or dropped.
    Q_INVOKABLE void savePDF(const QUrl &url);
    Q_INVOKABLE void discardPDF();
    // The saved file shown selected in the file manager, or opened with its application; when
    // the desktop cannot, `openProblem` says so.
    Q_INVOKABLE void revealSavedPDF();
    Q_INVOKABLE void openSavedPDF();
    OpenProblem &openProblem() { return m_openProblem; }
    QObject *openProblemObject() { return &m_openProblem; }

    // QML forms of the optional enumerations: -1 for none, else the index in the tool list.
    int selectedToolIndex() const;
    void setSelectedToolIndex(int index);
    int activeToolIndex() const;
    int lastGeneratedToolIndex() const;
    int studyGuideModeIndex() const { return static_cast<int>(m_studyGuideMode); }
    void setStudyGuideModeIndex(int index);
    QDateTime generationStartTimeValue() const { return m_generationStartTime.value_or(QDateTime()); }
    QUrl savedPDFURLValue() const { return m_savedPDFURL.value_or(QUrl()); }
    QString pdfExportErrorValue() const { return m_pdfExportError.value_or(QString()); }

Q_SIGNALS:
    void allMaterialsChanged();
    void selectedMaterialIdsChanged();
    void groupsChanged();
    void isLoadingChanged();
    void isResolvingLinksChanged();
    void selectedToolChanged();
    void activeToolChanged();
    void lastGeneratedToolChanged();
    void isGeneratingChanged();
    void generatedContentChanged();
    void generationStartTimeChanged();
    void generationFileCountChanged();
    void generationTotalCharsChanged();
    void familiarityChanged();
    void studyGuideModeChanged();
    void historySaveErrorChanged();
    void isExportingChanged();
    void savedPDFURLChanged();
    void pdfExportErrorChanged();
    // A document is rendered and waits for the save dialog's answer.
    void pdfReadyToSave(const QString &suggestedName);
    // A load published its catalogue (superseded loads publish nothing).
    void materialsLoaded();
    // A generation ended (with a result, a failure sentence or the no-text warning).
    void generationFinished();

private:
    QCoro::Task<void> runGeneration(QList<StudyMaterialItem> selected, AIStudyTool tool, bool doubleSided,
                                    double cardWidth, double cardHeight);
    QCoro::Task<void> runExport(QString content, QString suggestedName);
    void setExporting(bool exporting);
    void setHistorySaveError(const QString &message);
    void reportHistorySaveFailure(const QString &message);
    void setSavedPDFURL(std::optional<QUrl> url);
    void setPDFExportError(std::optional<QString> message);
    void publishCatalogue(QList<StudyMaterialItem> materials);
    qint64 graphemesOf(const StudyMaterialItem &item) const;
    void rebuildGroups();
    void setGeneratedContent(QString content, bool failed, IndexCardSettings card = IndexCardSettings());
    void setGenerating(bool generating);
    void changeLoadsRunning(int delta);
    void changeResolvingPasses(int delta);

    Collaborators m_collaborators;
    CourseContentStorage *m_storage;
    MaterialRowModel *m_rows;

    QList<StudyMaterialItem> m_allMaterials;
    QHash<QString, qint64> m_graphemeCounts; // material id → graphemes of its text, counted at load
    QSet<QString> m_selectedMaterialIds;
    std::optional<AIStudyTool> m_selectedTool;
    std::optional<AIStudyTool> m_activeTool;
    std::optional<AIStudyTool> m_lastGeneratedTool;
    bool m_isGenerating = false;
    QString m_generatedContent;
    bool m_generationFailed = false;
    IndexCardSettings m_resultCard;
    // The course and time of the result shown, for the name its export suggests.
    QString m_resultCourseName;
    QDateTime m_resultTime;
    std::optional<QDateTime> m_generationStartTime;
    int m_generationFileCount = 0;
    qint64 m_generationTotalChars = 0;
    double m_familiarity = 0.3;
    StudyGuideMode m_studyGuideMode = StudyGuideMode::combined;
    QList<MaterialGroup> m_groupedMaterials;
    QList<FlatListRow> m_flatRows;
    std::optional<qint64> m_currentCourseId;
    // The newest load's ticket, shared with the catalogue thread so a load superseded before its
    // turn reads nothing.
    std::shared_ptr<std::atomic<quint64>> m_newestLoad = std::make_shared<std::atomic<quint64>>(0);
    int m_loadsRunning = 0;
    int m_resolvingPasses = 0;
    QString m_historySaveError;
    bool m_isExporting = false;
    std::optional<QUrl> m_savedPDFURL;
    std::optional<QString> m_pdfExportError;
    // One clock per notice: a newer "Saved" or failure restarts it.
    QTimer m_savedNoticeTimer;
    QTimer m_errorNoticeTimer;
    PendingStudyToolPDF m_pendingPDF;
    OpenProblem m_openProblem;
};
