// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "App/Hub/CourseGradeInfo.h"
#include "App/Hub/DashboardTab.h"
#include "Calendar/AssignmentFilters.h"
#include "Canvas/CanvasAssignment.h"
#include "Canvas/CanvasCourse.h"
#include "Canvas/CanvasFailure.h"
#include "Canvas/CanvasSubmission.h"
#include "CanvasAuth/CanvasAuthManager.h"
#include "PracticeExam/PracticeExamViewModel.h"
#include "StudyTools/StudyToolsViewModel.h"
#include "Tutor/Session/StudySessionViewModel.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CanvasAPIService;

// The dashboard hub: the one object that holds the student's Canvas data for every tab of the
// main window (courses, assignments, submissions, grades, sync state, teachers' addresses, the
// open tutor session). The main window makes one and keeps it for its whole life.
//
// Everything here lives on the main thread. Canvas requests of one run go strictly one after
// another; background refreshes are separate tasks that nobody awaits.
class DashboardViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(DashboardTabs::DashboardTab selectedTab READ selectedTab WRITE setSelectedTab NOTIFY selectedTabChanged)
    Q_PROPERTY(int courseCount READ courseCount NOTIFY coursesChanged)
    Q_PROPERTY(int assignmentCount READ assignmentCount NOTIFY allAssignmentsChanged)
    Q_PROPERTY(int upcomingCount READ upcomingCount NOTIFY upcomingAssignmentsChanged)
    Q_PROPERTY(bool isSyncing READ isSyncing NOTIFY isSyncingChanged)
    Q_PROPERTY(bool isLoadingInitial READ isLoadingInitial NOTIFY isLoadingInitialChanged)
    Q_PROPERTY(QDateTime lastSyncDate READ lastSyncDateValue NOTIFY lastSyncDateChanged)
    // Empty when there is no message.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY errorMessageChanged)
    Q_PROPERTY(bool showSessionExpiredAlert READ showSessionExpiredAlert NOTIFY showSessionExpiredAlertChanged)
    Q_PROPERTY(StudySessionViewModel *activeStudySessionVM READ activeStudySessionVM NOTIFY activeStudySessionVMChanged)
    Q_PROPERTY(bool isStudySessionActive READ isStudySessionActive WRITE setStudySessionActive NOTIFY isStudySessionActiveChanged)
    Q_PROPERTY(StudyToolsViewModel *studyToolsVM READ studyToolsVM CONSTANT)
    Q_PROPERTY(PracticeExamViewModel *practiceExamVM READ practiceExamVM CONSTANT)
    // -1 while no course is chosen on the study-tools tab.
    Q_PROPERTY(qint64 studyToolsSelectedCourseId READ studyToolsSelectedCourseIdValue WRITE
                   setStudyToolsSelectedCourseIdValue NOTIFY studyToolsSelectedCourseIdChanged)
    Q_PROPERTY(QString averageGradeText READ averageGradeText NOTIFY coursesChanged)
