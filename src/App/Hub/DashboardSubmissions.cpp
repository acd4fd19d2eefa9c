// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Hub/DashboardViewModel.h"

#include "App/Hub/DashboardLog.h"
#include "Canvas/CanvasAPIService.h"
#include "Canvas/CanvasUser.h"
#include "CourseContent/CourseContentStorage.h"

// MARK: - Submissions

QCoro::Task<void> DashboardViewModel::fetchSubmissions(QList<CanvasCourse> courses,
                                                       std::shared_ptr<CanvasAPIService> client)
{
    SessionProbe probe;
    (void)co_await refreshSubmissions(std::move(courses), std::move(client), &probe);
}

QCoro::Task<bool> DashboardViewModel::refreshSubmissions(QList<CanvasCourse> courses,
                                                         std::shared_ptr<CanvasAPIService> client,
                                                         SessionProbe *probe)
{
    if (!client)
        co_return true;
    QPointer<DashboardViewModel> self(this);
    CourseContentStorage &storage = CourseContentStorage::shared();
    for (const CanvasCourse &course : courses) {
        if (!course.isAvailable())
            continue;
        auto fetched = co_await client->fetchSubmissions(course.id);
        if (!self)
            co_return false;
        if (!fetched) {
            if (co_await sessionIsGone(fetched.error(), probe))
                co_return false;
            if (!self)
                co_return false;
            qCInfo(lcDashboard).noquote() << QStringLiteral("⚠️ [Dashboard] Submission fetch skipped for course %1: %2")
                                                 .arg(course.id)
                                                 .arg(fetched.error().message());
            continue;
        }
        storage.saveSubmissions(*fetched, course.id);
        for (const CanvasSubmission &submission : std::as_const(*fetched)) {
            m_submissions.insert(submission.assignmentId, submission);
            Q_EMIT submissionsChanged();
        }
        qCInfo(lcDashboard).noquote() << QStringLiteral("✅ [Dashboard] Fetched %1 submissions for course %2")
                                             .arg(fetched->size())
                                             .arg(course.id);
    }
    co_return true;
}

// MARK: - Teacher e-mails

namespace {

// The teacher's address from a profile body ("primary_email", else "email", as CanvasUser reads
// it). Nothing when the profile has none; a failure when the body is not a profile.
std::expected<std::optional<QString>, QString> teacherAddress(const QByteArray &body)
{
    const auto json = parseCanvasJson(body);
    if (!json)
        return std::unexpected(json.error().message());
    const auto user = CanvasUser::fromJson(*json);
    if (!user)
        return std::unexpected(user.error().message());
    if (user->email && !user->email->isEmpty())
        return user->email;
    return std::optional<QString>();
}

} // namespace

QCoro::Task<void> DashboardViewModel::fetchTeacherEmails()
{
    if (!m_apiService)
        co_return;
    QPointer<DashboardViewModel> self(this);
    const std::shared_ptr<CanvasAPIService> client = m_apiService;
    const QList<CanvasCourse> courses = m_courses;
    for (const CanvasCourse &course : courses) {
        if (!course.teachers || course.teachers->isEmpty())
            continue;
        const qint64 teacherId = course.teachers->first().id;
        if (m_teacherEmails.contains(teacherId))
            continue;
        const auto reply = co_await client->request(QStringLiteral("/api/v1/users/%1/profile").arg(teacherId));
        if (!self)
            co_return;
        // Never a session verdict: a teacher's profile may well be closed to students.
        const auto address = reply ? teacherAddress(reply->body)
                                   : std::expected<std::optional<QString>, QString>(
                                         std::unexpected(reply.error().message()));
        if (!address) {
            qCInfo(lcDashboard).noquote()
                << QStringLiteral("⚠️ [Dashboard] Could not fetch email for teacher %1: %2").arg(teacherId).arg(address.error());
            continue;
        }
        if (*address) {
            m_teacherEmails.insert(teacherId, **address);
            Q_EMIT teacherEmailsChanged();
        }
    }
}

// MARK: - Course labels

QString DashboardViewModel::courseName(const CanvasAssignment &assignment) const
{
    const auto found = m_courseNameMap.constFind(assignment.courseId);
    if (found != m_courseNameMap.constEnd())
        return *found;
    return QStringLiteral("Course ") + QString::number(assignment.courseId);
}

void DashboardViewModel::rebuildCourseNameMap()
{
    QHash<qint64, QString> labels;
    for (const CanvasCourse &course : std::as_const(m_courses)) {
        QString label;
        if (!course.name.isEmpty())
            label = course.name;
        else if (course.courseCode)
            label = *course.courseCode;
        else
            label = QStringLiteral("Course ") + QString::number(course.id);
        labels.insert(course.id, label);
    }
    m_courseNameMap = std::move(labels);
}
