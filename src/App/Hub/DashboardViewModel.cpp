#include "App/Hub/DashboardViewModel.h"

#include "Canvas/CanvasAPIService.h"
#include "CanvasAuth/CanvasAuthManager.h"

// Scaffold: the hub's operations are filled in step by step.

DashboardViewModel::DashboardViewModel(QObject *parent)
    : QObject(parent)
    , m_studyToolsVM(new StudyToolsViewModel(this))
    , m_practiceExamVM(new PracticeExamViewModel(this))
{
}

DashboardViewModel::~DashboardViewModel() = default;

void DashboardViewModel::setSelectedTab(DashboardTab tab)
{
    if (m_selectedTab == tab)
        return;
    m_selectedTab = tab;
    Q_EMIT selectedTabChanged();
}

bool DashboardViewModel::isAutoSyncRunning() const { return false; }

void DashboardViewModel::setStudySessionActive(bool active)
{
    if (m_isStudySessionActive == active)
        return;
    m_isStudySessionActive = active;
    Q_EMIT isStudySessionActiveChanged();
}

void DashboardViewModel::clearActiveStudySession()
{
    setStudySessionActive(false);
    if (m_activeStudySessionVM) {
        m_activeStudySessionVM->deleteLater();
        m_activeStudySessionVM = nullptr;
        Q_EMIT activeStudySessionVMChanged();
    }
}

QString DashboardViewModel::averageGradeText() const { return QStringLiteral("\u2014"); }
QList<CanvasAssignment> DashboardViewModel::pastDueAssignments() const { return {}; }
int DashboardViewModel::submittedCount() const { return 0; }
bool DashboardViewModel::isAuthError(const CanvasFailure &) { return false; }
void DashboardViewModel::configure(CanvasAuthManager *) {}
QCoro::Task<void> DashboardViewModel::loadInitialData() { co_return; }
QCoro::Task<void> DashboardViewModel::fullSync() { co_return; }
void DashboardViewModel::requestFullSync() {}
void DashboardViewModel::handleSessionExpired() {}
void DashboardViewModel::startAutoSync() {}
void DashboardViewModel::openStudySession(const CanvasAssignment &, const QString &) {}
void DashboardViewModel::openStudySessionForURL(const QUrl &, const QString &, std::optional<qint64>) {}
void DashboardViewModel::messageTeacher(const CanvasCourse &) {}
QCoro::Task<void> DashboardViewModel::fetchTeacherEmails() { co_return; }
QString DashboardViewModel::courseName(const CanvasAssignment &assignment) const
{
    return m_courseNameMap.value(assignment.courseId, QStringLiteral("Course %1").arg(assignment.courseId));
}
void DashboardViewModel::rebuildCourseNameMap() {}
QCoro::Task<void> DashboardViewModel::fetchSubmissions(QList<CanvasCourse>, std::shared_ptr<CanvasAPIService>) { co_return; }
QCoro::Task<void> DashboardViewModel::autoSyncCourseContent(std::shared_ptr<CanvasAPIService>) { co_return; }
