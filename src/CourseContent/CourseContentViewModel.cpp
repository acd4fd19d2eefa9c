// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "CourseContent/CourseContentViewModel.h"

#include "Canvas/CanvasAPIService.h"

CourseContentViewModel::CourseContentViewModel(qint64 courseId, QString courseName,
                                               std::shared_ptr<CanvasAPIService> apiService, QObject *parent)
    : QObject(parent)
    , m_courseId(courseId)
    , m_courseName(std::move(courseName))
    , m_apiService(std::move(apiService))
{
}

QCoro::Task<void> CourseContentViewModel::syncAll()
{
    if (syncAllObserverForTesting)
        syncAllObserverForTesting(m_courseId);
    co_return;
}
