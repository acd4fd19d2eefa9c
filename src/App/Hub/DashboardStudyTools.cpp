// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "App/Hub/DashboardViewModel.h"

#include <QVariantMap>

void DashboardViewModel::setStudyToolsSelectedCourseId(std::optional<qint64> courseId)
{
    if (m_studyToolsSelectedCourseId == courseId)
        return;
    m_studyToolsSelectedCourseId = courseId;
    Q_EMIT studyToolsSelectedCourseIdChanged();
}

void DashboardViewModel::setStudyToolsSelectedCourseIdValue(qint64 courseId)
{
    setStudyToolsSelectedCourseId(courseId < 0 ? std::nullopt : std::optional<qint64>(courseId));
}

void DashboardViewModel::showStudyToolsCourse(qint64 courseId)
{
    if (courseId < 0)
        return;
    setStudyToolsSelectedCourseId(courseId);
    m_studyToolsVM->loadMaterials(courseId, m_courses); // finishes on its own
    if (m_apiService)
        m_studyToolsVM->resolveLinkedFiles(courseId, m_courses, m_apiService);
}

void DashboardViewModel::startPracticeExamFromStudyTools()
{
    m_practiceExamVM->generate(m_studyToolsVM->selectedMaterials(), m_studyToolsVM->familiarityLabel(),
                               m_studyToolsVM->familiarityInstruction(), m_studyToolsVM->familiarity());
}

QVariantList DashboardViewModel::studyToolsCourses() const
{
    QVariantList list;
    for (const CanvasCourse &course : m_courses)
        list.append(QVariantMap{{QStringLiteral("id"), course.id}, {QStringLiteral("name"), course.name}});
    return list;
}