public:
    // Interval of the automatic full sync.
    static constexpr std::chrono::seconds autoSyncInterval{1800};

    explicit DashboardViewModel(QObject *parent = nullptr);
    ~DashboardViewModel() override;

    // --- published state ---
    DashboardTab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(DashboardTab tab);
    const QList<CanvasCourse> &courses() const { return m_courses; }
    const QList<CanvasAssignment> &allAssignments() const { return m_allAssignments; }
    const QList<CanvasAssignment> &upcomingAssignments() const { return m_upcomingAssignments; }
    const QHash<qint64, CourseGradeInfo> &courseGrades() const { return m_courseGrades; }
    const QHash<qint64, CanvasSubmission> &submissions() const { return m_submissions; }
    const QHash<qint64, QString> &teacherEmails() const { return m_teacherEmails; }
    int courseCount() const { return int(m_courses.size()); }
    int assignmentCount() const { return int(m_allAssignments.size()); }
    int upcomingCount() const { return int(m_upcomingAssignments.size()); }
    bool isSyncing() const { return m_isSyncing; }
    bool isLoadingInitial() const { return m_isLoadingInitial; }
    const std::optional<QDateTime> &lastSyncDate() const { return m_lastSyncDate; }
    // When the last full sync ended (announced with lastSyncDateChanged); the first load, which
    // syncs no course material, is not one.
    const std::optional<QDateTime> &lastFullSyncDate() const { return m_lastFullSyncDate; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    bool showSessionExpiredAlert() const { return m_showSessionExpiredAlert; }
    StudySessionViewModel *activeStudySessionVM() const { return m_activeStudySessionVM; }
    bool isStudySessionActive() const { return m_isStudySessionActive; }
    // The course chosen on the study-tools tab; only that tab sets it.
    const std::optional<qint64> &studyToolsSelectedCourseId() const { return m_studyToolsSelectedCourseId; }
    void setStudyToolsSelectedCourseId(std::optional<qint64> courseId);
    qint64 studyToolsSelectedCourseIdValue() const { return m_studyToolsSelectedCourseId.value_or(-1); }
    void setStudyToolsSelectedCourseIdValue(qint64 courseId);
    // The study-tools tab shows `courseId`: chooses it, loads its materials and, with a Canvas
    // client, fills in the documents its pages link.
    Q_INVOKABLE void showStudyToolsCourse(qint64 courseId);
    // Hands the study-tools selection, in catalogue order, and the familiarity to the practice exam.
    Q_INVOKABLE void startPracticeExamFromStudyTools();
    // The courses for the study-tools course menu: {id, name} in the hub's order.
    Q_INVOKABLE QVariantList studyToolsCourses() const;
    // A due-date filter another screen hands to the Assignments tab, which adopts it and clears it.
    std::optional<AssignmentFilters::DueDateFilter> pendingDueDateFilter;
    StudyToolsViewModel *studyToolsVM() const { return m_studyToolsVM; }
    PracticeExamViewModel *practiceExamVM() const { return m_practiceExamVM; }
    const QHash<qint64, QString> &courseNameMap() const { return m_courseNameMap; }
    const std::shared_ptr<CanvasAPIService> &apiService() const { return m_apiService; }
    CanvasAuthManager *authManager() const { return m_authManager; }
    bool isAutoSyncRunning() const;
    // True when the latest load or sync fetched the assignments of every available course; the
    // calendar exports after a load run only then.
    bool lastLoadComplete() const { return m_lastLoadComplete; }

    // The main window clears the open session when its layer closes.
    void setStudySessionActive(bool active);
    Q_INVOKABLE void clearActiveStudySession();

    // --- figures ---
    QString averageGradeText() const;
    QList<CanvasAssignment> pastDueAssignments() const;
    int submittedCount() const;
    // Whether a Canvas failure says the session is no longer accepted.
    static bool isAuthError(const CanvasFailure &failure);

    // --- life cycle ---
    // First call only: keeps the session manager, builds the REST client for the configured
    // school and starts the 30-minute automatic sync.
    Q_INVOKABLE void configure(CanvasAuthManager *authManager);
    QCoro::Task<void> loadInitialData();
    // Returns at once while a sync runs.
    QCoro::Task<void> fullSync();
    // QML entry points that start the coroutines above.
    Q_INVOKABLE void requestFullSync();
    // The student has read the failure message; the next load or sync may set a new one.
    Q_INVOKABLE void dismissErrorMessage() { setErrorMessage(std::nullopt); }
    void handleSessionExpired();
    void startAutoSync();

    // --- study sessions and teacher messages ---
    void openStudySession(const CanvasAssignment &assignment, const QString &courseName);
    // `subject`: what the address is, a StudySubject word ("page" when empty).
    void openStudySessionForURL(const QUrl &address, const QString &title, std::optional<qint64> courseId,
                                const QString &subject = {});
    void messageTeacher(const CanvasCourse &course);

    // --- teacher e-mails, course names and submissions ---
    QCoro::Task<void> fetchTeacherEmails();
    QString courseName(const CanvasAssignment &assignment) const;
    void rebuildCourseNameMap();
    QCoro::Task<void> fetchSubmissions(QList<CanvasCourse> courses, std::shared_ptr<CanvasAPIService> client);
    // How the content syncs of a full sync ended: the courses that were not synced (their cards
    // say why), and whether one of them found the session gone (the pass stopped there).
    struct ContentSyncSummary
    {
        QStringList notSynced; // course names, in course order
        bool sessionExpired = false;
    };
    QCoro::Task<ContentSyncSummary> autoSyncCourseContent(std::shared_ptr<CanvasAPIService> client);

    // Test hooks: the pause between automatic syncs, and the REST client (to point it at a
    // local school without a stored address).
    std::chrono::milliseconds autoSyncIntervalForTesting{autoSyncInterval};
    // Test hook: the clock that decides content staleness (the system clock when empty).
    std::function<QDateTime()> currentTimeForTesting;

Q_SIGNALS:
    void selectedTabChanged();
    void studyToolsSelectedCourseIdChanged();
    void coursesChanged();
    void allAssignmentsChanged();
    void upcomingAssignmentsChanged();
    void courseGradesChanged();
    void submissionsChanged();
    void teacherEmailsChanged();
    void isSyncingChanged();
    void isLoadingInitialChanged();
    void lastSyncDateChanged();
    void errorMessageChanged();
    void showSessionExpiredAlertChanged();
    void activeStudySessionVMChanged();
    void isStudySessionActiveChanged();
    // A full sync has run to its end (for tests and the window's follow-ups).
    void fullSyncFinished();
    void loadFinished();

private:
    // Tests set the published lists directly to check the figures and labels.
    friend struct HubStateForTesting;
    // Implementation state and helpers are the implementer's (add what is needed below).
    QDateTime lastSyncDateValue() const { return m_lastSyncDate.value_or(QDateTime()); }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }

    DashboardTab m_selectedTab = DashboardTab::assignments;
    QList<CanvasCourse> m_courses;
    QList<CanvasAssignment> m_allAssignments;
    QList<CanvasAssignment> m_upcomingAssignments;
    QHash<qint64, CourseGradeInfo> m_courseGrades;
    QHash<qint64, CanvasSubmission> m_submissions;
    bool m_isSyncing = false;
    bool m_isLoadingInitial = false;
    std::optional<QDateTime> m_lastSyncDate;
    std::optional<QDateTime> m_lastFullSyncDate;
    std::optional<QString> m_errorMessage;
    bool m_showSessionExpiredAlert = false;
    QHash<qint64, QString> m_teacherEmails;
    QPointer<StudySessionViewModel> m_activeStudySessionVM;
    bool m_isStudySessionActive = false;
    StudyToolsViewModel *m_studyToolsVM = nullptr;
    PracticeExamViewModel *m_practiceExamVM = nullptr;
    std::optional<qint64> m_studyToolsSelectedCourseId;
    QPointer<CanvasAuthManager> m_authManager;
    std::shared_ptr<CanvasAPIService> m_apiService;
    bool m_hasSetup = false;
    QHash<qint64, QString> m_courseNameMap;
    bool m_lastLoadComplete = false;

    // One verdict on the session per load or sync: the first unauthorised answer asks the session
    // manager to check the profile, later ones in the same run reuse its answer.
    struct SessionProbe
    {
        std::optional<CanvasAuthManager::ProfileCheck> verdict;
    };
    // True when the failure means the session is really gone (then the expiry is handled).
    QCoro::Task<bool> sessionIsGone(CanvasFailure failure, SessionProbe *probe);
    // Publishes the course list, grades, assignments and upcoming work; false when the session
    // expired on the way (nothing after the grades is published then).
    // The course list of a load or sync; a failure is handled here (expiry, or the published
    // message) and gives nothing.
    QCoro::Task<std::optional<QList<CanvasCourse>>> fetchCourseList(std::shared_ptr<CanvasAPIService> client,
                                                                     bool duringSync, SessionProbe *probe);
    QCoro::Task<bool> applyCourseList(QList<CanvasCourse> courses, bool duringSync, SessionProbe *probe);
    // The submission refresh; false when it met an expired session.
    QCoro::Task<bool> refreshSubmissions(QList<CanvasCourse> courses, std::shared_ptr<CanvasAPIService> client,
                                         SessionProbe *probe);
    QCoro::Task<void> prewarmAvailableCourses();
    void mergeCachedSubmissions();
    QCoro::Task<void> autoSyncRun();
    void stopAutoSync();
    void sessionManagerSignedInAgain();
    void startStudySession(StudySessionViewModel *session, bool trackFocus);
    QDateTime now() const;

    void setCourses(QList<CanvasCourse> courses);
    void setAllAssignments(QList<CanvasAssignment> assignments);
    void setUpcomingAssignments(QList<CanvasAssignment> assignments);
    void setIsSyncing(bool value);
    void setIsLoadingInitial(bool value);
    void setLastSyncDate(std::optional<QDateTime> value);
    void setErrorMessage(std::optional<QString> value);

    quint64 m_autoSyncGeneration = 0; // a new start or a stop: a run under way starts no next pause
    QTimer m_autoSyncTimer;
    bool m_autoSyncActive = false;
    bool m_autoSyncStoppedByExpiry = false;
};
