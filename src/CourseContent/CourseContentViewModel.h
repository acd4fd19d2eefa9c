// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>

class CanvasAPIService;

// One course's content-sync state. The download of a course's Canvas content into its cache folder
// arrives with the course-content area; until then `syncAll` returns at once, and the dashboard's
// background sync awaits it all the same.
class CourseContentViewModel : public QObject
{
    Q_OBJECT
public:
    CourseContentViewModel(qint64 courseId, QString courseName, std::shared_ptr<CanvasAPIService> apiService,
                           QObject *parent = nullptr);

    qint64 courseId() const { return m_courseId; }
    const QString &courseName() const { return m_courseName; }

    QCoro::Task<void> syncAll();

    // Test hook: called at the start of every syncAll with the course id.
    static inline std::function<void(qint64 courseId)> syncAllObserverForTesting;

private:
    qint64 m_courseId;
    QString m_courseName;
    std::shared_ptr<CanvasAPIService> m_apiService;
};
