// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "App/Hub/DashboardViewModel.h"
#include "CourseContent/CourseContentViewModel.h"
#include "CourseContent/CourseRunRegistry.h"
#include "Dashboard/KeyedRowModel.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

// One course card of the Course Material tab, apart from drawing: the badges and which controls
// show, the rows of its six sections (modules with their items, pages, files, the syllabus
// preview, announcements, discussions), and its actions: download, clear, open a page, topic,
// syllabus or module item in the tutor, reveal a downloaded file in the file manager, and open a
// file the sync passed over on the school's site. Files are listed by the names Canvas shows
// them by; those not downloaded follow the downloaded ones, each with why.
//
// The rows follow the course's lists one event-loop turn later, so that a burst of list changes
// (a clear followed by the reloaded cache, say) reaches the views as one set of row changes. A
// file's size is read on the thread pool; its row shows the size as soon as the read is in.
// Only a card that shows its sections (an expanded one) keeps section rows: a tab opens with
// dozens of collapsed cards of hundreds of files each, and their rows would be built for nothing.
class CourseContentCardState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(CourseContentViewModel *content READ content WRITE setContent NOTIFY contentChanged)
    Q_PROPERTY(QObject *hub READ hub WRITE setHub NOTIFY hubChanged)
    Q_PROPERTY(bool rowsWanted READ rowsWanted WRITE setRowsWanted NOTIFY rowsWantedChanged)
    Q_PROPERTY(QStringList sections READ sections CONSTANT)
    Q_PROPERTY(qint64 totalItemCount READ totalItemCount NOTIFY summaryChanged)
    Q_PROPERTY(bool hasDownloadedContent READ hasDownloadedContent NOTIFY summaryChanged)
    Q_PROPERTY(bool showsStorage READ showsStorage NOTIFY summaryChanged)
    Q_PROPERTY(bool canClear READ canClear NOTIFY summaryChanged)
    // The question "Clear" asks first: {title, message, confirmLabel}.
    Q_PROPERTY(QVariantMap clearConfirmation READ clearConfirmation NOTIFY contentChanged)
    Q_PROPERTY(QString syllabusState READ syllabusState NOTIFY syllabusChanged)
    Q_PROPERTY(QString syllabusText READ syllabusText NOTIFY syllabusChanged)
    Q_PROPERTY(QString syllabusNote READ syllabusNote NOTIFY syllabusChanged)
    Q_PROPERTY(KeyedRowModel *modules READ modules CONSTANT)
    Q_PROPERTY(KeyedRowModel *pages READ pages CONSTANT)
    Q_PROPERTY(KeyedRowModel *files READ files CONSTANT)
    Q_PROPERTY(KeyedRowModel *announcements READ announcements CONSTANT)
    Q_PROPERTY(KeyedRowModel *discussions READ discussions CONSTANT)
    // The course's sync and ingestion, whichever view model runs them (the card's own, the tab's
    // "Sync All Courses", the hub's "Sync Data"): the header's phase and count, the expanded
    // part's progress and status line, whether the school holds the requests back, and the files
    // the course's last sync could not fetch, each with why.
    Q_PROPERTY(QString activity READ activity NOTIFY activityChanged)
    Q_PROPERTY(bool courseSyncing READ courseSyncing NOTIFY activityChanged)
    Q_PROPERTY(double courseSyncProgress READ courseSyncProgress NOTIFY activityChanged)
    Q_PROPERTY(QString courseSyncStatus READ courseSyncStatus NOTIFY activityChanged)
    Q_PROPERTY(bool waitingForSchool READ waitingForSchool NOTIFY activityChanged)
    Q_PROPERTY(KeyedRowModel *failedFiles READ failedFiles CONSTANT)
    Q_PROPERTY(QString failedFilesHeading READ failedFilesHeading NOTIFY activityChanged)
    // How the course's last sync and ingestion ended, whichever view model ran them, until the
    // next one starts: the sync's error ("Sync incomplete: …" when not everything could be
    // fetched or saved, "Sync interrupted: …" when it never ended), the one-time word that the
    // record of downloaded files was rebuilt, and why the index is not complete (its ingestion
    // failed, left files out, or did not finish). Empty while a sync runs. The files the last
    // sync could not fetch or keep are listed in the Files section too, with why.
    Q_PROPERTY(bool syncIncomplete READ syncIncomplete NOTIFY activityChanged)
    // The header's word for such a sync: "Sync incomplete: 1 file missing", "Sync interrupted".
    Q_PROPERTY(QString unfinishedText READ unfinishedText NOTIFY activityChanged)
    // The last sync failed (Canvas refused it, or the session ended): the header says so rather
    // than the time of the last completed sync. Both flags hold after a restart too.
    Q_PROPERTY(bool syncFailed READ syncFailed NOTIFY activityChanged)
    Q_PROPERTY(QString syncProblem READ syncProblem NOTIFY activityChanged)
    Q_PROPERTY(QString rebuiltNotice READ rebuiltNotice NOTIFY activityChanged)
    // The course files the school refused for good at the last sync (the student may not download
    // them, or they are gone from Canvas), for the header beside "Synced": "1 file the school does
    // not share"; empty when there are none. The Files section lists them with why.
    Q_PROPERTY(QString unsharedFiles READ unsharedFiles NOTIFY activityChanged)
    Q_PROPERTY(QString ingestionProblem READ ingestionProblem NOTIFY activityChanged)
