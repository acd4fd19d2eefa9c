// SPDX-FileCopyrightText: The Vemparisto developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

// A system calendar manager over a given store in a fresh settings folder, and assignments to
// export.

#include "Calendar/AppleCalendarManager.h"
#include "Canvas/CanvasAssignment.h"
#include "Platform/DefaultsStore.h"
#include "support/TestEnvironment.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

namespace systemcalendartest {

// Builds an assignment in course 7 worth 20 points, named Essay followed by the id, and due
// 2030-03-10 16:00 UTC by default. Passing std::nullopt gives one with no due date.
inline CanvasAssignment assignment(qint64 id, std::optional<QString> dueAt = QStringLiteral("2030-03-10T16:00:00Z"))
{
    CanvasAssignment a;
    a.id = id;
    a.courseId = 7;
    a.name = QStringLiteral("Essay %1").arg(id);
    a.dueAt = std::move(dueAt);
    a.pointsPossible = 20;
    a.htmlUrl = QStringLiteral("https://school.example/courses/7/assignments/%1").arg(id);
    return a;
}

// Builds one assignment per id, in the given order, each with the default due date.
inline QList<CanvasAssignment> assignments(std::initializer_list<qint64> ids)
{
    QList<CanvasAssignment> out;
    for (qint64 id : ids)
        out.append(assignment(id));
    return out;
}

// Maps course 7, the course of every assignment built above, to Biology for syncing.
inline const QHash<qint64, QString> courseNames{{7, QStringLiteral("Biology")}};

class SystemCalendarFixture : public ::testing::Test
{
protected:
    std::unique_ptr<AppleCalendarManager> makeManager(std::shared_ptr<CalendarStore> store, const QString &folder = QStringLiteral("/calendars"))
    {
        return std::make_unique<AppleCalendarManager>(std::move(store), folder);
    }
    // Blocks until access is requested. The ASSERT returns only from this helper, so callers go on
    // after a failed connect unless they check.
    static void connect(AppleCalendarManager &manager)
    {
        QCoro::waitFor(manager.requestAccess());
        ASSERT_TRUE(manager.isConnected()) << manager.errorMessage().toStdString();
    }
    static void sync(AppleCalendarManager &manager, const QList<CanvasAssignment> &list)
    {
        // Blocks until the sync of the list with courseNames finishes.
        QCoro::waitFor(manager.syncAssignments(list, courseNames));
    }
    // Reads a string from the standard defaults store, absent if the key is unset.
    static std::optional<QString> stored(const QString &key) { return DefaultsStore::standard().string(key); }

    TestEnvironment environment;
};

} // namespace systemcalendartest
