// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Hub/DashboardViewModel.h"

#include "App/Hub/TeacherMessage.h"
#include "Config/AppConfigStore.h"
#include "Dashboard/FocusSessionManager.h"
#include "Platform/OpenProblem.h"

namespace {

ChatMessage greetingMessage(const QString &title)
{
    ChatMessage message;
    message.role = ChatMessage::Role::assistant;
    message.content = TeacherMessage::greeting(title);
    return message;
}

} // namespace

void DashboardViewModel::startStudySession(StudySessionViewModel *session, bool trackFocus)
{
    // The hub owns the session until the window clears it; a new one replaces the old.
    session->setParent(this);
    if (m_activeStudySessionVM && m_activeStudySessionVM != session)
        m_activeStudySessionVM->deleteLater();
    m_activeStudySessionVM = session;
    // Known before the first question: the chat pane warns only about a course without index.
    session->readCourseIndexState();
    Q_EMIT activeStudySessionVMChanged();
    setStudySessionActive(true);
    if (trackFocus)
        FocusSessionManager::shared().startSession(std::nullopt, std::nullopt, std::nullopt);
}

void DashboardViewModel::openStudySession(const CanvasAssignment &assignment, const QString &courseName)
{
    auto *session = new StudySessionViewModel;
    session->apiService = m_apiService;
    session->beginSession(assignment, courseName, QString());
    startStudySession(session, true);
}

void DashboardViewModel::openStudySessionForURL(const QUrl &address, const QString &title,
                                                std::optional<qint64> courseId, const QString &subject)
{
    auto *session = new StudySessionViewModel;
    session->apiService = m_apiService;
    session->subjectKind = subject;
    session->setCurrentURL(address);
    session->setPageTitle(title);
    session->currentCourseId = courseId;
    session->courseContextText = QString();
    session->setMessages({greetingMessage(title)});
    startStudySession(session, true);
}

void DashboardViewModel::messageTeacher(const CanvasCourse &course)
{
    if (!course.teachers || course.teachers->isEmpty())
        return;
    const CanvasTeacher &teacher = course.teachers->first();

    const QUrl inbox(AppConfigStore::currentBaseURL() + QStringLiteral("/conversations"), QUrl::StrictMode);
    if (inbox.isValid() && !inbox.isRelative() && !inbox.host().isEmpty()) {
        auto *session = new StudySessionViewModel;
        session->apiService = m_apiService;
        const QString title = QStringLiteral("Message ") + teacher.displayName;
        session->setCurrentURL(inbox);
        session->setPageTitle(title);
        session->currentCourseId = course.id;
        session->courseContextText = QString();
        session->setMessages({greetingMessage(title)});
        session->pendingJavaScript = TeacherMessage::composeScript(course.id, teacher.displayName);
        startStudySession(session, false); // writing to a teacher is not study time
        return;
    }

    // No inbox address: start a message in the student's mail program instead.
    const auto address = m_teacherEmails.constFind(teacher.id);
    if (address == m_teacherEmails.constEnd())
        return;
    QString studentName = QStringLiteral("Student");
    if (m_authManager && m_authManager->currentUser())
        studentName = m_authManager->currentUser()->name;
    const auto draft = TeacherMessage::mailDraft(course, teacher.displayName, studentName);
    OpenProblem::shared().composeMail(*address, draft.subject, draft.body);
}