public:
    using Opener = std::function<void(const QUrl &address, const QString &title, std::optional<qint64> courseId)>;

    explicit CourseContentCardState(QObject *parent = nullptr);

    CourseContentViewModel *content() const { return m_content.data(); }
    void setContent(CourseContentViewModel *content);
    QObject *hub() const;
    void setHub(QObject *hub);
    // While false the section rows stay empty and changes wait; turning it on builds them at once.
    bool rowsWanted() const { return m_rowsWanted; }
    void setRowsWanted(bool wanted);

    static QStringList sections();
    qint64 totalItemCount() const;
    bool hasDownloadedContent() const;
    // A size and "Clear" only for a course that holds something: a folder left empty by an
    // unfinished first sync is not worth a button.
    bool showsStorage() const;
    // Clearing deletes the folder a running sync writes into: it waits for the sync's end,
    // whichever view model runs it.
    bool canClear() const;
    QVariantMap clearConfirmation() const;
    QString syllabusState() const { return m_syllabusState; }
    QString syllabusText() const { return m_syllabusText; }
    QString syllabusNote() const { return m_syllabusNote; }
    KeyedRowModel *modules() const { return m_modules; }
    KeyedRowModel *pages() const { return m_pages; }
    KeyedRowModel *files() const { return m_files; }
    KeyedRowModel *announcements() const { return m_announcements; }
    KeyedRowModel *discussions() const { return m_discussions; }
    const QString &activity() const { return m_activity; }
    bool courseSyncing() const { return m_courseSyncing; }
    double courseSyncProgress() const { return m_courseSyncProgress; }
    const QString &courseSyncStatus() const { return m_courseSyncStatus; }
    bool waitingForSchool() const { return m_waitingForSchool; }
    KeyedRowModel *failedFiles() const { return m_failedFiles; }
    const QString &failedFilesHeading() const { return m_failedFilesHeading; }
    // Not everything the last sync fetched was kept, or it never ended.
    bool syncIncomplete() const { return m_syncIncomplete; }
    const QString &unfinishedText() const { return m_unfinishedText; }
    bool syncFailed() const { return m_syncFailed; }
    const QString &syncProblem() const { return m_syncProblem; }
    const QString &rebuiltNotice() const { return m_rebuiltNotice; }
    const QString &unsharedFiles() const { return m_unsharedFiles; }
    const QString &ingestionProblem() const { return m_ingestionProblem; }
    // The items of one module (empty when the module has none or is gone); kept per module.
    Q_INVOKABLE KeyedRowModel *moduleItems(double moduleId);

    Q_INVOKABLE void download();
    // Deletes the course's downloaded content; the card asks first (clearConfirmation).
    Q_INVOKABLE void clear();
    Q_INVOKABLE void openPage(const QString &slug);
    Q_INVOKABLE void openSyllabus();
    Q_INVOKABLE void openTopic(double topicId);
    Q_INVOKABLE void openModuleItem(double moduleId, double itemId);
    Q_INVOKABLE void revealFile(const QString &path);
    // Opens the page of a file the sync passed over on the school's site.
    Q_INVOKABLE void openFileOnSchoolSite(double fileId);

    // Applies list changes still waiting for the next event-loop turn (tests, and the card's own
    // actions, whose effect shows at once).
    void applyPendingChanges();

    // Test hooks: what opens the tutor (the hub's study session when empty); the school address
    // (the stored one when empty).
    Opener openerForTesting;
    QString baseURLForTesting;

Q_SIGNALS:
    void contentChanged();
    void hubChanged();
    void rowsWantedChanged();
    void summaryChanged();
    void syllabusChanged();
    void activityChanged();

private:
    enum Section { modulesSection = 1, pagesSection = 2, filesSection = 4, topicsSection = 8, syllabusSection = 16 };
    static constexpr int rowSections = modulesSection | pagesSection | filesSection | topicsSection;
    using FileSizes = QHash<QString, std::optional<qint64>>;

    void markChanged(int sections);
    void clearRows();
    // `subject`: what the address is, for the tutor's words (a StudySubject word).
    void open(const std::optional<QUrl> &address, const QString &title, const QString &subject);
    QString baseURL() const;
    void rebuildModules();
    void rebuildPages();
    void rebuildFiles();
    void fillFileRows();
    QCoro::Task<void> measureFileSizes();
    void rebuildTopics();
    void rebuildSyllabus();
    void fillModuleItems(qint64 moduleId, KeyedRowModel *model) const;
    // Reads the course's runs from the registry, the card's own model and the school's throttle.
    void refreshActivity();

    QPointer<CourseContentViewModel> m_content;
    QPointer<DashboardViewModel> m_hub;
    QList<QMetaObject::Connection> m_contentConnections;
    KeyedRowModel *m_modules;
    KeyedRowModel *m_pages;
    KeyedRowModel *m_files;
    KeyedRowModel *m_announcements;
    KeyedRowModel *m_discussions;
    QHash<qint64, KeyedRowModel *> m_moduleItems;
    int m_changedSections = 0;
    bool m_rowsWanted = true;
    QTimer m_changeTimer;
    FileSizes m_fileSizes;              // of the files listed, from the newest finished read
    quint64 m_fileSizeGeneration = 0; // only the newest read's sizes are shown
    KeyedRowModel *m_failedFiles;
    QString m_activity;
    bool m_courseSyncing = false;
    double m_courseSyncProgress = 0.0;
    QString m_courseSyncStatus;
    bool m_waitingForSchool = false;
    QString m_failedFilesHeading;
    bool m_syncIncomplete = false;
    QString m_unfinishedText;
    // The files the course's last sync could not fetch or keep, listed in the Files section.
    QList<CourseSyncRun::FailedFile> m_missingFiles;
    bool m_syncFailed = false;
    QString m_syncProblem;
    QString m_rebuiltNotice;
    QString m_unsharedFiles;
    QString m_ingestionProblem;
    QString m_syllabusState = QStringLiteral("missing");
    QString m_syllabusText;
    QString m_syllabusNote;
};
